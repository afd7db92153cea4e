// A server's life through the handlers: creation, invites, structure, moderation.
#include "api/world.h"

namespace velicor::testing {
namespace {

std::vector<std::string> names(const boost::json::value& list) {
    std::vector<std::string> out;
    for (const auto& v : list.as_array()) out.emplace_back(v.at("name").as_string());
    return out;
}

TEST(ServerLife, CreationGivesOwnerTextChannelVoiceRoomAndInvite) {
    World w;
    const Reply r = w.call(api::createServer, w.plain, {}, R"({"name":"   Turma do Zé  "})");
    ASSERT_EQ(r.status, 200) << r.body;
    const auto s = r.parsed();
    EXPECT_EQ(s.at("name"), "Turma do Zé");
    EXPECT_EQ(str(s.at("ownerId")), w.plain.id);
    EXPECT_EQ(s.at("textChannels").as_array().size(), 1u);
    EXPECT_EQ(s.at("voiceRooms").as_array().size(), 1u);
    EXPECT_EQ(str(s.at("members").as_array().at(0).at("id")), w.plain.id);
    const std::string code(s.at("inviteCode").as_string());
    EXPECT_EQ(code.size(), 10u);
    EXPECT_EQ(code.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789"), std::string::npos);
    EXPECT_EQ(w.events.log, std::vector<std::string>{"serverCreated " + std::string(s.at("id").as_string()) + " " + w.plain.id});
}

TEST(ServerLife, JoinLeaveBanAndUnban) {
    World w;
    auto join = [&](const UserRow& who, const std::string& code) {
        return w.call(api::joinServer, who, {}, R"({"inviteCode":"  )" + code + R"(  "})");
    };
    EXPECT_EQ(code(join(w.outsider, "nope")), "invalid_invite");
    EXPECT_EQ(join(w.outsider, "nope").status, 404);

    ASSERT_EQ(join(w.outsider, "ABCDEFGHIJ").status, 200);  // codes are lower-case; typed case does not matter
    EXPECT_TRUE(w.store.isMember(w.serverId, w.outsider.id));
    EXPECT_EQ(join(w.outsider, "abcdefghij").status, 200);  // joining twice changes nothing
    EXPECT_EQ(w.store.memberIds(w.serverId).size(), 6u);

    EXPECT_EQ(w.call(api::leaveServer, w.outsider, {w.serverId}).status, 204);
    EXPECT_FALSE(w.store.isMember(w.serverId, w.outsider.id));
    const Reply owner = w.call(api::leaveServer, w.owner, {w.serverId});
    EXPECT_EQ(code(owner), "owner_cannot_leave");

    w.events.log.clear();
    const Reply ban = w.call(api::moderate, w.mod, {w.serverId}, R"({"targetId":")" + w.plain.id + R"(","action":"ban"})");
    ASSERT_EQ(ban.status, 204) << ban.body;
    EXPECT_EQ(w.events.log, (std::vector<std::string>{"moderation " + w.serverId + " " + w.plain.id + " kick",
                                                      "memberRemoved " + w.serverId + " " + w.plain.id,
                                                      "serverUpdated " + w.serverId}));
    EXPECT_FALSE(w.store.isMember(w.serverId, w.plain.id));
    EXPECT_EQ(code(join(w.plain, "abcdefghij")), "banned");
    const auto bans = w.call(api::listBans, w.mod, {w.serverId}).parsed();
    ASSERT_EQ(bans.at("bans").as_array().size(), 1u);
    EXPECT_EQ(str(bans.at("bans").at(0).at("user").at("id")), w.plain.id);

    EXPECT_EQ(w.call(api::unban, w.mod, {w.serverId, w.plain.id}).status, 204);
    EXPECT_EQ(w.call(api::unban, w.mod, {w.serverId, w.plain.id}).status, 404);
    EXPECT_EQ(join(w.plain, "abcdefghij").status, 200);
}

TEST(ServerLife, AUserWhoLeftCanBeBannedAndTheInviteNoLongerLetsHimIn) {
    World w;
    auto join = [&](const UserRow& who) { return w.call(api::joinServer, who, {}, R"({"inviteCode":"abcdefghij"})"); };
    ASSERT_EQ(join(w.outsider).status, 200);
    ASSERT_EQ(w.call(api::leaveServer, w.outsider, {w.serverId}).status, 204);
    w.events.log.clear();

    const Reply ban = w.call(api::moderate, w.mod, {w.serverId}, R"({"targetId":")" + w.outsider.id + R"(","action":"ban"})");
    ASSERT_EQ(ban.status, 204) << ban.body;
    EXPECT_TRUE(w.events.log.empty());  // nobody to take out of the server
    EXPECT_EQ(code(join(w.outsider)), "banned");
    EXPECT_FALSE(w.store.isMember(w.serverId, w.outsider.id));
    const auto bans = w.call(api::listBans, w.mod, {w.serverId}).parsed();
    ASSERT_EQ(bans.at("bans").as_array().size(), 1u);
    EXPECT_EQ(str(bans.at("bans").at(0).at("user").at("id")), w.outsider.id);

    // Banning again keeps one entry; unbanning opens the door again.
    EXPECT_EQ(w.call(api::moderate, w.mod, {w.serverId}, R"({"targetId":")" + w.outsider.id + R"(","action":"ban"})").status, 204);
    EXPECT_EQ(w.call(api::listBans, w.mod, {w.serverId}).parsed().at("bans").as_array().size(), 1u);
    EXPECT_EQ(w.call(api::unban, w.mod, {w.serverId, w.outsider.id}).status, 204);
    EXPECT_EQ(join(w.outsider).status, 200);
}

TEST(ServerLife, RegeneratedInviteReplacesTheOldOne) {
    World w;
    const auto s = w.call(api::regenerateInvite, w.owner, {w.serverId}).parsed();
    EXPECT_NE(s.at("inviteCode"), "abcdefghij");
    EXPECT_EQ(code(w.call(api::joinServer, w.outsider, {}, R"({"inviteCode":"abcdefghij"})")), "invalid_invite");
}

TEST(ServerLife, ChannelsMoveWithinTheirCategoryAndSurviveCategoryDeletion) {
    World w;
    auto s = w.call(api::createCategory, w.owner, {w.serverId}, R"({"name":"Jogos"})").parsed();
    const std::string cat(s.at("categories").at(0).at("id").as_string());
    for (const char* n : {"a", "b", "c"})
        w.call(api::createChannel, w.owner, {w.serverId},
               std::string(R"({"kind":"text","name":")") + n + R"(","categoryId":")" + cat + R"("})");
    s = w.server().textChannels.empty() ? boost::json::value() : boost::json::value(records::server(w.server(), w.chat.urls()));
    EXPECT_EQ(names(s.at("textChannels")), (std::vector<std::string>{"geral", "a", "b", "c"}));

    const std::string c = w.server().textChannels.at(3).id;
    s = w.call(api::moveChannel, w.owner, {c}, R"({"kind":"text","direction":"up"})").parsed();
    EXPECT_EQ(names(s.at("textChannels")), (std::vector<std::string>{"geral", "a", "c", "b"}));
    // "a" is first inside its category: moving it up changes nothing (it does not jump over "geral").
    const std::string a = w.server().textChannels.at(1).id;
    s = w.call(api::moveChannel, w.owner, {a}, R"({"kind":"text","direction":"up"})").parsed();
    EXPECT_EQ(names(s.at("textChannels")), (std::vector<std::string>{"geral", "a", "c", "b"}));
    // Wrong kind for the id: not found, nothing moves.
    EXPECT_EQ(w.call(api::moveChannel, w.owner, {a}, R"({"kind":"voice","direction":"down"})").status, 404);

    s = w.call(api::deleteCategory, w.owner, {cat}).parsed();
    EXPECT_TRUE(s.at("categories").as_array().empty());
    EXPECT_EQ(s.at("textChannels").as_array().size(), 4u);
    for (const auto& ch : s.at("textChannels").as_array()) EXPECT_TRUE(ch.at("categoryId").is_null());
}

TEST(ServerLife, ChannelRefilingChecksTheCategoryBelongsToTheServer) {
    World w;
    const std::string otherServer = w.store.createServer(w.outsider.id, "Outro", "zzzzzzzzzz", 1);
    const std::string foreignCat = w.store.addCategory(otherServer, "Alheia");
    const Reply r = w.call(api::setChannelCategory, w.owner, {w.textId}, R"({"kind":"text","categoryId":")" + foreignCat + R"("})");
    EXPECT_EQ(r.status, 400);
    EXPECT_FALSE(w.store.channel(w.textId)->categoryId);
    // The key is required: an absent categoryId is not read as null.
    EXPECT_EQ(w.call(api::setChannelCategory, w.owner, {w.textId}, R"({"kind":"text"})").status, 400);
}

TEST(ServerLife, RolesMoveAndMemberRolesAreReplacedAsAWhole) {
    World w;
    auto s = w.call(api::moveRole, w.owner, {w.chanRole}, R"({"direction":"up"})").parsed();
    std::vector<std::string> order;
    auto roles = w.server().roles;
    for (const auto& r : roles) order.push_back(r.name);
    EXPECT_EQ(order, (std::vector<std::string>{"Admin", "Canais", "Mod"}));

    const Reply r = w.call(api::setMemberRoles, w.owner, {w.serverId, w.plain.id},
                           "{\"roleIds\":[\"" + w.chanRole + "\",\"" + w.modRole + "\"]}");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(w.server().member(w.plain.id)->roleIds.size(), 2u);
    // One unknown id spoils the whole request.
    EXPECT_EQ(w.call(api::setMemberRoles, w.owner, {w.serverId, w.plain.id}, R"({"roleIds":["ghost"]})").status, 400);
    EXPECT_EQ(w.server().member(w.plain.id)->roleIds.size(), 2u);

    EXPECT_EQ(w.call(api::deleteRole, w.owner, {w.modRole}).status, 200);
    EXPECT_EQ(w.server().member(w.plain.id)->roleIds, std::vector<std::string>{w.chanRole});
}

TEST(ServerLife, ServerMuteIsStoredAndToldToTheTarget) {
    World w;
    ASSERT_EQ(w.call(api::moderate, w.owner, {w.serverId}, R"({"targetId":")" + w.plain.id + R"(","action":"mute"})").status, 204);
    EXPECT_TRUE(w.server().member(w.plain.id)->voiceMuted);
    EXPECT_EQ(w.events.log.back(), "moderation " + w.serverId + " " + w.plain.id + " mute");
    w.call(api::moderate, w.owner, {w.serverId}, R"({"targetId":")" + w.plain.id + R"(","action":"unmute"})");
    EXPECT_FALSE(w.server().member(w.plain.id)->voiceMuted);
}

TEST(ServerLife, MoveNeedsAVoiceRoomOfThisServer) {
    World w;
    auto move = [&](const std::string& room) {
        return w.call(api::moderate, w.owner, {w.serverId},
                      R"({"targetId":")" + w.plain.id + R"(","action":"move","roomId":")" + room + R"("})");
    };
    EXPECT_EQ(move(w.textId).status, 400);
    EXPECT_EQ(move("elsewhere").status, 400);
    EXPECT_EQ(move(w.voiceId).status, 204);
    EXPECT_EQ(w.events.log.back(), "moderation " + w.serverId + " " + w.plain.id + " move");
}

TEST(ServerLife, ServerOrderIsTheUsersOwn) {
    World w;
    const std::string second = w.store.createServer(w.plain.id, "Dois", "yyyyyyyyyy", 1);
    const std::string third = w.store.createServer(w.plain.id, "Tres", "xxxxxxxxxx", 1);
    EXPECT_EQ(w.call(api::setServerOrder, w.plain, {}, "{\"serverIds\":[\"" + third + "\",\"unknown\",\"" + w.serverId + "\"]}").status, 204);
    std::vector<std::string> order;
    for (const auto& s : w.store.serversOfUser(w.plain.id)) order.push_back(s.id);
    EXPECT_EQ(order, (std::vector<std::string>{third, w.serverId, second}));
    // Someone else's order is untouched.
    EXPECT_EQ(w.store.serversOfUser(w.owner.id).at(0).id, w.serverId);
}

TEST(Voice, TokenIsASignedJwtForTheRoomAndUser) {
    World w;
    w.config.livekitKey = "devkey";
    w.config.livekitSecret = "secret";
    w.config.livekitUrl = "ws://lk:7880";
    const Reply r = w.call(api::voiceToken, w.plain, {w.voiceId});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.parsed().at("livekitUrl"), "ws://lk:7880");
    const std::string token(r.parsed().at("token").as_string());
    EXPECT_EQ(std::count(token.begin(), token.end(), '.'), 2);
    EXPECT_EQ(w.call(api::voiceToken, w.plain, {w.textId}).status, 404);
    w.config.livekitSecret.clear();
    EXPECT_EQ(code(w.call(api::voiceToken, w.plain, {w.voiceId})), "voice_unavailable");
}

}  // namespace
}  // namespace velicor::testing
