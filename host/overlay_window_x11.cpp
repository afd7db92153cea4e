// X11: window managers put a focused fullscreen window above every window
// that asks to stay on top, so an overlay they manage would vanish behind
// the very game it is meant to float over. The overlay therefore bypasses
// the window manager: it is stacked above managed windows, is never given
// the focus, has no taskbar or pager entry, and moves itself (PointerMove).
// The states a taskbar or pager would read are set as well, for tools that
// list every window.
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <array>
#include <cstdlib>
#include <cstring>

#include "host/overlay_window.h"

namespace velicor::host {

namespace {
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    const auto cookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t a = reply->atom;
    std::free(reply);
    return a;
}
}  // namespace

bool applyOverlayNativeHints(QWidget* window) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return false;  // another windowing system (offscreen, Wayland)
    window->setWindowFlag(Qt::X11BypassWindowManagerHint, true);
    xcb_connection_t* c = x11->connection();
    const auto win = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    const std::array<xcb_atom_t, 3> states{atom(c, "_NET_WM_STATE_SKIP_TASKBAR"), atom(c, "_NET_WM_STATE_SKIP_PAGER"),
                                           atom(c, "_NET_WM_STATE_ABOVE")};
    if (state != XCB_ATOM_NONE) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, state, XCB_ATOM_ATOM, 32,
                            static_cast<std::uint32_t>(states.size()), states.data());
        xcb_flush(c);
    }
    return true;
}

}  // namespace velicor::host
