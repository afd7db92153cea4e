#pragma once
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

namespace velicor::host {

class HostApp;
class WebWindow;

// The object a page reaches as `host` over its QWebChannel. One per window,
// so every call knows which window it came from. Calls answer
// {ok: true, value} or {ok: false, error}; host events arrive through the
// `hostEvent` signal as {name, payload}. The commands are the table of
// bridge_commands.h.
class HostBridge final : public QObject {
    Q_OBJECT
public:
    HostBridge(HostApp* app, WebWindow* window);
    ~HostBridge() override;

    Q_INVOKABLE QJsonObject invoke(const QString& command, const QJsonObject& args);

    WebWindow* window() const;
    void emitEvent(const QString& name, const QJsonObject& payload);

    // Commands that take a while (the updater's) answer later: the call
    // itself answers {pending: n}, and the reply follows as the event
    // "reply" with {pending: n, ok, value | error}.
    int beginReply() { return ++lastPending_; }
    void finishReply(int pending, QJsonObject reply);

Q_SIGNALS:
    void hostEvent(const QJsonObject& event);

private:
    HostApp* app_;
    QPointer<WebWindow> window_;
    int lastPending_ = 0;
};

}  // namespace velicor::host
