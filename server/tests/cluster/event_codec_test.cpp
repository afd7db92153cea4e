#include "cluster/event_codec.h"

#include <gtest/gtest.h>

namespace velicor::cluster {
namespace {
using gateway::Presence;
using gateway::VoiceSeat;

VoiceSeat seat(std::string room, bool sharing = false) {
    VoiceSeat s{std::move(room), "s1", true, false, sharing};
    s.remote = true;
    return s;
}

bool sameSeat(const VoiceSeat& a, const VoiceSeat& b) {
    return a.roomId == b.roomId && a.serverId == b.serverId && a.muted == b.muted && a.deafened == b.deafened &&
           a.sharing == b.sharing && a.remote == b.remote;
}

// Each body survives the trip and comes back as what was sent.
TEST(EventCodec, EveryKindOfEventRoundTrips) {
    PostedMessage posted{{{"id", "m1"}, {"channelId", "c1"}, {"content", "olá, 😀"}}, std::string("s1"), std::nullopt, 41,
                         40};
    NodeState state;
    state.presence = {{"ana", Presence::Online}, {"bia", Presence::Dnd}};
    state.seats = {{"ana", seat("v1", true)}};
    const std::vector<std::pair<const char*, EventBody>> cases = {
        {"rest call", EventCall{"memberJoined", {"s1", "ana"}, std::nullopt}},
        {"moderation with a room", EventCall{"moderation", {"s1", "bia", "move", "Ana"}, std::string("v2")}},
        {"message", MessageEvent{"c1", 41, 40, posted}},
        {"presence", PresenceEvent{"ana", Presence::Dnd}},
        {"seat taken", SeatEvent{"ana", seat("v1")}},
        {"seat gone", SeatEvent{"ana", std::nullopt}},
        {"frame for a user", UserFrameEvent{"ana", "stream:viewer", {{"viewerId", "bia"}, {"watching", true}}}},
        {"conversation read", DmReadEvent{"d1", "ana"}},
        {"beat", state},
        {"empty beat", NodeState{}},
    };
    for (const auto& [name, body] : cases) {
        SCOPED_TRACE(name);
        auto back = decode(encode(Envelope{"node-1", 7, body}));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->node, "node-1");
        EXPECT_EQ(back->number, 7u);
        ASSERT_EQ(back->body.index(), body.index());
        if (auto* c = std::get_if<EventCall>(&back->body)) {
            const auto& sent = std::get<EventCall>(body);
            EXPECT_EQ(c->method, sent.method);
            EXPECT_EQ(c->args, sent.args);
            EXPECT_EQ(c->room, sent.room);
        } else if (auto* m = std::get_if<MessageEvent>(&back->body)) {
            EXPECT_EQ(m->channelId, "c1");
            EXPECT_EQ(m->seq, 41);
            EXPECT_EQ(m->prev, 40);
            EXPECT_EQ(m->posted.message, posted.message);
            EXPECT_EQ(m->posted.serverId, posted.serverId);
            EXPECT_FALSE(m->posted.dmId);
        } else if (auto* p = std::get_if<PresenceEvent>(&back->body)) {
            EXPECT_EQ(p->userId, "ana");
            EXPECT_EQ(p->status, Presence::Dnd);
        } else if (auto* s = std::get_if<SeatEvent>(&back->body)) {
            const auto& sent = std::get<SeatEvent>(body);
            ASSERT_EQ(s->seat.has_value(), sent.seat.has_value());
            if (s->seat) {
                EXPECT_TRUE(sameSeat(*s->seat, *sent.seat));
            }
        } else if (auto* f = std::get_if<UserFrameEvent>(&back->body)) {
            EXPECT_EQ(f->type, "stream:viewer");
            EXPECT_EQ(f->payload, std::get<UserFrameEvent>(body).payload);
        } else if (auto* d = std::get_if<DmReadEvent>(&back->body)) {
            EXPECT_EQ(d->dmId, "d1");
            EXPECT_EQ(d->userId, "ana");
        } else if (auto* n = std::get_if<NodeState>(&back->body)) {
            const auto& sent = std::get<NodeState>(body);
            EXPECT_EQ(n->presence, sent.presence);
            ASSERT_EQ(n->seats.size(), sent.seats.size());
            for (const auto& [user, st] : sent.seats) EXPECT_TRUE(sameSeat(n->seats.at(user), st));
        }
    }
}

// Seats read from the bus are always another instance's, whatever the sender's own flag said.
TEST(EventCodec, SeatsFromTheBusAreMarkedRemote) {
    VoiceSeat mine{"v1", "s1", false, false, false};
    auto back = decode(encode(Envelope{"n", 1, SeatEvent{"ana", mine}}));
    ASSERT_TRUE(back);
    EXPECT_TRUE(std::get<SeatEvent>(back->body).seat->remote);
    auto state = decodeState(encodeState(NodeState{{}, {{"ana", mine}}}));
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->seats.at("ana").remote);
}

// Anything broken is skipped whole: no half-read event reaches a hub.
TEST(EventCodec, MalformedPublicationsAreRefused) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"not json", "{nope"},
        {"not an object", "[1,2]"},
        {"no sender", R"({"n":1,"k":"presence","u":"a","s":"online"})"},
        {"empty sender", R"({"node":"","n":1,"k":"presence","u":"a","s":"online"})"},
        {"negative number", R"({"node":"x","n":-1,"k":"presence","u":"a","s":"online"})"},
        {"unknown kind", R"({"node":"x","n":1,"k":"teleport"})"},
        {"unknown presence", R"({"node":"x","n":1,"k":"presence","u":"a","s":"away"})"},
        {"seat without flags", R"({"node":"x","n":1,"k":"seat","u":"a","seat":{"roomId":"v","serverId":"s"}})"},
        {"seat missing", R"({"node":"x","n":1,"k":"seat","u":"a"})"},
        {"message without seq", R"({"node":"x","n":1,"k":"msg","c":"c","prev":0,"message":{}})"},
        {"message text not object", R"({"node":"x","n":1,"k":"msg","c":"c","seq":1,"prev":0,"message":"hi"})"},
        {"call with a number argument", R"({"node":"x","n":1,"k":"ev","m":"serverUpdated","a":[1]})"},
        {"frame without payload", R"({"node":"x","n":1,"k":"frame","u":"a","t":"stream:viewer"})"},
        {"beat with a bad seat", R"({"node":"x","n":1,"k":"hb","p":{},"s":{"a":{"roomId":1}}})"},
        {"beat with a bad status", R"({"node":"x","n":1,"k":"hb","p":{"a":"busy"},"s":{}})"},
    };
    for (const auto& [name, text] : cases) EXPECT_FALSE(decode(text)) << name;
    EXPECT_FALSE(decodeState("{\"p\":{}}"));
}

}  // namespace
}  // namespace velicor::cluster
