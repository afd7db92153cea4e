// Window control and read-only queries, always of the caller's own window.
#include <QGuiApplication>
#include <QWindow>

#include "host/bridge.h"
#include "host/bridge_handlers.h"
#include "host/web_window.h"

namespace velicor::host::handlers {

namespace {

template <class F>
QJsonObject withWindow(const CommandCall& c, F&& f) {
    WebWindow* w = c.bridge.window();
    if (!w) return replyFail(QStringLiteral("window is gone"));
    return f(*w);
}

}  // namespace

QJsonObject windowClose(const CommandCall& c) {
    return withWindow(c, [](WebWindow& w) {
        w.close();
        return replyOk();
    });
}
QJsonObject windowHide(const CommandCall& c) {
    return withWindow(c, [](WebWindow& w) {
        w.hide();
        return replyOk();
    });
}
QJsonObject windowShow(const CommandCall& c) {
    return withWindow(c, [](WebWindow& w) {
        w.show();
        return replyOk();
    });
}
QJsonObject windowMinimize(const CommandCall& c) {
    return withWindow(c, [](WebWindow& w) {
        w.showMinimized();
        return replyOk();
    });
}
QJsonObject windowToggleMaximize(const CommandCall& c) {
    return withWindow(c, [](WebWindow& w) {
        w.toggleMaximized();
        return replyOk();
    });
}
QJsonObject windowSetFocus(const CommandCall& c) {
    return withWindow(c, [](WebWindow& w) {
        w.raise();
        w.activateWindow();
        return replyOk();
    });
}
QJsonObject windowStartDragging(const CommandCall& c) {
    return withWindow(c, [](WebWindow& w) {
        // The press that asked for the move may already be over (a quick
        // click); a move started now would follow the pointer with no
        // button held and swallow the next click.
        if (!(QGuiApplication::mouseButtons() & Qt::LeftButton)) return replyOk();
        if (!w.startMove())
            return replyFail(QStringLiteral("the window system refused to move the window"));
        return replyOk();
    });
}

QJsonObject windowIsVisible(const CommandCall& c) {
    return withWindow(c, [](WebWindow& w) { return replyOk(w.isVisible()); });
}
QJsonObject windowIsFocused(const CommandCall& c) {
    return withWindow(c, [](WebWindow& w) { return replyOk(w.isActiveWindow()); });
}
QJsonObject windowIsMaximized(const CommandCall& c) {
    return withWindow(c, [](WebWindow& w) { return replyOk(w.isMaximized()); });
}
QJsonObject windowIsMinimized(const CommandCall& c) {
    return withWindow(c, [](WebWindow& w) { return replyOk(w.isMinimized()); });
}
// Sizes and positions in logical pixels, with the scale factor beside them.
QJsonObject windowInnerSize(const CommandCall& c) {
    return withWindow(c, [](WebWindow& w) { return replyOk(QJsonObject{{"width", w.width()}, {"height", w.height()}}); });
}
QJsonObject windowOuterPosition(const CommandCall& c) {
    return withWindow(c, [](WebWindow& w) { return replyOk(QJsonObject{{"x", w.x()}, {"y", w.y()}}); });
}
QJsonObject windowScaleFactor(const CommandCall& c) {
    return withWindow(c, [](WebWindow& w) { return replyOk(w.devicePixelRatioF()); });
}
QJsonObject windowTitle(const CommandCall& c) {
    return withWindow(c, [](WebWindow& w) { return replyOk(w.windowTitle()); });
}
QJsonObject windowLabel(const CommandCall& c) {
    return withWindow(c, [](WebWindow& w) { return replyOk(w.label()); });
}

}  // namespace velicor::host::handlers
