#pragma once
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <span>
#include <string>
#include <string_view>

namespace velicor::host {

class HostApp;
class HostBridge;

// One page call: who asked (the bridge of its window), what, with which
// arguments.
struct CommandCall {
    HostApp& app;
    HostBridge& bridge;
    const QString& name;
    const QJsonObject& args;
};

using CommandHandler = QJsonObject (*)(const CommandCall& call);

struct BridgeCommand {
    std::string_view name;
    CommandHandler handler;
};

// Every operation a page may ask of the host, the same for every window.
// This table is the allow-list: a name that is not here is refused before
// anything runs.
std::span<const BridgeCommand> bridgeCommands();
const BridgeCommand* findBridgeCommand(std::string_view name);

// Answers of the bridge: {ok: true, value} or {ok: false, error}.
QJsonObject replyOk(const QJsonValue& value = QJsonValue::Null);
QJsonObject replyFail(const QString& error);
QJsonObject replyFail(const std::string& error);
// A named argument missing or of the wrong type.
QJsonObject argError(const CommandCall& call, const char* argument, const char* expected);

}  // namespace velicor::host
