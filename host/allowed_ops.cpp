#include "host/allowed_ops.h"

#include <algorithm>
#include <array>

namespace velicor::host {

namespace {
constexpr std::array<std::string_view, 44> kAllowed = {
    // Host commands.
    "set_tray_status", "toggle_overlay",
    // Window control and read-only queries of the caller's own window.
    "window.close", "window.hide", "window.show", "window.minimize", "window.toggle_maximize",
    "window.set_focus", "window.start_dragging", "window.is_visible", "window.is_focused",
    "window.is_maximized", "window.is_minimized", "window.inner_size", "window.outer_position",
    "window.scale_factor", "window.title", "window.label",
    // System-wide shortcuts, one at a time (no register-all / unregister-all).
    "shortcut.register", "shortcut.unregister", "shortcut.is_registered",
    // Notifications.
    "notification.is_permission_granted", "notification.request_permission",
    "notification.permission_state", "notification.show",
    // Key-value store.
    "store.load", "store.get", "store.set", "store.has", "store.delete", "store.clear",
    "store.keys", "store.values", "store.entries", "store.length", "store.reload", "store.save",
    // Updater, process and application information.
    "updater.check", "updater.download_and_install", "process.exit", "process.restart",
    "app.version", "app.name", "app.identifier",
};
}  // namespace

std::span<const std::string_view> allowedOperations() { return kAllowed; }

bool isAllowedOperation(std::string_view name) {
    return std::find(kAllowed.begin(), kAllowed.end(), name) != kAllowed.end();
}

}  // namespace velicor::host
