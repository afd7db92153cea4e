#pragma once
#include <QObject>
#include <memory>

#include "host/accelerator.h"
#include "host/result.h"

namespace velicor::host {

// System-wide shortcuts. One implementation per windowing system
// (hotkeys_x11.cpp, hotkeys_win.cpp) and a do-nothing one elsewhere, chosen
// by the build. Events arrive on the GUI thread.
class GlobalHotkeys : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~GlobalHotkeys() override = default;

    // Grabs the combination system-wide under the caller's id. Fails when the
    // key is unknown here or another program holds the combination.
    virtual Result<Unit> grab(int id, const Accelerator& accelerator) = 0;
    virtual void release(int id) = 0;

    static std::unique_ptr<GlobalHotkeys> create();

Q_SIGNALS:
    void activated(int id, bool pressed);
};

}  // namespace velicor::host
