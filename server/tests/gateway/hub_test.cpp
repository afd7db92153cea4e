#include "gateway/hub.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "gateway/fake_data.h"

namespace velicor::gateway {
namespace {
namespace json = boost::json;
using testing::FakeData;

class FakePeer final : public Peer {
public:
    void deliver(const Buffer& frame) override { frames.push_back(json::parse(*frame).as_object()); }
    void terminate(std::uint16_t code) override { closeCode = code; }

    // Frames of one type, taken out of the inbox.
    std::vector<json::object> take(std::string_view type) {
        std::vector<json::object> out, rest;
        for (auto& f : frames) (f.at("t").as_string() == type ? out : rest).push_back(std::move(f));
        frames = std::move(rest);
        return out;
    }
    json::object only(std::string_view type) {
        auto got = take(type);
        EXPECT_EQ(got.size(), 1u) << type;
        return got.empty() ? json::object{} : got.front().at("d").as_object();
    }
    bool saw(std::string_view type) const {
        for (const auto& f : frames) {
            if (f.at("t").as_string() == type) return true;
        }
        return false;
    }

    std::vector<json::object> frames;
    std::uint16_t closeCode = 0;
};

// alice and bob share "s1"; carol is alone in "s2" but is alice's friend and
// her partner in conversation "d1"; dave shares nothing with anyone.
class HubTest : public ::testing::Test {
protected:
    HubTest() : hub(data, options()) {
        for (auto name : {"alice", "bob", "carol", "dave"}) {
            data.names[name] = name;
            data.tokens[std::string("tok-") + name] = name;
        }
        data.servers["s1"] = {{"alice", "bob"}, {"t1"}, {"v1", "v2"}};
        data.servers["s2"] = {{"carol"}, {"t2"}, {"v3"}};
        data.befriend("alice", "carol");
        data.dms["d1"] = {{"alice", "carol"}, {}};
    }

    static Options options() {
        Options o;
        o.voiceGraceMs = 5'000;
        o.helloTimeoutMs = 10'000;
        o.idleTimeoutMs = 75'000;
        return o;
    }

    struct Client {
        FakePeer peer;
        Hub::ConnId id = 0;
    };

    // Opens a connection and signs it in; the "ready" stays in the inbox.
    Client& connect(const std::string& user) {
        auto& c = clients.emplace_back(std::make_unique<Client>());
        c->id = hub.open(c->peer, now);
        send(*c, R"({"t":"hello","d":{"token":"tok-)" + user + "\"}}");
        return *c;
    }
    void send(Client& c, const std::string& text) { hub.receive(c.id, text, now); }
    void send(Client& c, std::string_view type, const json::object& d) {
        send(c, json::serialize(json::object{{"t", type}, {"d", d}}));
    }
    void disconnect(Client& c) { hub.closed(c.id, now); }
    static void clear(std::initializer_list<Client*> cs) {
        for (auto* c : cs) c->peer.frames.clear();
    }

