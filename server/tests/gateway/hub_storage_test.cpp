// The hub with a store that answers late or not at all: reads and writes wait on the
// storage side while every other connection is served, each connection's frames keep
// their order across the wait, and a failed read answers that one action with an error.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <deque>
#include <stdexcept>

#include "gateway/fake_data.h"
#include "gateway/hub.h"

namespace velicor::gateway {
namespace {
namespace json = boost::json;

// Storage work is queued instead of run; the test releases it, in order, when it wants.
class HeldData final : public testing::FakeData {
public:
    bool holding = false;
    bool failing = false;  // released reads throw as a locked or broken database would

    void read(Job job, std::function<void(bool)> done) override {
        if (!holding) return runNow(std::move(job), std::move(done));
        queue.emplace_back(std::move(job), std::move(done));
    }
    void postMessageLater(const std::string& author, const std::string& channel, const std::string& content,
                          PostDone done) override {
        auto result = std::make_shared<std::optional<Result<PostedMessage>>>();
        read([=, this](GatewayData&) { result->emplace(postMessage(author, channel, content)); },
             [result, done = std::move(done)](bool ok) {
                 done(ok ? std::move(**result) : Result<PostedMessage>(apiError(Fault::StorageUnavailable)));
             });
    }
    // Runs the queue as the storage thread would: one job at a time, in order, with the
    // work those jobs' answers ask for joining the end of the queue.
    void release() {
        while (!queue.empty()) {
            auto [job, done] = std::move(queue.front());
            queue.pop_front();
            runNow(std::move(job), std::move(done));
        }
        holding = false;
    }
    std::size_t waiting() const { return queue.size(); }
    void step() {
        auto [job, done] = std::move(queue.front());
        queue.pop_front();
        runNow(std::move(job), std::move(done));
    }

private:
    void runNow(Job job, std::function<void(bool)> done) {
        bool ok = true;
        try {
            if (failing) throw std::runtime_error("database is locked");
            job(*this);
        } catch (const std::exception&) {
            ok = false;
        }
        done(ok);
    }
    std::deque<std::pair<Job, std::function<void(bool)>>> queue;
};

struct Inbox final : Peer {
    void deliver(const Buffer& frame) override { frames.push_back(json::parse(*frame).as_object()); }
    void terminate(std::uint16_t code) override { closeCode = code; }
    std::vector<std::string> types() const {
        std::vector<std::string> out;
        for (const auto& f : frames) out.emplace_back(f.at("t").as_string());
        return out;
    }
    std::vector<json::object> frames;
    std::uint16_t closeCode = 0;
};

class HubStorage : public ::testing::Test {
protected:
    HubStorage() : hub(data, Options{}) {
        for (auto name : {"alice", "bob", "carol"}) {
            data.names[name] = name;
            data.tokens[std::string("tok-") + name] = name;
        }
        data.servers["s1"] = {{"alice", "bob"}, {"t1"}, {"v1", "v2"}};
        data.servers["s2"] = {{"carol"}, {"t2"}, {"v3"}};
    }
    struct Client {
        Inbox inbox;
        Hub::ConnId id = 0;
    };
    Client& open(const std::string& user) {
        auto& c = *clients.emplace_back(std::make_unique<Client>());
        c.id = hub.open(c.inbox, now);
        send(c, R"({"t":"hello","d":{"token":"tok-)" + user + "\"}}");
        return c;
    }
    void send(Client& c, const std::string& text) { hub.receive(c.id, text, now); }

