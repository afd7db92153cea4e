#include <algorithm>

#include "api/body.h"
#include "api/guard.h"
#include "api/handlers.h"
#include "core/crypto.h"

namespace json = boost::json;

namespace velicor::api {
namespace {

std::string freshInviteCode(Store& store) {
    for (;;) {
        std::string code = newInviteCode(10);
        if (!store.inviteCodeTaken(code)) return code;
    }
}

}  // namespace

Reply bootstrap(Services& s, Request& req) {
    // Spliced from the serialised server records the gateway's "ready" shares.
    Reply reply;
    reply.body = s.chat.bootstrapJson(req.me());
    return reply;
}

Reply createServer(Services& s, Request& req) {
    VELICOR_TRY(body, Body::parse(req.body));
    VELICOR_TRY(name, body.text("name", 1, 60));
    Transaction tx(s.store);
    const std::string id = s.store.createServer(req.me().id, name, freshInviteCode(s.store), nowMillis());
    tx.commit();
    s.events.serverCreated(id, req.me().id);
    return serverReply(s, id);
}

Reply joinServer(Services& s, Request& req) {
    VELICOR_TRY(body, Body::parse(req.body));
    VELICOR_TRY(code, body.text("inviteCode", 1, 32));
    auto serverId = s.store.serverIdByInvite(lowerAscii(code));
    if (!serverId) return Reply::error(Fault::InvalidInvite);
    const std::string& me = req.me().id;
    if (s.store.isBanned(*serverId, me))
        return Reply::error(Fault::Banned);
    if (s.store.isMember(*serverId, me)) return serverReply(s, *serverId);
    Transaction tx(s.store);
    s.store.addMember(*serverId, me, nowMillis());
    tx.commit();
    s.events.memberJoined(*serverId, me);
    s.events.serverCreated(*serverId, me);
    return serverReply(s, *serverId);
}

Reply renameServer(Services& s, Request& req) {
    VELICOR_TRY(server, serverWithPermission(s, req.param(0), req.me().id, perm::MANAGE_SERVER));
    VELICOR_TRY(body, Body::parse(req.body));
    VELICOR_TRY(name, body.text("name", 1, 60));
    s.store.renameServer(server.id, name);
    return serverChanged(s, server.id);
}

Reply regenerateInvite(Services& s, Request& req) {
    VELICOR_TRY(server, serverWithPermission(s, req.param(0), req.me().id, perm::MANAGE_SERVER));
    s.store.setInviteCode(server.id, freshInviteCode(s.store));
    return serverChanged(s, server.id);
}

Reply leaveServer(Services& s, Request& req) {
    const std::string& me = req.me().id;
    VELICOR_TRY(server, serverOfMember(s, req.param(0), me));
    if (server.ownerId == me)
        return Reply::error(Fault::OwnerCannotLeave);
    s.store.removeMember(server.id, me);
    s.events.memberRemoved(server.id, me);
    s.events.serverUpdated(server.id);
    return Reply::noContent();
}

Reply moderate(Services& s, Request& req) {
    const std::string& me = req.me().id;
    VELICOR_TRY(server, serverOfMember(s, req.param(0), me));
    VELICOR_TRY(body, Body::parse(req.body));
    VELICOR_TRY(targetId, body.text("targetId", 1, 200, false));
    VELICOR_TRY(action, body.oneOf("action", {"move", "disconnect", "mute", "unmute", "promote", "demote", "kick", "ban"}));
    VELICOR_TRY(roomId, body.optText("roomId", 1, 200, false));
    if (action == "promote" || action == "demote")
        return Reply::error(Fault::UnsupportedAction);

    const std::int64_t bit = (action == "kick" || action == "ban") ? perm::KICK_BAN : perm::MODERATE;
    auto actor = perm::computeAuthority(server, me);
    if (!perm::hasPermission(actor, bit)) return Reply::error(Fault::NoRight);
    auto target = perm::computeAuthority(server, targetId);
    if (!target) {
        // Someone who already left can still be banned, or the invite would let him straight back in.
        // A non-member holds no roles, so the right to ban is all it takes.
        if (action != "ban") return Reply::error(Fault::MemberNotFound);
        if (!s.store.user(targetId)) return Reply::error(Fault::UserNotFound);
        s.store.addBan(server.id, targetId, me, nowMillis());
        return Reply::noContent();
    }
    if (!perm::canActOn(actor, target)) return Reply::error(Fault::NoRight);

    const std::string& byName = req.me().name;
    if (action == "move") {
        const ChannelRow* room = roomId ? server.channel(*roomId) : nullptr;
        if (!room || room->kind != ChannelKind::Voice)
            return Reply::error(invalidBody("Escolha uma sala de voz deste servidor."));
        s.events.moderation(server.id, targetId, "move", roomId, byName);
    } else if (action == "disconnect") {
        s.events.moderation(server.id, targetId, "disconnect", std::nullopt, byName);
    } else if (action == "mute" || action == "unmute") {
        s.store.setMemberVoiceMuted(server.id, targetId, action == "mute");
        s.events.serverUpdated(server.id);
        s.events.moderation(server.id, targetId, action, std::nullopt, byName);
    } else {  // kick or ban
        Transaction tx(s.store);
        if (action == "ban") s.store.addBan(server.id, targetId, me, nowMillis());
        s.store.removeMember(server.id, targetId);
        tx.commit();
        s.events.moderation(server.id, targetId, "kick", std::nullopt, byName);
        s.events.memberRemoved(server.id, targetId);
        s.events.serverUpdated(server.id);
    }
    return Reply::noContent();
}

Reply listBans(Services& s, Request& req) {
    VELICOR_TRY(server, serverWithPermission(s, req.param(0), req.me().id, perm::KICK_BAN));
    return Reply::json(s.chat.banList(s.store.bans(server.id)));
}

Reply unban(Services& s, Request& req) {
    VELICOR_TRY(server, serverWithPermission(s, req.param(0), req.me().id, perm::KICK_BAN));
    if (!s.store.removeBan(server.id, req.param(1)))
        return Reply::error(Fault::BanNotFound);
    return Reply::noContent();
}

Reply setMemberRoles(Services& s, Request& req) {
    const std::string& me = req.me().id;
    VELICOR_TRY(server, serverOfMember(s, req.param(0), me));
    VELICOR_TRY(body, Body::parse(req.body));
    VELICOR_TRY(wanted, body.idList("roleIds", 50));
    const MemberRow* target = server.member(req.param(1));
    if (!target) return Reply::error(Fault::MemberNotFound);
    for (const auto& id : wanted)
        if (!server.role(id)) return Reply::error(invalidBody("Cargo desconhecido neste servidor."));

    const auto actor = perm::computeAuthority(server, me);
    // Roles are handed to members below; one's own set may change too, within
    // the roles below oneself.
    if (target->userId != me && !perm::canActOn(actor, perm::computeAuthority(server, target->userId)))
        return Reply::error(Fault::NoRight);
    const auto assignable = perm::assignableRoles(server, actor);
    auto mayHandle = [&](const std::string& roleId) {
        return std::any_of(assignable.begin(), assignable.end(), [&](const RoleRow& r) { return r.id == roleId; });
    };
    auto holds = [](const std::vector<std::string>& list, const std::string& id) {
        return std::find(list.begin(), list.end(), id) != list.end();
    };
    // Only the roles that change need the right; roles kept as they were do not.
    for (const auto& id : wanted)
        if (!holds(target->roleIds, id) && !mayHandle(id)) return Reply::error(Fault::NoRight);
    for (const auto& id : target->roleIds)
        if (!holds(wanted, id) && !mayHandle(id)) return Reply::error(Fault::NoRight);

    Transaction tx(s.store);
    s.store.setMemberRoles(server.id, target->userId, wanted);
    tx.commit();
    return serverChanged(s, server.id);
}

Reply setServerOrder(Services& s, Request& req) {
    VELICOR_TRY(body, Body::parse(req.body));
    VELICOR_TRY(ids, body.idList("serverIds", 200));
    Transaction tx(s.store);
    s.store.setServerOrder(req.me().id, ids);
    tx.commit();
    return Reply::noContent();
}

Reply updateMe(Services& s, Request& req) {
    VELICOR_TRY(body, Body::parse(req.body));
    VELICOR_TRY(name, body.text("name", 1, 32));
    s.store.setUserName(req.me().id, name);
    s.events.userChanged(req.me().id);
    return Reply::noContent();
}

}  // namespace velicor::api