    FakeData data;
    Hub hub;
    Millis now = 1'000'000;
    std::vector<std::unique_ptr<Client>> clients;
};

TEST_F(HubTest, ReadyDescribesWhatTheUserCanSee) {
    auto& bob = connect("bob");
    auto& carol = connect("carol");
    send(bob, "voice:join", {{"roomId", "v1"}});
    send(carol, "voice:join", {{"roomId", "v3"}});
    auto& dave = connect("dave");  // online, but seen by nobody
    (void)dave;

    auto& alice = connect("alice");
    json::object ready = alice.peer.only("ready");
    EXPECT_EQ(ready.at("user").at("id"), "alice");
    EXPECT_EQ(ready.at("servers").as_array().size(), 1u);
    EXPECT_EQ(ready.at("presence"), (json::object{{"bob", "online"}, {"carol", "online"}}));
    ASSERT_EQ(ready.at("voiceStates").as_array().size(), 1u);  // carol's room is in a server alice is not in
    EXPECT_EQ(ready.at("voiceStates").at(0).at("userId"), "bob");
    EXPECT_EQ(ready.at("voiceStates").at(0).at("roomId"), "v1");
    EXPECT_EQ(ready.at("dms").as_array().size(), 1u);
    EXPECT_EQ(ready.at("friends").at("friends"), (json::array{"carol"}));
    EXPECT_EQ(ready.at("heartbeatIntervalMs"), 30'000);
}

TEST_F(HubTest, SignInRulesAndHeartbeats) {
    Client stranger;
    stranger.id = hub.open(stranger.peer, now);
    send(stranger, R"({"t":"ping","d":{"t":1}})");
    send(stranger, R"({"t":"voice:join","d":{"roomId":"v1"}})");
    EXPECT_TRUE(stranger.peer.frames.empty()) << "nothing counts before hello";

    send(stranger, R"({"t":"hello","d":{"token":"stolen"}})");
    EXPECT_EQ(stranger.peer.only("error").at("code"), "unauthorized");
    EXPECT_EQ(stranger.peer.closeCode, kClosePolicy);

    auto& alice = connect("alice");
    alice.peer.frames.clear();
    send(alice, R"({"t":"ping","d":{"t":1734300000123}})");
    send(alice, R"({"t":"ping","d":{"t":1734300000123.25}})");
    auto pongs = alice.peer.take("pong");
    ASSERT_EQ(pongs.size(), 2u);
    EXPECT_EQ(json::serialize(pongs[0].at("d")), R"({"t":1734300000123})");
    EXPECT_EQ(pongs[1].at("d").at("t").as_double(), 1734300000123.25);
    send(alice, R"({"t":"hello","d":{"token":"tok-bob"}})");
    EXPECT_FALSE(alice.peer.saw("ready")) << "a second hello does not switch users";
}

TEST_F(HubTest, SweepClosesSilentConnections) {
    Client late;
    late.id = hub.open(late.peer, now);
    auto& quiet = connect("alice");
    auto& chatty = connect("bob");

    now += 9'999;
    hub.sweep(now);
    EXPECT_EQ(late.peer.closeCode, 0);
    now += 1;
    hub.sweep(now);
    EXPECT_EQ(late.peer.closeCode, kClosePolicy);

    for (int i = 0; i < 8; ++i) {
        now += 10'000;
        send(chatty, R"({"t":"ping","d":{"t":0}})");
        hub.sweep(now);
    }
    EXPECT_EQ(quiet.peer.closeCode, kCloseGoingAway);
    EXPECT_EQ(chatty.peer.closeCode, 0);
}

TEST_F(HubTest, PresenceReachesServerMatesAndFriendsOnly) {
    auto& bob = connect("bob");
    auto& carol = connect("carol");
    auto& dave = connect("dave");
    clear({&bob, &carol, &dave});

    auto& alice = connect("alice");
    auto& aliceOverlay = connect("alice");  // a second window announces nothing new
    for (auto* c : {&bob, &carol}) {
        auto updates = c->peer.take("presence:update");
        ASSERT_EQ(updates.size(), 1u);
        EXPECT_EQ(updates[0].at("d"), (json::object{{"userId", "alice"}, {"status", "online"}}));
    }
    EXPECT_FALSE(dave.peer.saw("presence:update"));

    send(alice, "presence:set", {{"status", "dnd"}});
    EXPECT_EQ(bob.peer.only("presence:update").at("status"), "dnd");
    carol.peer.frames.clear();

    disconnect(alice);
    EXPECT_FALSE(bob.peer.saw("presence:update")) << "the overlay still holds her online";
    disconnect(aliceOverlay);
    EXPECT_EQ(bob.peer.only("presence:update").at("status"), "offline");
    EXPECT_EQ(carol.peer.only("presence:update").at("status"), "offline");
}

TEST_F(HubTest, InvisibleNeverLeaks) {
    auto& bob = connect("bob");
    auto& alice = connect("alice");
    send(alice, "presence:set", {{"status", "invisible"}});
    EXPECT_EQ(bob.peer.take("presence:update").back().at("d").at("status"), "offline");

    disconnect(alice);
    auto& again = connect("alice");  // the chosen status outlives the connection
    (void)again;
    auto& carol = connect("carol");
    EXPECT_EQ(carol.peer.only("ready").at("presence").as_object().count("alice"), 0u);
    send(again, "presence:set", {{"status", "invisible"}});
    EXPECT_FALSE(bob.peer.saw("presence:update"));
    for (const auto& f : bob.peer.frames) EXPECT_EQ(json::serialize(f).find("invisible"), std::string::npos);
}

TEST_F(HubTest, ServerMessagesReachMembersWithTheNonceOnlyForTheSender) {
    auto& alice = connect("alice");
    auto& aliceOverlay = connect("alice");
    auto& bob = connect("bob");
    auto& carol = connect("carol");
    clear({&alice, &aliceOverlay, &bob, &carol});

    send(alice, "message:send", {{"channelId", "t1"}, {"content", "  bom dia  "}, {"nonce", "n1"}});
    ASSERT_EQ(data.stored, (std::vector<std::string>{"bom dia"}));
    for (auto* own : {&alice, &aliceOverlay}) {
        auto d = own->peer.only("message:new");
        EXPECT_EQ(d.at("nonce"), "n1");
        EXPECT_EQ(d.at("message").at("content"), "bom dia");
    }
    EXPECT_FALSE(bob.peer.only("message:new").contains("nonce"));
    EXPECT_FALSE(carol.peer.saw("message:new"));

    send(carol, "message:send", {{"channelId", "t1"}, {"content", "intrusa"}, {"nonce", "n2"}});
    auto refusal = carol.peer.only("error");
    EXPECT_EQ(refusal.at("code"), "forbidden");
    EXPECT_EQ(refusal.at("nonce"), "n2");
    EXPECT_FALSE(bob.peer.saw("message:new"));
    EXPECT_EQ(data.stored.size(), 1u);
}

TEST_F(HubTest, DirectMessagesUpdateEachSidesConversation) {
    auto& alice = connect("alice");
    auto& carol = connect("carol");
    auto& bob = connect("bob");
    clear({&alice, &carol, &bob});

    send(alice, "message:send", {{"channelId", "d1"}, {"content", "oi"}, {"nonce", "n1"}});
    EXPECT_EQ(alice.peer.only("message:new").at("nonce"), "n1");
    EXPECT_FALSE(carol.peer.only("message:new").contains("nonce"));
    EXPECT_EQ(alice.peer.only("dm:channel").at("channel").at("unread"), 0);
    EXPECT_EQ(carol.peer.only("dm:channel").at("channel").at("unread"), 1);
    EXPECT_TRUE(bob.peer.frames.empty());

    send(carol, "channel:read", {{"channelId", "d1"}});
    EXPECT_EQ(carol.peer.only("dm:channel").at("channel").at("unread"), 0);
    EXPECT_EQ(data.dms["d1"].unread["carol"], 0);
    send(bob, "channel:read", {{"channelId", "d1"}});
    EXPECT_FALSE(bob.peer.saw("dm:channel")) << "not his conversation";
}

TEST_F(HubTest, RateLimitsRefuseThenCutOffFloods) {
    auto& alice = connect("alice");
    alice.peer.frames.clear();
    for (int i = 0; i < 12; ++i) {
        send(alice, "message:send", {{"channelId", "t1"}, {"content", "spam"}, {"nonce", "n" + std::to_string(i)}});
    }
    EXPECT_EQ(data.stored.size(), 10u);
    auto errors = alice.peer.take("error");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].at("d").at("code"), "rate_limited");
    EXPECT_EQ(errors[1].at("d").at("nonce"), "n11");

