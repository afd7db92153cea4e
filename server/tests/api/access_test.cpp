// Who may do what: every changing endpoint against every kind of caller.
#include <functional>

#include "api/world.h"

namespace velicor::testing {
namespace {

using Who = UserRow World::*;

struct AccessCase {
    const char* name;
    Who actor;
    std::function<Reply(World&, const UserRow&)> act;
    int status;
};

std::ostream& operator<<(std::ostream& os, const AccessCase& c) { return os << c.name; }

Reply kick(World& w, const UserRow& me, const UserRow& target) {
    return w.call(api::moderate, me, {w.serverId}, R"({"targetId":")" + target.id + R"(","action":"kick"})");
}

const AccessCase kCases[] = {
    // Channels and categories: MANAGE_CHANNELS
    {"categoryByOwner", &World::owner, [](World& w, auto& me) { return w.call(api::createCategory, me, {w.serverId}, R"({"name":"Jogos"})"); }, 200},
    {"categoryByChannelManager", &World::chan, [](World& w, auto& me) { return w.call(api::createCategory, me, {w.serverId}, R"({"name":"Jogos"})"); }, 200},
    {"categoryByAdmin", &World::admin, [](World& w, auto& me) { return w.call(api::createCategory, me, {w.serverId}, R"({"name":"Jogos"})"); }, 200},
    {"categoryByModerator", &World::mod, [](World& w, auto& me) { return w.call(api::createCategory, me, {w.serverId}, R"({"name":"Jogos"})"); }, 403},
    {"categoryByPlain", &World::plain, [](World& w, auto& me) { return w.call(api::createCategory, me, {w.serverId}, R"({"name":"Jogos"})"); }, 403},
    {"categoryByOutsider", &World::outsider, [](World& w, auto& me) { return w.call(api::createCategory, me, {w.serverId}, R"({"name":"Jogos"})"); }, 404},
    {"channelByPlain", &World::plain, [](World& w, auto& me) { return w.call(api::createChannel, me, {w.serverId}, R"({"kind":"text","name":"x"})"); }, 403},
    {"moveChannelByPlain", &World::plain, [](World& w, auto& me) { return w.call(api::moveChannel, me, {w.textId}, R"({"kind":"text","direction":"up"})"); }, 403},
    {"moveChannelByOutsider", &World::outsider, [](World& w, auto& me) { return w.call(api::moveChannel, me, {w.textId}, R"({"kind":"text","direction":"up"})"); }, 404},
    {"refileChannelByModerator", &World::mod, [](World& w, auto& me) { return w.call(api::setChannelCategory, me, {w.voiceId}, R"({"kind":"voice","categoryId":null})"); }, 403},
    // Server settings: MANAGE_SERVER
    {"renameByAdmin", &World::admin, [](World& w, auto& me) { return w.call(api::renameServer, me, {w.serverId}, R"({"name":"Novo"})"); }, 200},
    {"renameByModerator", &World::mod, [](World& w, auto& me) { return w.call(api::renameServer, me, {w.serverId}, R"({"name":"Novo"})"); }, 403},
    {"inviteByPlain", &World::plain, [](World& w, auto& me) { return w.call(api::regenerateInvite, me, {w.serverId}); }, 403},
    {"inviteByOwner", &World::owner, [](World& w, auto& me) { return w.call(api::regenerateInvite, me, {w.serverId}); }, 200},
    {"iconByChannelManager", &World::chan, [](World& w, auto& me) { return w.call(api::uploadServerIcon, me, {w.serverId}, "GIF89a...."); }, 403},
    // Bans: KICK_BAN
    {"bansByModerator", &World::mod, [](World& w, auto& me) { return w.call(api::listBans, me, {w.serverId}); }, 200},
    {"bansByChannelManager", &World::chan, [](World& w, auto& me) { return w.call(api::listBans, me, {w.serverId}); }, 403},
    {"unbanByPlain", &World::plain, [](World& w, auto& me) { return w.call(api::unban, me, {w.serverId, w.outsider.id}); }, 403},
    // Moderation: the permission and canActOn
    {"kickLowerByModerator", &World::mod, [](World& w, auto& me) { return kick(w, me, w.plain); }, 204},
    {"kickHigherByModerator", &World::mod, [](World& w, auto& me) { return kick(w, me, w.admin); }, 403},
    {"kickOwnerByAdmin", &World::admin, [](World& w, auto& me) { return kick(w, me, w.owner); }, 403},
    {"kickHimselfByModerator", &World::mod, [](World& w, auto& me) { return kick(w, me, w.mod); }, 403},
    {"kickByChannelManager", &World::chan, [](World& w, auto& me) { return kick(w, me, w.plain); }, 403},
    {"kickAdminByOwner", &World::owner, [](World& w, auto& me) { return kick(w, me, w.admin); }, 204},
    // Banning someone who already left: only with KICK_BAN, only a known user, and a kick needs a member
    {"banDepartedByModerator", &World::mod, [](World& w, auto& me) { return w.call(api::moderate, me, {w.serverId}, R"({"targetId":")" + w.outsider.id + R"(","action":"ban"})"); }, 204},
    {"banDepartedByPlain", &World::plain, [](World& w, auto& me) { return w.call(api::moderate, me, {w.serverId}, R"({"targetId":")" + w.outsider.id + R"(","action":"ban"})"); }, 403},
    {"banUnknownUserByModerator", &World::mod, [](World& w, auto& me) { return w.call(api::moderate, me, {w.serverId}, R"({"targetId":"ninguem","action":"ban"})"); }, 404},
    {"kickDepartedByModerator", &World::mod, [](World& w, auto& me) { return kick(w, me, w.outsider); }, 404},
    {"muteByPlain", &World::plain, [](World& w, auto& me) { return w.call(api::moderate, me, {w.serverId}, R"({"targetId":")" + w.chan.id + R"(","action":"mute"})"); }, 403},
    {"muteLowerByModerator", &World::mod, [](World& w, auto& me) { return w.call(api::moderate, me, {w.serverId}, R"({"targetId":")" + w.chan.id + R"(","action":"mute"})"); }, 204},
    // Roles: MANAGE_ROLES, below oneself, ADMIN only by ADMIN holders
    {"createRoleByModerator", &World::mod, [](World& w, auto& me) { return w.call(api::createRole, me, {w.serverId}, R"({"name":"Novo","permissions":4})"); }, 200},
    {"createRoleWithUnheldBitByModerator", &World::mod, [](World& w, auto& me) { return w.call(api::createRole, me, {w.serverId}, R"({"name":"Novo","permissions":16})"); }, 403},
    {"grantHeldBitByModerator", &World::mod, [](World& w, auto& me) { return w.call(api::updateRole, me, {w.chanRole}, R"({"permissions":5})"); }, 200},
    {"grantUnheldBitByModerator", &World::mod, [](World& w, auto& me) { return w.call(api::updateRole, me, {w.chanRole}, R"({"permissions":17})"); }, 403},
    {"keepUnheldBitWhileRenamingByModerator", &World::mod, [](World& w, auto& me) { return w.call(api::updateRole, me, {w.chanRole}, R"({"name":"Salas","permissions":1})"); }, 200},
    {"createAdminRoleByModerator", &World::mod, [](World& w, auto& me) { return w.call(api::createRole, me, {w.serverId}, R"({"name":"Novo","permissions":32})"); }, 403},
    {"createAdminRoleByAdmin", &World::admin, [](World& w, auto& me) { return w.call(api::createRole, me, {w.serverId}, R"({"name":"Novo","permissions":32})"); }, 200},
    {"createRoleByChannelManager", &World::chan, [](World& w, auto& me) { return w.call(api::createRole, me, {w.serverId}, R"({"name":"Novo"})"); }, 403},
    {"editLowerRoleByModerator", &World::mod, [](World& w, auto& me) { return w.call(api::updateRole, me, {w.chanRole}, R"({"name":"Canal"})"); }, 200},
    {"editOwnRoleByModerator", &World::mod, [](World& w, auto& me) { return w.call(api::updateRole, me, {w.modRole}, R"({"name":"Chefe"})"); }, 403},
    {"grantAdminBitByModerator", &World::mod, [](World& w, auto& me) { return w.call(api::updateRole, me, {w.chanRole}, R"({"permissions":33})"); }, 403},
    {"deleteHigherRoleByModerator", &World::mod, [](World& w, auto& me) { return w.call(api::deleteRole, me, {w.adminRole}); }, 403},
    {"moveRoleAboveHimselfByModerator", &World::mod, [](World& w, auto& me) { return w.call(api::moveRole, me, {w.chanRole}, R"({"direction":"up"})"); }, 403},
    {"moveRoleDownByModerator", &World::mod, [](World& w, auto& me) { return w.call(api::moveRole, me, {w.chanRole}, R"({"direction":"down"})"); }, 200},
    {"assignLowerRoleByModerator", &World::mod, [](World& w, auto& me) { return w.call(api::setMemberRoles, me, {w.serverId, w.plain.id}, "{\"roleIds\":[\"" + w.chanRole + "\"]}"); }, 200},
    {"assignOwnRankByModerator", &World::mod, [](World& w, auto& me) { return w.call(api::setMemberRoles, me, {w.serverId, w.plain.id}, "{\"roleIds\":[\"" + w.modRole + "\"]}"); }, 403},
    {"assignLowerRoleToHigherByModerator", &World::mod, [](World& w, auto& me) { return w.call(api::setMemberRoles, me, {w.serverId, w.admin.id}, "{\"roleIds\":[\"" + w.adminRole + "\",\"" + w.chanRole + "\"]}"); }, 403},
    {"assignLowerRoleToSelfByModerator", &World::mod, [](World& w, auto& me) { return w.call(api::setMemberRoles, me, {w.serverId, w.mod.id}, "{\"roleIds\":[\"" + w.modRole + "\",\"" + w.chanRole + "\"]}"); }, 200},
    {"stripHigherRoleByModerator", &World::mod, [](World& w, auto& me) { return w.call(api::setMemberRoles, me, {w.serverId, w.admin.id}, R"({"roleIds":[]})"); }, 403},
    {"assignByPlain", &World::plain, [](World& w, auto& me) { return w.call(api::setMemberRoles, me, {w.serverId, w.plain.id}, "{\"roleIds\":[\"" + w.chanRole + "\"]}"); }, 403},
    // Membership-only things
    {"questsByOutsider", &World::outsider, [](World& w, auto& me) { return w.call(api::listQuests, me, {w.serverId}); }, 404},
    {"questByPlain", &World::plain, [](World& w, auto& me) { return w.call(api::createQuest, me, {w.serverId}, R"({"title":"Boss"})"); }, 200},
    {"historyByOutsider", &World::outsider, [](World& w, auto& me) { return w.call(api::channelMessages, me, {w.textId}); }, 403},
    {"historyByPlain", &World::plain, [](World& w, auto& me) { return w.call(api::channelMessages, me, {w.textId}); }, 200},
    {"voiceTokenByOutsider", &World::outsider, [](World& w, auto& me) { return w.call(api::voiceToken, me, {w.voiceId}); }, 403},
    {"leaveByOwner", &World::owner, [](World& w, auto& me) { return w.call(api::leaveServer, me, {w.serverId}); }, 400},
    {"leaveByOutsider", &World::outsider, [](World& w, auto& me) { return w.call(api::leaveServer, me, {w.serverId}); }, 404},
};

class Access : public ::testing::TestWithParam<AccessCase> {};

TEST_P(Access, AnswersTheExpectedStatusAndChangesNothingWhenRefused) {
    World w;
    const auto& c = GetParam();
    const boost::json::value before = records::server(w.server(), w.chat.urls());
    const Reply r = c.act(w, w.*(c.actor));
    EXPECT_EQ(r.status, c.status) << r.body;
    if (r.status >= 400) {
        EXPECT_EQ(boost::json::value(records::server(w.server(), w.chat.urls())), before);
        EXPECT_TRUE(w.events.log.empty());
        EXPECT_TRUE(r.parsed().at("error").at("message").is_string());
    }
}

INSTANTIATE_TEST_SUITE_P(EndpointByRole, Access, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace velicor::testing
