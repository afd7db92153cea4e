#include "host/bridge.h"

#include "host/bridge_commands.h"
#include "host/host_app.h"
#include "host/hotkey_registry.h"
#include "host/web_page.h"
#include "host/web_window.h"

namespace velicor::host {

HostBridge::HostBridge(HostApp* app, WebWindow* window) : QObject(window), app_(app), window_(window) {}

WebWindow* HostBridge::window() const { return window_.data(); }

HostBridge::~HostBridge() { app_->hotkeys().releaseOwner(this); }

void HostBridge::emitEvent(const QString& name, const QJsonObject& payload) {
    Q_EMIT hostEvent(QJsonObject{{"name", name}, {"payload", payload}});
}

void HostBridge::finishReply(int pending, QJsonObject reply) {
    reply.insert(QStringLiteral("pending"), pending);
    emitEvent(QStringLiteral("reply"), reply);
}

QJsonObject HostBridge::invoke(const QString& command, const QJsonObject& args) {
    // The channel only exists in the window's top frame, and that frame never
    // leaves our pages; should it ever show anything else, that page gets
    // nothing from the host.
    if (!window_ || !isOwnOrigin(window_->page()->url()))
        return replyFail(QStringLiteral("caller not allowed: ") + (window_ ? window_->page()->url().toString() : QString()));
    const BridgeCommand* found = findBridgeCommand(command.toStdString());
    if (!found) return replyFail(QStringLiteral("operation not allowed: ") + command);
    return found->handler(CommandCall{*app_, *this, command, args});
}

}  // namespace velicor::host