    now += 2'000;  // the bucket refills
    send(alice, "message:send", {{"channelId", "t1"}, {"content", "de novo"}, {"nonce", "x"}});
    EXPECT_EQ(data.stored.back(), "de novo");

    for (int i = 0; i < 400 && alice.peer.closeCode == 0; ++i) send(alice, R"({"t":"ping","d":{"t":1}})");
    EXPECT_EQ(alice.peer.closeCode, kClosePolicy);
}

TEST_F(HubTest, BadFramesAfterSignInAreAnsweredNotFatal) {
    auto& alice = connect("alice");
    alice.peer.frames.clear();
    for (const char* text : {"not json", R"({"t":"nope","d":{}})", R"({"t":"voice:state","d":{"muted":1}})", "[]"}) {
        send(alice, text);
    }
    EXPECT_EQ(alice.peer.take("error").size(), 4u);
    EXPECT_EQ(alice.peer.closeCode, 0);
    send(alice, std::string(20'000, 'x'));
    EXPECT_EQ(alice.peer.closeCode, kCloseTooBig);
}

TEST_F(HubTest, VoiceSeatsAreAnnouncedToTheRoomsServer) {
    auto& alice = connect("alice");
    auto& bob = connect("bob");
    auto& carol = connect("carol");
    clear({&alice, &bob, &carol});

    send(alice, "voice:join", {{"roomId", "v3"}});  // carol's server
    EXPECT_EQ(alice.peer.only("error").at("code"), "forbidden");
    EXPECT_FALSE(hub.seatOf("alice"));

    send(alice, "voice:join", {{"roomId", "v1"}});
    send(alice, "voice:state", {{"muted", true}, {"deafened", false}, {"sharing", true}});
    auto states = bob.peer.take("voice:state");
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].at("d"), (json::object{{"userId", "alice"}, {"roomId", "v1"}, {"muted", false},
                                               {"deafened", false}, {"sharing", false}}));
    EXPECT_EQ(states[1].at("d").at("muted"), true);
    EXPECT_EQ(states[1].at("d").at("sharing"), true);
    EXPECT_FALSE(carol.peer.saw("voice:state"));

    send(alice, "voice:join", {{"roomId", "v1"}});  // re-announced after a reconnection: no news
    EXPECT_FALSE(bob.peer.saw("voice:state"));

    send(alice, R"({"t":"voice:leave"})");
    EXPECT_TRUE(bob.peer.only("voice:state").at("roomId").is_null());
    EXPECT_FALSE(hub.seatOf("alice"));
}

