#include "host/bridge_commands.h"

#include <algorithm>
#include <array>

#include "host/bridge.h"
#include "host/bridge_handlers.h"
#include "host/host_app.h"
#include "host/hotkey_registry.h"
#include "host/build_settings.h"
#include "host/identity.h"
#include "host/update_service.h"

namespace velicor::host {

QJsonObject replyOk(const QJsonValue& value) { return {{"ok", true}, {"value", value}}; }
QJsonObject replyFail(const QString& error) { return {{"ok", false}, {"error", error}}; }
QJsonObject replyFail(const std::string& error) { return replyFail(QString::fromStdString(error)); }

QJsonObject argError(const CommandCall& call, const char* argument, const char* expected) {
    return replyFail(QStringLiteral("invalid args `%1` for command `%2`: expected %3")
                         .arg(QLatin1String(argument), call.name, QLatin1String(expected)));
}

namespace {

template <class T>
QJsonObject replyFrom(const Result<T>& r) {
    if (!r) return replyFail(r.error());
    if constexpr (std::is_same_v<T, Unit>) return replyOk();
    else return replyOk(r.value());
}

// Host commands.
QJsonObject setTrayStatus(const CommandCall& c) {
    const QJsonValue status = c.args.value(QLatin1String("status"));
    if (!status.isString()) return argError(c, "status", "a string");
    return replyFrom(c.app.setTrayStatus(status.toString()));
}
QJsonObject toggleOverlay(const CommandCall& c) { return replyFrom(c.app.toggleOverlay()); }

// System-wide shortcuts, one at a time: a page can neither grab nor drop
// every shortcut at once.
bool shortcutArg(const CommandCall& c, QString& out) {
    const QJsonValue v = c.args.value(QLatin1String("shortcut"));
    out = v.toString();
    return v.isString();
}
QJsonObject shortcutRegister(const CommandCall& c) {
    QString text;
    if (!shortcutArg(c, text)) return argError(c, "shortcut", "a string");
    return replyFrom(c.app.hotkeys().add(&c.bridge, text));
}
QJsonObject shortcutUnregister(const CommandCall& c) {
    QString text;
    if (!shortcutArg(c, text)) return argError(c, "shortcut", "a string");
    return replyFrom(c.app.hotkeys().remove(text));
}
QJsonObject shortcutIsRegistered(const CommandCall& c) {
    QString text;
    if (!shortcutArg(c, text)) return argError(c, "shortcut", "a string");
    return replyFrom(c.app.hotkeys().contains(text));
}

// Notifications: the host shows them itself, so permission is always given.
QJsonObject notificationGranted(const CommandCall&) { return replyOk(true); }
QJsonObject notificationPermission(const CommandCall&) { return replyOk(QStringLiteral("granted")); }
QJsonObject notificationShow(const CommandCall& c) {
    const QJsonValue title = c.args.value(QLatin1String("title"));
    if (!title.isString()) return argError(c, "title", "a string");
    c.app.showNotification(title.toString(), c.args.value(QLatin1String("body")).toString());
    return replyOk();
}

// The updater works on threads of its own; its answers follow as deferred
// replies.
QJsonObject updaterCheck(const CommandCall& c) {
    const int pending = c.bridge.beginReply();
    c.app.updates().check(&c.bridge, pending);
    return {{"pending", pending}};
}
QJsonObject updaterDownloadAndInstall(const CommandCall& c) {
    const QJsonValue id = c.args.value(QLatin1String("id"));
    const QJsonValue version = c.args.value(QLatin1String("version"));
    if (!id.isDouble()) return argError(c, "id", "a number");
    if (!version.isString()) return argError(c, "version", "a string");
    const int pending = c.bridge.beginReply();
    c.app.updates().downloadAndInstall(&c.bridge, pending, id.toInt(), version.toString());
    return {{"pending", pending}};
}

QJsonObject processExit(const CommandCall& c) {
    c.app.exitProcess(c.args.value(QLatin1String("code")).toInt(0));
    return replyOk();
}
QJsonObject processRestart(const CommandCall& c) { return replyFrom(c.app.restartProcess()); }

QJsonObject appVersion(const CommandCall&) { return replyOk(QString::fromUtf8(buildVersion())); }
QJsonObject appName(const CommandCall&) { return replyOk(QString::fromUtf8(kProductName)); }
QJsonObject appIdentifier(const CommandCall&) { return replyOk(QString::fromUtf8(kIdentifier)); }

using namespace handlers;

constexpr std::array kCommands = std::to_array<BridgeCommand>({
    {"set_tray_status", setTrayStatus},
    {"toggle_overlay", toggleOverlay},

    {"window.close", windowClose},
    {"window.hide", windowHide},
    {"window.show", windowShow},
    {"window.minimize", windowMinimize},
    {"window.toggle_maximize", windowToggleMaximize},
    {"window.set_focus", windowSetFocus},
    {"window.start_dragging", windowStartDragging},
    {"window.is_visible", windowIsVisible},
    {"window.is_focused", windowIsFocused},
    {"window.is_maximized", windowIsMaximized},
    {"window.is_minimized", windowIsMinimized},
    {"window.inner_size", windowInnerSize},
    {"window.outer_position", windowOuterPosition},
    {"window.scale_factor", windowScaleFactor},
    {"window.title", windowTitle},
    {"window.label", windowLabel},

    {"shortcut.register", shortcutRegister},
    {"shortcut.unregister", shortcutUnregister},
    {"shortcut.is_registered", shortcutIsRegistered},

    {"notification.is_permission_granted", notificationGranted},
    {"notification.request_permission", notificationPermission},
    {"notification.permission_state", notificationPermission},
    {"notification.show", notificationShow},

    {"store.load", storeLoad},
    {"store.get", storeGet},
    {"store.set", storeSet},
    {"store.has", storeHas},
    {"store.delete", storeDelete},
    {"store.clear", storeClear},
    {"store.keys", storeKeys},
    {"store.values", storeValues},
    {"store.entries", storeEntries},
    {"store.length", storeLength},
    {"store.reload", storeReload},
    {"store.save", storeSave},

    {"updater.check", updaterCheck},
    {"updater.download_and_install", updaterDownloadAndInstall},

    {"process.exit", processExit},
    {"process.restart", processRestart},

    {"app.version", appVersion},
    {"app.name", appName},
    {"app.identifier", appIdentifier},
});

}  // namespace

std::span<const BridgeCommand> bridgeCommands() { return kCommands; }

const BridgeCommand* findBridgeCommand(std::string_view name) {
    const auto it = std::find_if(kCommands.begin(), kCommands.end(), [&](const BridgeCommand& c) { return c.name == name; });
    return it == kCommands.end() ? nullptr : &*it;
}

}  // namespace velicor::host
