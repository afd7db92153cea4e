// One instance's Cluster and hub, with the other instances played by the test:
// it hands over their publications and reads what this one publishes.
#include "cluster/cluster.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <chrono>

#include "gateway/fake_data.h"

namespace velicor::cluster {
namespace {
namespace json = boost::json;
using gateway::Presence;
using gateway::VoiceSeat;

class FakeBus final : public Bus {
public:
    std::vector<Envelope> published;
    std::map<std::string, std::string> kept;
    std::vector<std::pair<std::string, std::string>> states;  // what loadStates finds

    bool listening = false;

    void start(Receive) override { listening = true; }
    void stop() override {}
    void publish(std::string payload) override {
        auto e = decode(payload);
        ASSERT_TRUE(e);
        published.push_back(std::move(*e));
    }
    void keepState(const std::string& node, std::string state, std::int64_t) override { kept[node] = std::move(state); }
    std::vector<std::pair<std::string, std::string>> loadStates() override { return states; }

    template <class T>
    std::vector<T> sent() {
        std::vector<T> out;
        for (const auto& e : published)
            if (auto* b = std::get_if<T>(&e.body)) out.push_back(*b);
        return out;
    }
};

// The frame's JSON text, whichever way the hub keeps an encoded frame.
template <class B>
std::string_view textOf(const B& frame) {
    if constexpr (requires { frame->text(); }) {
        return frame->text();
    } else {
        return *frame;
    }
}

class FakePeer final : public gateway::Peer {
public:
    void deliver(const gateway::Buffer& frame) override { frames.push_back(json::parse(textOf(frame)).as_object()); }
    void terminate(std::uint16_t) override {}
    std::vector<json::object> take(std::string_view type) {
        std::vector<json::object> out, rest;
        for (auto& f : frames) (f.at("t").as_string() == type ? out : rest).push_back(std::move(f));
        frames = std::move(rest);
        return out;
    }
    std::vector<json::object> frames;
};

std::string envelope(const std::string& node, EventBody body) { return encode(Envelope{node, 1, std::move(body)}); }

VoiceSeat seat(const std::string& room) { return VoiceSeat{room, "s1", false, false, false}; }

// alice and bob share "s1"; bob is connected here, alice comes and goes through other instances.
class ClusterTest : public ::testing::Test {
protected:
    ClusterTest() : hub(data, gateway::Options{}), cluster(bus, hub, io.get_executor(), {5'000, 250}, "here") {
        for (auto name : {"alice", "bob"}) {
            data.names[name] = name;
            data.tokens[std::string("tok-") + name] = name;
        }
        data.servers["s1"] = {{"alice", "bob"}, {"t1"}, {"v1", "v2"}};
    }

    void connect(FakePeer& peer, const char* who) {
        auto id = hub.open(peer, 0);
        hub.receive(id, std::string(R"({"t":"hello","d":{"token":"tok-)") + who + R"("}})", 0);
        io.poll();
        ids[&peer] = id;
    }
    // What the peer was told about `user` since the last look, as JSON text (["online"], [null], ...).
    std::string presenceOf(FakePeer& peer, const std::string& user) {
        json::array out;
        for (auto& f : peer.take("presence:update"))
            if (f.at("d").at("userId").as_string() == user) out.push_back(f.at("d").at("status"));
        return json::serialize(out);
    }
    std::string roomsOf(FakePeer& peer, const std::string& user) {
        json::array out;
        for (auto& f : peer.take("voice:state"))
            if (f.at("d").at("userId").as_string() == user) out.push_back(f.at("d").at("roomId"));
        return json::serialize(out);
    }

    boost::asio::io_context io;
    gateway::testing::FakeData data;
    gateway::Hub hub;
    FakeBus bus;
    Cluster cluster;
    FakePeer bob;
    std::map<FakePeer*, gateway::Hub::ConnId> ids;
};

TEST_F(ClusterTest, AUserShowsWhileAnyInstanceHoldsHimAndGoesWithTheLastOne) {
    cluster.start();
    connect(bob, "bob");
    bob.take("ready");
    cluster.receive(envelope("x", PresenceEvent{"alice", Presence::Online}), 0);
    cluster.receive(envelope("y", PresenceEvent{"alice", Presence::Online}), 0);
    EXPECT_EQ(presenceOf(bob, "alice"), R"(["online"])");  // once: the second changed nothing here

    cluster.receive(envelope("x", PresenceEvent{"alice", Presence::Offline}), 100);
    EXPECT_EQ(presenceOf(bob, "alice"), "[]");  // y still holds her

    // y falls silent; x keeps beating. Past the expiry y's users go.
    cluster.receive(envelope("x", NodeState{}), 4'000);
    cluster.tick(4'500);
    EXPECT_EQ(presenceOf(bob, "alice"), "[]");
    cluster.tick(5'200);
    EXPECT_EQ(presenceOf(bob, "alice"), R"(["offline"])");
    EXPECT_EQ(cluster.others(), 1u);
}

TEST_F(ClusterTest, ASilentInstancesSeatsEmptyUnlessTheUserSatDownElsewhere) {
    cluster.start();
    connect(bob, "bob");
    NodeState x;
    x.presence["alice"] = Presence::Online;
    x.seats["alice"] = seat("v1");
    cluster.receive(envelope("x", x), 0);
    EXPECT_EQ(roomsOf(bob, "alice"), R"(["v1"])");
    EXPECT_EQ(hub.seatOf("alice")->roomId, "v1");

    // A beat repeating the same state changes nothing; a seat change shows.
    cluster.receive(envelope("x", x), 1'000);
    EXPECT_EQ(roomsOf(bob, "alice"), "[]");
    cluster.receive(envelope("x", SeatEvent{"alice", seat("v2")}), 1'100);
    EXPECT_EQ(roomsOf(bob, "alice"), R"(["v2"])");

    // She reconnects to y and sits down there before x is declared gone: x's end leaves her seat alone.
    cluster.receive(envelope("y", SeatEvent{"alice", seat("v2")}), 1'200);
    roomsOf(bob, "alice");
    cluster.tick(6'200);
    EXPECT_EQ(roomsOf(bob, "alice"), "[]");
    EXPECT_EQ(hub.seatOf("alice")->roomId, "v2");
    // When y goes too, so does the seat.
    cluster.tick(7'000);
    EXPECT_EQ(roomsOf(bob, "alice"), "[null]");
    EXPECT_FALSE(hub.seatOf("alice"));
}

TEST_F(ClusterTest, OurConnectionsChangesArePublishedAndKeptForTheOthers) {
    cluster.start();
    connect(bob, "bob");
    hub.receive(ids[&bob], R"({"t":"voice:join","d":{"roomId":"v1"}})", 10);
    hub.receive(ids[&bob], R"({"t":"presence:set","d":{"status":"dnd"}})", 10);
    io.poll();
    auto presence = bus.sent<PresenceEvent>();
    ASSERT_EQ(presence.size(), 2u);
    EXPECT_EQ(presence[0].status, Presence::Online);
    EXPECT_EQ(presence[1].status, Presence::Dnd);
    auto seats = bus.sent<SeatEvent>();
    ASSERT_EQ(seats.size(), 1u);
    EXPECT_EQ(seats[0].seat->roomId, "v1");

    // Kept at once, not at the next beat: an instance starting now reads it.
    auto kept = decodeState(bus.kept.at("here"));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->presence.at("bob"), Presence::Dnd);
    EXPECT_EQ(kept->seats.at("bob").roomId, "v1");

    // Our own publications coming back from the bus change nothing.
    bob.frames.clear();
    cluster.receive(envelope("here", SeatEvent{"bob", std::nullopt}), 30);
    EXPECT_TRUE(hub.seatOf("bob"));
    EXPECT_TRUE(bob.frames.empty());

    // Stopping tells the others we hold nobody now.
    cluster.stop();
    auto beats = bus.sent<NodeState>();
    ASSERT_FALSE(beats.empty());
    EXPECT_TRUE(beats.back().presence.empty());
    EXPECT_TRUE(beats.back().seats.empty());
    EXPECT_EQ(bus.kept.at("here"), "");
}

TEST_F(ClusterTest, AStartingInstanceKnowsWhatTheOthersKept) {
    NodeState x;
    x.presence["alice"] = Presence::Dnd;
    x.seats["alice"] = seat("v1");
    bus.states = {{"x", encodeState(x)}, {"broken", "{"}};
    cluster.start();
    connect(bob, "bob");
    auto ready = bob.take("ready");
    ASSERT_EQ(ready.size(), 1u);
    const auto& d = ready[0].at("d").as_object();
    EXPECT_EQ(json::serialize(d.at("presence")), R"({"alice":"dnd"})");
    ASSERT_EQ(d.at("voiceStates").as_array().size(), 1u);
    EXPECT_EQ(d.at("voiceStates").at(0).at("roomId").as_string(), "v1");
}

MessageEvent message(std::int64_t seq, std::int64_t prev) {
    PostedMessage p{{{"id", "m" + std::to_string(seq)}, {"channelId", "t1"}}, std::string("s1"), std::nullopt, seq,
                    prev};
    return MessageEvent{"t1", seq, prev, p};
}

std::vector<std::string> messageIds(FakePeer& peer) {
    std::vector<std::string> ids;
    for (auto& f : peer.take("message:new")) ids.emplace_back(f.at("d").at("message").at("id").as_string());
    return ids;
}

TEST_F(ClusterTest, OthersMessagesAndEventsReachOurMembersInOrder) {
    cluster.start();
    connect(bob, "bob");
    cluster.receive(envelope("x", message(1, 0)), 0);
    cluster.receive(envelope("y", message(3, 2)), 1);  // y's commit came after x's second, which is still on its way
    cluster.receive(envelope("x", message(2, 1)), 2);
    std::vector<std::string> got;
    for (auto& f : bob.take("message:new")) {
        got.emplace_back(f.at("d").at("message").at("id").as_string());
        EXPECT_FALSE(f.at("d").as_object().contains("nonce"));  // nobody here sent them
    }
    EXPECT_EQ(got, (std::vector<std::string>{"m1", "m2", "m3"}));

    // A REST change elsewhere reaches our members through the hub's own event.
    cluster.receive(envelope("x", EventCall{"memberRemoved", {"s1", "bob"}, std::nullopt}), 3);
    cluster.receive(envelope("x", EventCall{"noSuchEvent", {}, std::nullopt}), 3);  // a newer instance's: skipped
    cluster.receive("garbage", 3);
    cluster.receive(envelope("x", UserFrameEvent{"bob", "stream:viewer", {{"viewerId", "alice"}}}), 4);
    ASSERT_EQ(bob.take("stream:viewer").size(), 1u);
}

TEST_F(ClusterTest, AStartingInstanceHoldsNoMessageForOneStoredBeforeItListened) {
    bool readWhileListening = false;
    cluster.start([&] {
        readWhileListening = bus.listening;
        return std::int64_t{5};
    });
    EXPECT_TRUE(readWhileListening);  // read earlier, a message stored in between would count as history
    connect(bob, "bob");
    // Long after the start (the steady clock's milliseconds): 5 was stored before it.
    const Cluster::Millis later = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now().time_since_epoch())
                                      .count() +
                                  1'000;
    cluster.receive(envelope("x", message(6, 5)), later);
    cluster.receive(envelope("x", message(8, 7)), later);  // 7 came after the start: waited for
    EXPECT_EQ(messageIds(bob), (std::vector<std::string>{"m6"}));
    cluster.receive(envelope("y", message(7, 6)), later + 1);
    EXPECT_EQ(messageIds(bob), (std::vector<std::string>{"m7", "m8"}));
}

}  // namespace
}  // namespace velicor::cluster