    HeldData data;
    Hub hub;
    Millis now = 1'000'000;
    std::vector<std::unique_ptr<Client>> clients;
};

TEST_F(HubStorage, AStalledStoreHoldsOnlyTheActionsThatNeedIt) {
    auto& alice = open("alice");
    ASSERT_EQ(alice.inbox.types(), std::vector<std::string>{"ready"});
    alice.inbox.frames.clear();

    data.holding = true;
    auto& bob = open("bob");
    send(alice, R"({"t":"message:send","d":{"channelId":"t1","content":"oi","nonce":"n1"}})");
    send(alice, R"({"t":"ping","d":{"t":7}})");
    // Bob's sign-in and alice's message wait on storage; her ping does not.
    EXPECT_TRUE(bob.inbox.frames.empty());
    ASSERT_EQ(alice.inbox.types(), std::vector<std::string>{"pong"});
    EXPECT_EQ(alice.inbox.frames[0].at("d").at("t"), 7);
    EXPECT_GT(data.waiting(), 0u);

    data.release();
    EXPECT_EQ(bob.inbox.types().front(), "ready");
    EXPECT_EQ(data.stored, std::vector<std::string>{"oi"});
    ASSERT_GE(alice.inbox.frames.size(), 2u);
    EXPECT_EQ(alice.inbox.frames[1].at("t"), "message:new");
    EXPECT_EQ(alice.inbox.frames[1].at("d").at("nonce"), "n1");
}

TEST_F(HubStorage, AConnectionsFramesKeepTheirOrderAcrossALookup) {
    auto& alice = open("alice");
    auto& bob = open("bob");
    alice.inbox.frames.clear();

    // The room's server is not known yet: the join waits for it, and the leave and
    // the second join sent after it wait behind it instead of overtaking it.
    data.holding = true;
    send(bob, R"({"t":"voice:join","d":{"roomId":"v1"}})");
    send(bob, R"({"t":"voice:leave"})");
    send(bob, R"({"t":"voice:join","d":{"roomId":"v2"}})");
    EXPECT_TRUE(alice.inbox.frames.empty());
    data.release();

    std::vector<json::value> rooms;
    for (const auto& f : alice.inbox.frames)
        if (f.at("t") == "voice:state") rooms.push_back(f.at("d").at("roomId"));
    EXPECT_EQ(rooms, (std::vector<json::value>{"v1", nullptr, "v2"}));
    ASSERT_TRUE(hub.seatOf("bob"));
    EXPECT_EQ(hub.seatOf("bob")->roomId, "v2");
}

TEST_F(HubStorage, MessagesOfOneChannelArriveInOrderWhileTheMemberListIsRead) {
    auto& alice = open("alice");
    auto& bob = open("bob");
    auto& carol = open("carol");
    data.servers["s1"].members.push_back("carol");
    hub.memberJoined("s1", "carol");  // forgets the member list: the next delivery reads it again

    data.holding = true;
    auto say = [&](Client& c, const char* text) {
        send(c, std::string(R"({"t":"message:send","d":{"channelId":"t1","content":")") + text + R"(","nonce":"x"}})");
    };
    say(alice, "um");
    say(bob, "dois");
    say(alice, "três");  // waits behind alice's first
    carol.inbox.frames.clear();
    data.release();
    std::vector<std::string> got;
    for (const auto& f : carol.inbox.frames)
        if (f.at("t") == "message:new") got.emplace_back(f.at("d").at("message").at("content").as_string());
    EXPECT_EQ(got, (std::vector<std::string>{"um", "dois", "três"}));
}

TEST_F(HubStorage, AFailedReadAnswersThatActionAndTheConnectionGoesOn) {
    struct Case {
        const char* name;
        std::string frame;
        const char* nonce;  // the refusal carries the message's nonce
    };
    auto& alice = open("alice");
    for (const auto& c : std::vector<Case>{
             {"voice join", R"({"t":"voice:join","d":{"roomId":"v1"}})", nullptr},
             {"chat message", R"({"t":"message:send","d":{"channelId":"t1","content":"oi","nonce":"n9"}})", "n9"},
         }) {
        alice.inbox.frames.clear();
        data.failing = true;
        send(alice, c.frame);
        ASSERT_EQ(alice.inbox.types(), std::vector<std::string>{"error"}) << c.name;
        const auto& d = alice.inbox.frames[0].at("d");
        EXPECT_EQ(d.at("code"), "storage_unavailable") << c.name;
        if (c.nonce) {
            EXPECT_EQ(d.at("nonce"), c.nonce) << c.name;
        }
        EXPECT_EQ(alice.inbox.closeCode, 0) << c.name;

        // The same action succeeds once storage is back: nothing failed was remembered.
        data.failing = false;
        alice.inbox.frames.clear();
        send(alice, c.frame);
        EXPECT_NE(alice.inbox.types(), std::vector<std::string>{"error"}) << c.name;
    }
    EXPECT_TRUE(hub.seatOf("alice"));

    // A sign-in that cannot read the session is told to come back, not that its token is bad.
    data.failing = true;
    auto& bob = open("bob");
    ASSERT_EQ(bob.inbox.types(), std::vector<std::string>{"error"});
    EXPECT_EQ(bob.inbox.frames[0].at("d").at("code"), "storage_unavailable");
    EXPECT_EQ(bob.inbox.closeCode, kCloseTryLater);
    data.failing = false;
    EXPECT_EQ(open("bob").inbox.types().front(), "ready");
}

TEST_F(HubStorage, WhatHappensWhileASignInIsReadFollowsItsReady) {
    auto& alice = open("alice");
    data.holding = true;
    auto& bob = open("bob");
    data.step();  // his session is known; what "ready" carries is still being read
    ASSERT_EQ(data.waiting(), 1u);

    // Meanwhile a moderator mutes him and carol befriends him: neither may fall between
    // the snapshot and his being signed in.
    hub.moderation("s1", "bob", "mute", std::nullopt, "alice");
    data.befriend("bob", "carol");
    hub.friendsChanged("bob", "carol");
    EXPECT_TRUE(bob.inbox.frames.empty());
    data.release();

    const auto types = bob.inbox.types();
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(types.front(), "ready");
    EXPECT_EQ(std::count(types.begin(), types.end(), "moderation"), 1);
    EXPECT_EQ(std::count(types.begin(), types.end(), "friends:update"), 1);
    EXPECT_EQ(hub.presenceOf("bob"), Presence::Online);
    EXPECT_TRUE(alice.inbox.types().back() == "presence:update");
}

TEST_F(HubStorage, AConnectionClosedWhileItsHelloWaitsIsForgotten) {
    data.holding = true;
    auto& bob = open("bob");
    data.step();  // closed between the two reads of its sign-in
    hub.closed(bob.id, now);
    hub.moderation("s1", "bob", "mute", std::nullopt, "alice");
    data.release();
    EXPECT_TRUE(bob.inbox.frames.empty());
    EXPECT_EQ(hub.presenceOf("bob"), Presence::Offline);
    EXPECT_EQ(hub.connectionCount(), 0u);
}

}  // namespace
}  // namespace velicor::gateway