TEST_F(HubTest, MovingToAnotherServersRoomEmptiesTheOldSeat) {
    data.servers["s2"].members.push_back("alice");
    auto& alice = connect("alice");
    auto& bob = connect("bob");
    auto& carol = connect("carol");
    send(alice, "voice:join", {{"roomId", "v1"}});
    clear({&bob, &carol});

    send(alice, "voice:join", {{"roomId", "v3"}});
    EXPECT_TRUE(bob.peer.only("voice:state").at("roomId").is_null());
    EXPECT_EQ(carol.peer.only("voice:state").at("roomId"), "v3");
}

TEST_F(HubTest, VoiceSeatOutlivesAShortDisconnect) {
    auto& alice = connect("alice");
    auto& bob = connect("bob");
    send(alice, "voice:join", {{"roomId", "v1"}});
    bob.peer.frames.clear();

    disconnect(alice);
    now += 4'000;
    hub.sweep(now);
    auto& back = connect("alice");  // the window reconnected in time
    EXPECT_EQ(back.peer.only("ready").at("voiceStates").at(0).at("userId"), "alice");
    now += 10'000;
    hub.sweep(now);
    EXPECT_TRUE(hub.seatOf("alice"));
    EXPECT_FALSE(bob.peer.saw("voice:state"));

    disconnect(back);
    now += 4'999;
    hub.sweep(now);
    EXPECT_TRUE(hub.seatOf("alice"));
    now += 1;
    hub.sweep(now);
    EXPECT_FALSE(hub.seatOf("alice"));
    EXPECT_TRUE(bob.peer.only("voice:state").at("roomId").is_null());
}

TEST_F(HubTest, RemovedMemberLosesSeatAndServerEvents) {
    auto& alice = connect("alice");
    auto& bob = connect("bob");
    send(bob, "voice:join", {{"roomId", "v2"}});
    clear({&alice, &bob});

    // The REST side commits the removal first, then tells the gateway.
    data.servers["s1"].members = {"alice"};
    hub.moderation("s1", "bob", "ban", std::nullopt, "alice");
    hub.memberRemoved("s1", "bob");
    auto mod = bob.peer.only("moderation");
    EXPECT_EQ(mod, (json::object{{"serverId", "s1"}, {"action", "kick"}, {"byName", "alice"}}));
    EXPECT_TRUE(alice.peer.only("voice:state").at("roomId").is_null());
    EXPECT_TRUE(bob.peer.only("voice:state").at("roomId").is_null());

    hub.serverUpdated("s1");
    hub.questsChanged("s1");
    send(alice, "message:send", {{"channelId", "t1"}, {"content", "tchau"}, {"nonce", "n"}});
    EXPECT_TRUE(bob.peer.frames.empty());
    EXPECT_TRUE(alice.peer.saw("server:updated"));
    EXPECT_TRUE(alice.peer.saw("quests:update"));
}

