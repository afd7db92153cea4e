#include "host/bridge.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QScreen>
#include <QWindow>

#include "host/allowed_ops.h"
#include "host/host_app.h"
#include "host/identity.h"
#include "host/kv_store.h"
#include "host/web_window.h"

namespace velicor::host {

namespace {

QJsonObject ok(const QJsonValue& value = QJsonValue::Null) { return {{"ok", true}, {"value", value}}; }
QJsonObject fail(const QString& error) { return {{"ok", false}, {"error", error}}; }
QJsonObject fail(const std::string& error) { return fail(QString::fromStdString(error)); }

// The argument error of the bridge: a named argument missing or of the wrong type.
QJsonObject argError(const QString& command, const QString& name, const char* expected) {
    return fail(QStringLiteral("invalid args `%1` for command `%2`: expected %3").arg(name, command, QLatin1String(expected)));
}

}  // namespace

HostBridge::HostBridge(HostApp* app, WebWindow* window) : QObject(window), app_(app), window_(window) {}

HostBridge::~HostBridge() { app_->releaseShortcutsOf(this); }

void HostBridge::emitEvent(const QString& name, const QJsonObject& payload) {
    Q_EMIT hostEvent(QJsonObject{{"name", name}, {"payload", payload}});
}

QJsonObject HostBridge::invoke(const QString& command, const QJsonObject& args) {
    if (!isAllowedOperation(command.toStdString()))
        return fail(QStringLiteral("operation not allowed: ") + command);
    return dispatch(command, args);
}

QJsonObject HostBridge::dispatch(const QString& command, const QJsonObject& args) {
    if (command == QLatin1String("set_tray_status")) {
        if (!args.value(QLatin1String("status")).isString()) return argError(command, QStringLiteral("status"), "a string");
        auto r = app_->setTrayStatus(args.value(QLatin1String("status")).toString());
        return r ? ok() : fail(r.error());
    }
    if (command == QLatin1String("toggle_overlay")) {
        auto r = app_->toggleOverlay();
        return r ? ok() : fail(r.error());
    }
    if (command.startsWith(QLatin1String("window."))) return windowOp(command.mid(7));
    if (command.startsWith(QLatin1String("store."))) return storeOp(command.mid(6), args);

    if (command.startsWith(QLatin1String("shortcut."))) {
        const QJsonValue sc = args.value(QLatin1String("shortcut"));
        if (!sc.isString()) return argError(command, QStringLiteral("shortcut"), "a string");
        const QString text = sc.toString();
        if (command == QLatin1String("shortcut.register")) {
            auto r = app_->registerShortcut(this, text);
            return r ? ok() : fail(r.error());
        }
        if (command == QLatin1String("shortcut.unregister")) {
            auto r = app_->unregisterShortcut(text);
            return r ? ok() : fail(r.error());
        }
        auto r = app_->isShortcutRegistered(text);
        return r ? ok(r.value()) : fail(r.error());
    }

    if (command == QLatin1String("notification.is_permission_granted")) return ok(true);
    if (command == QLatin1String("notification.request_permission") ||
        command == QLatin1String("notification.permission_state"))
        return ok(QStringLiteral("granted"));
    if (command == QLatin1String("notification.show")) {
        const QJsonValue title = args.value(QLatin1String("title"));
        if (!title.isString()) return argError(command, QStringLiteral("title"), "a string");
        app_->showNotification(title.toString(), args.value(QLatin1String("body")).toString());
        return ok();
    }

    // This build has no update endpoints, so every updater call fails the
    // way an updater without endpoints does; the page reads it as "no update".
    if (command.startsWith(QLatin1String("updater."))) return fail(QStringLiteral("Updater does not have any endpoints set."));

    if (command == QLatin1String("process.exit")) {
        const int code = args.value(QLatin1String("code")).toInt(0);
        app_->exitProcess(code);
        return ok();
    }
    if (command == QLatin1String("process.restart")) {
        auto r = app_->restartProcess();
        return r ? ok() : fail(r.error());
    }
    if (command == QLatin1String("app.version")) return ok(QString::fromUtf8(kVersion));
    if (command == QLatin1String("app.name")) return ok(QString::fromUtf8(kProductName));
    if (command == QLatin1String("app.identifier")) return ok(QString::fromUtf8(kIdentifier));
    return fail(QStringLiteral("operation not allowed: ") + command);
}

QJsonObject HostBridge::windowOp(const QString& op) {
    WebWindow* w = window_;
    if (!w) return fail(QStringLiteral("window is gone"));
    if (op == QLatin1String("close")) {
        w->close();
        return ok();
    }
    if (op == QLatin1String("hide")) {
        w->hide();
        return ok();
    }
    if (op == QLatin1String("show")) {
        w->show();
        return ok();
    }
    if (op == QLatin1String("minimize")) {
        w->showMinimized();
        return ok();
    }
    if (op == QLatin1String("toggle_maximize")) {
        w->toggleMaximized();
        return ok();
    }
    if (op == QLatin1String("set_focus")) {
        w->raise();
        w->activateWindow();
        return ok();
    }
    if (op == QLatin1String("start_dragging")) {
        // The press that asked for the move may already be over (a quick
        // click); a move started now would follow the pointer with no
        // button held and swallow the next click.
        if (!(QGuiApplication::mouseButtons() & Qt::LeftButton)) return ok();
        if (!w->windowHandle() || !w->windowHandle()->startSystemMove())
            return fail(QStringLiteral("the window system refused to move the window"));
        return ok();
    }
    if (op == QLatin1String("is_visible")) return ok(w->isVisible());
    if (op == QLatin1String("is_focused")) return ok(w->isActiveWindow());
    if (op == QLatin1String("is_maximized")) return ok(w->isMaximized());
    if (op == QLatin1String("is_minimized")) return ok(w->isMinimized());
    // Sizes and positions in logical pixels, with the scale factor beside them.
    if (op == QLatin1String("inner_size")) return ok(QJsonObject{{"width", w->width()}, {"height", w->height()}});
    if (op == QLatin1String("outer_position")) return ok(QJsonObject{{"x", w->x()}, {"y", w->y()}});
    if (op == QLatin1String("scale_factor")) return ok(w->devicePixelRatioF());
    if (op == QLatin1String("title")) return ok(w->windowTitle());
    if (op == QLatin1String("label")) return ok(w->label());
    return fail(QStringLiteral("operation not allowed: window.") + op);
}

QJsonObject HostBridge::storeOp(const QString& op, const QJsonObject& args) {
    const QJsonValue pathArg = args.value(QLatin1String("path"));
    if (!pathArg.isString()) return argError(QStringLiteral("store.") + op, QStringLiteral("path"), "a string");
    const bool load = op == QLatin1String("load");
    auto opened = app_->store(pathArg.toString(), load);
    if (!opened) return fail(opened.error());
    KeyValueStore* s = opened.value();
    if (load) return ok();

    const QJsonValue keyArg = args.value(QLatin1String("key"));
    auto needKey = [&]() -> bool { return keyArg.isString(); };
    const QString key = keyArg.toString();
    if (op == QLatin1String("get")) {
        if (!needKey()) return argError(QStringLiteral("store.get"), QStringLiteral("key"), "a string");
        const auto v = s->get(key);
        return ok(v ? QJsonObject{{"found", true}, {"value", *v}} : QJsonObject{{"found", false}});
    }
    if (op == QLatin1String("set")) {
        if (!needKey()) return argError(QStringLiteral("store.set"), QStringLiteral("key"), "a string");
        if (!args.contains(QLatin1String("value"))) return argError(QStringLiteral("store.set"), QStringLiteral("value"), "a JSON value");
        s->set(key, args.value(QLatin1String("value")));
        return ok();
    }
    if (op == QLatin1String("has")) {
        if (!needKey()) return argError(QStringLiteral("store.has"), QStringLiteral("key"), "a string");
        return ok(s->has(key));
    }
    if (op == QLatin1String("delete")) {
        if (!needKey()) return argError(QStringLiteral("store.delete"), QStringLiteral("key"), "a string");
        return ok(s->remove(key));
    }
    if (op == QLatin1String("clear")) {
        s->clear();
        return ok();
    }
    if (op == QLatin1String("keys")) return ok(QJsonArray::fromStringList(s->keys()));
    if (op == QLatin1String("values")) return ok(s->values());
    if (op == QLatin1String("entries")) return ok(s->entries());
    if (op == QLatin1String("length")) return ok(static_cast<double>(s->length()));
    if (op == QLatin1String("reload")) {
        s->reload();
        return ok();
    }
    if (op == QLatin1String("save")) {
        auto r = s->save();
        return r ? ok() : fail(r.error());
    }
    return fail(QStringLiteral("operation not allowed: store.") + op);
}

}  // namespace velicor::host
