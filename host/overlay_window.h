#pragma once
#include <QObject>
#include <QPoint>
#include <QPointer>

class QTimer;
class QWidget;

namespace velicor::host {

class KeyValueStore;
class WebWindow;

// Key in "prefs.json" under which the host keeps where the user left the
// missions overlay. Not a "vorna." key: the page's preference mirror leaves
// it alone.
inline constexpr const char* kOverlayPositionKey = "host.overlayPosition";

// Places a new overlay window (where the user left the last one, else the
// default spot), gives it the native hints that keep it out of the taskbar
// and above other windows without ever taking the focus, and remembers in
// `prefs` where the user drags it. Call before the window is first shown.
void prepareOverlayWindow(WebWindow* window, KeyValueStore* prefs);

// The windowing system's part, one file per system: hints the toolkit's
// window flags do not set by themselves. Runs on the not yet mapped window.
// True when the window is left out of the window manager's hands, so that
// moving it is the program's own job.
bool applyOverlayNativeHints(QWidget* window);

// Follows the pointer with the window from the moment `start` is called
// until the left button is released; for windows no window manager moves.
class PointerMove final : public QObject {
    Q_OBJECT
public:
    explicit PointerMove(QWidget* window);
    bool start();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void stop();

    QWidget* window_;
    QPoint offset_;
    bool active_ = false;
};

// Writes the overlay's position a moment after the user stops moving it, and
// at once when the window goes away.
class OverlayPositionKeeper final : public QObject {
    Q_OBJECT
public:
    OverlayPositionKeeper(QWidget* window, KeyValueStore* prefs, QPoint placed);
    ~OverlayPositionKeeper() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void save();

    QPointer<QWidget> window_;
    KeyValueStore* prefs_;
    QTimer* timer_;
    QPoint saved_;
    QPoint pending_;
    bool dirty_ = false;
};

}  // namespace velicor::host