TEST_F(HubTest, ModerationGoesToTheTargetOnly) {
    auto& alice = connect("alice");
    auto& bob = connect("bob");
    send(bob, "voice:join", {{"roomId", "v1"}});
    clear({&alice, &bob});

    struct Case {
        const char* action;
        std::optional<std::string> roomId;
        std::optional<json::object> expected;
    };
    for (const auto& c : std::vector<Case>{
             {"move", "v2", json::object{{"serverId", "s1"}, {"action", "move"}, {"roomId", "v2"}, {"byName", "A"}}},
             {"mute", "v2", json::object{{"serverId", "s1"}, {"action", "mute"}, {"byName", "A"}}},
             {"unmute", std::nullopt, json::object{{"serverId", "s1"}, {"action", "unmute"}, {"byName", "A"}}},
             {"promote", std::nullopt, std::nullopt},
             {"demote", std::nullopt, std::nullopt},
             {"kick", std::nullopt, json::object{{"serverId", "s1"}, {"action", "kick"}, {"byName", "A"}}},
         }) {
        hub.moderation("s1", "bob", c.action, c.roomId, "A");
        auto got = bob.peer.take("moderation");
        if (c.expected) {
            ASSERT_EQ(got.size(), 1u) << c.action;
            EXPECT_EQ(got[0].at("d"), *c.expected) << c.action;
        } else {
            EXPECT_TRUE(got.empty()) << c.action;
        }
    }
    EXPECT_FALSE(alice.peer.saw("moderation"));
    EXPECT_TRUE(hub.seatOf("bob"));

    hub.moderation("s1", "bob", "disconnect", std::nullopt, "A");
    EXPECT_EQ(bob.peer.only("moderation").at("action"), "disconnect");
    EXPECT_FALSE(hub.seatOf("bob"));
    EXPECT_TRUE(alice.peer.only("voice:state").at("roomId").is_null());
}

TEST_F(HubTest, StreamViewersAreToldToTheSharer) {
    auto& alice = connect("alice");
    auto& bob = connect("bob");
    send(alice, "voice:join", {{"roomId", "v1"}});
    clear({&alice, &bob});

    send(bob, "stream:watch", {{"sharerId", "alice"}, {"watching", true}});
    EXPECT_FALSE(alice.peer.saw("stream:viewer")) << "bob is not in her room";

    send(bob, "voice:join", {{"roomId", "v1"}});
    send(bob, "stream:watch", {{"sharerId", "alice"}, {"watching", true}});
    EXPECT_EQ(alice.peer.only("stream:viewer"),
              (json::object{{"viewerId", "bob"}, {"viewerName", "bob"}, {"sharerId", "alice"}, {"watching", true}}));

    send(bob, R"({"t":"voice:leave"})");
    send(bob, "stream:watch", {{"sharerId", "alice"}, {"watching", false}});
    EXPECT_EQ(alice.peer.only("stream:viewer").at("watching"), false);
    EXPECT_FALSE(bob.peer.saw("stream:viewer"));
}

TEST_F(HubTest, RestEventsReachTheirAudience) {
    auto& alice = connect("alice");
    auto& bob = connect("bob");
    auto& carol = connect("carol");
    send(bob, "voice:join", {{"roomId", "v1"}});
    clear({&alice, &bob, &carol});

    hub.serverCreated("s1", "alice");
    EXPECT_EQ(alice.peer.only("server:created").at("server").at("id"), "s1");
    EXPECT_FALSE(bob.peer.saw("server:created"));

    hub.questsChanged("s1");
    EXPECT_EQ(bob.peer.only("quests:update").at("serverId"), "s1");
    EXPECT_EQ(alice.peer.only("quests:update").at("quests").as_array().size(), 1u);
    EXPECT_FALSE(carol.peer.saw("quests:update"));

    data.friendships.clear();
    hub.friendsChanged("alice", "carol");
    EXPECT_TRUE(alice.peer.only("friends:update").at("friends").as_array().empty());
    EXPECT_TRUE(carol.peer.only("friends:update").at("friends").as_array().empty());
    EXPECT_FALSE(bob.peer.saw("friends:update"));

    // Carol joins s1: everyone there learns of her, and she learns who is there.
    data.servers["s1"].members.push_back("carol");
    hub.memberJoined("s1", "carol");
    EXPECT_EQ(bob.peer.only("server:member_joined").at("member").at("id"), "carol");
    EXPECT_EQ(bob.peer.only("presence:update").at("userId"), "carol");
    auto seen = carol.peer.take("presence:update");
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(carol.peer.only("voice:state").at("userId"), "bob");

    data.dms["d1"].unread["carol"] = 3;
    hub.dmChannelChanged("d1");
    EXPECT_EQ(carol.peer.only("dm:channel").at("channel").at("unread"), 3);
    EXPECT_EQ(alice.peer.only("dm:channel").at("channel").at("unread"), 0);
}

}  // namespace
}  // namespace velicor::gateway
