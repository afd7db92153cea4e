#include "api/body.h"
#include "api/guard.h"
#include "api/handlers.h"
#include "core/crypto.h"

namespace velicor::api {
namespace {

Reply friendListsReply(Services& s, const std::string& userId) {
    return Reply::json(s.chat.friendListsRecord(userId));
}

}  // namespace

Reply openDm(Services& s, Request& req) {
    VELICOR_TRY(body, Body::parse(req.body));
    VELICOR_TRY(userId, body.text("userId", 1, 200, false));
    const std::string& me = req.me().id;
    if (userId == me) return Reply::error(invalidBody("Você não pode abrir uma conversa consigo mesmo."));
    if (!s.store.user(userId)) return Reply::error(Fault::UserNotFound);
    Transaction tx(s.store);
    const std::string dmId = s.store.openDm(me, userId, nowMillis());
    tx.commit();
    auto record = s.chat.dmRecordFor(dmId, me);
    if (!record) return Reply::error(Fault::DmNotFound);
    return Reply::json(*record);
}

Reply requestFriend(Services& s, Request& req) {
    VELICOR_TRY(body, Body::parse(req.body));
    VELICOR_TRY(name, body.optText("name", 1, 32));
    VELICOR_TRY(userId, body.optText("userId", 1, 200, false));
    if (name.has_value() == userId.has_value())
        return Reply::error(invalidBody("Informe o nome ou o id do usuário, um dos dois."));
    std::optional<UserRow> other;
    if (userId) {
        other = s.store.user(*userId);
    } else {
        auto found = s.store.usersByName(*name);
        if (found.size() > 1)
            return Reply::error(Fault::AmbiguousName);
        if (!found.empty()) other = found.front();
    }
    if (!other) return Reply::error(Fault::UserNotFound);
    const std::string& me = req.me().id;
    if (other->id == me) return Reply::error(Fault::CannotFriendSelf);

    if (auto link = s.store.friendLinkBetween(me, other->id)) {
        if (link->accepted) return Reply::error(Fault::AlreadyFriends);
        if (link->fromUserId == me) return Reply::error(Fault::AlreadyRequested);
        // He already asked: asking back is agreeing.
        s.store.acceptFriendLink(link->id);
    } else {
        s.store.addFriendRequest(me, other->id, nowMillis());
    }
    s.events.friendsChanged(me, other->id);
    return friendListsReply(s, me);
}

Reply acceptFriend(Services& s, Request& req) {
    const std::string& me = req.me().id;
    auto link = s.store.friendLink(req.param(0));
    if (!link || link->accepted || link->toUserId != me)
        return Reply::error(Fault::FriendRequestNotFound);
    s.store.acceptFriendLink(link->id);
    s.events.friendsChanged(me, link->fromUserId);
    return friendListsReply(s, me);
}

Reply removeFriend(Services& s, Request& req) {
    const std::string& me = req.me().id;
    auto link = s.store.friendLink(req.param(0));
    if (!link || (link->fromUserId != me && link->toUserId != me))
        return Reply::error(Fault::FriendshipNotFound);
    s.store.deleteFriendLink(link->id);
    s.events.friendsChanged(link->fromUserId, link->toUserId);
    return friendListsReply(s, me);
}

}  // namespace velicor::api
