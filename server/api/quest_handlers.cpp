#include "api/body.h"
#include "api/guard.h"
#include "api/handlers.h"
#include "core/crypto.h"

namespace velicor::api {
namespace {

Reply questsChanged(Services& s, const std::string& serverId) {
    s.events.questsChanged(serverId);
    return Reply::json(s.chat.questListRecord(serverId));
}

// The mission and its server, when the caller is a member there.
Result<QuestRow> questOfMember(Services& s, const Request& req) {
    auto quest = s.store.quest(req.param(0));
    if (!quest || !s.store.isMember(quest->serverId, req.me().id))
        return apiError(Fault::QuestNotFound);
    return std::move(*quest);
}

}  // namespace

Reply listQuests(Services& s, Request& req) {
    VELICOR_TRY(server, serverOfMember(s, req.param(0), req.me().id));
    return Reply::json(s.chat.questListRecord(server.id));
}

Reply createQuest(Services& s, Request& req) {
    VELICOR_TRY(server, serverOfMember(s, req.param(0), req.me().id));
    VELICOR_TRY(body, Body::parse(req.body));
    VELICOR_TRY(title, body.text("title", 1, 120));
    s.store.addQuest(server.id, title, req.me().id, nowMillis());
    return questsChanged(s, server.id);
}

Reply updateQuest(Services& s, Request& req) {
    VELICOR_TRY(quest, questOfMember(s, req));
    VELICOR_TRY(body, Body::parse(req.body));
    VELICOR_TRY(title, body.optText("title", 1, 120));
    VELICOR_TRY(done, body.optBool("done"));
    if (!title && !done) return Reply::error(invalidBody("Informe \"title\" ou \"done\"."));
    if (title) quest.title = *title;
    if (done && *done != quest.done) {
        quest.done = *done;
        quest.doneBy = *done ? std::optional<std::string>(req.me().id) : std::nullopt;
    }
    s.store.updateQuest(quest);
    return questsChanged(s, quest.serverId);
}

Reply deleteQuest(Services& s, Request& req) {
    VELICOR_TRY(quest, questOfMember(s, req));
    s.store.deleteQuest(quest.id);
    return questsChanged(s, quest.serverId);
}

Reply clearDoneQuests(Services& s, Request& req) {
    VELICOR_TRY(server, serverOfMember(s, req.param(0), req.me().id));
    s.store.deleteDoneQuests(server.id);
    return questsChanged(s, server.id);
}

}  // namespace velicor::api
