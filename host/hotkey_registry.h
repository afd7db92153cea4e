#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <map>
#include <memory>
#include <string>

#include "host/result.h"

namespace velicor::host {

class GlobalHotkeys;

// The system-wide shortcuts pages asked for, each grabbed once from the
// platform backend under its own id and owned by the page bridge that asked.
// Texts that name the same combination ("ctrl+shift+m",
// "Shift+CommandOrControl+M") are one registration.
class HotkeyRegistry final : public QObject {
    Q_OBJECT
public:
    explicit HotkeyRegistry(std::unique_ptr<GlobalHotkeys> backend, QObject* parent = nullptr);
    ~HotkeyRegistry() override;

    // Fails for an unparsable text, a combination already registered, or one
    // the backend cannot grab; nothing stays grabbed after a failure.
    Result<Unit> add(QObject* owner, const QString& text);
    // Releases the combination whoever registered it; an unknown one is fine.
    Result<Unit> remove(const QString& text);
    Result<bool> contains(const QString& text) const;
    // Everything `owner` registered: its page reloaded or its window is gone.
    void releaseOwner(const QObject* owner);
    std::size_t size() const { return entries_.size(); }

Q_SIGNALS:
    // One per physical press and one per release, with the text the owner
    // registered.
    void triggered(QObject* owner, const QString& text, bool pressed);

private:
    void onActivated(int id, bool pressed);

    struct Entry {
        int id = 0;
        QString text;
        QPointer<QObject> owner;  // null once the owner is gone
    };
    std::unique_ptr<GlobalHotkeys> backend_;
    std::map<std::string, Entry> entries_;  // by canonical accelerator
    int nextId_ = 1;
};

}  // namespace velicor::host
