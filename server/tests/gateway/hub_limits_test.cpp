// The hub's side of sessions and connection limits: revoked or expired sessions
// lose their sockets, and the per-user and not-signed-in caps hold.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <chrono>

#include "gateway/fake_data.h"
#include "gateway/hub.h"

namespace velicor::gateway {
namespace {
namespace json = boost::json;
using testing::FakeData;

struct Peer1 final : Peer {
    void deliver(const Buffer& frame) override { frames.push_back(json::parse(*frame).as_object()); }
    void terminate(std::uint16_t code) override { closeCode = code; }
    std::string lastError() const {
        for (auto it = frames.rbegin(); it != frames.rend(); ++it)
            if (it->at("t") == "error") return std::string(it->at("d").at("code").as_string());
        return "";
    }
    std::vector<json::object> frames;
    std::uint16_t closeCode = 0;
};

// FakeData whose tokens can carry an expiry.
struct ExpiringData final : FakeData {
    std::map<std::string, std::int64_t> expiry;
    std::optional<Identity> userForToken(const std::string& token) override {
        auto id = FakeData::userForToken(token);
        if (id && expiry.count(token)) id->sessionExpiresAt = expiry.at(token);
        return id;
    }
};

std::int64_t wallNow() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

class HubLimits : public ::testing::Test {
protected:
    HubLimits() {
        data.names["ana"] = "ana";
        data.names["bia"] = "bia";
        for (auto t : {"a1", "a2", "a3"}) data.tokens[t] = "ana";
        data.tokens["b1"] = "bia";
    }
    Options options(std::size_t perUser, std::size_t waiting) {
        Options o;
        o.maxPerUser = perUser;
        o.maxUnauthenticated = waiting;
        return o;
    }
    Hub::ConnId connect(Hub& hub, Peer1& peer, const std::string& token) {
        auto id = hub.open(peer, now);
        hub.receive(id, R"({"t":"hello","d":{"token":")" + token + "\"}}", now);
        return id;
    }

    ExpiringData data;
    Millis now = 1'000'000;
};

TEST_F(HubLimits, RevokedSessionsLoseTheirSocketsOthersStay) {
    Hub hub(data, options(10, 10));
    Peer1 kept, revoked, other;
    connect(hub, kept, "a1");
    connect(hub, revoked, "a2");
    connect(hub, other, "b1");
    data.tokens.erase("a2");  // signed out
    hub.sessionsRevoked("ana");
    EXPECT_EQ(revoked.closeCode, kClosePolicy);
    EXPECT_EQ(revoked.lastError(), "unauthorized");
    EXPECT_EQ(kept.closeCode, 0);
    EXPECT_EQ(other.closeCode, 0);
}

TEST_F(HubLimits, AConnectionEndsWithItsSession) {
    Hub hub(data, options(10, 10));
    data.expiry["a1"] = wallNow() - 1;        // already past
    data.expiry["a2"] = wallNow() + 3'600'000;  // an hour left
    Peer1 expired, valid;
    connect(hub, expired, "a1");
    connect(hub, valid, "a2");
    hub.sweep(now + 10);
    EXPECT_EQ(expired.closeCode, kClosePolicy);
    EXPECT_EQ(valid.closeCode, 0);
}

TEST_F(HubLimits, OneUserHoldsAtMostItsShareOfConnections) {
    Hub hub(data, options(2, 10));
    Peer1 one, two, three, bia;
    connect(hub, one, "a1");
    connect(hub, two, "a2");
    connect(hub, three, "a3");
    EXPECT_EQ(three.closeCode, kCloseTryLater);
    EXPECT_EQ(three.lastError(), "too_many_connections");
    connect(hub, bia, "b1");  // someone else is not affected
    EXPECT_EQ(bia.closeCode, 0);
    EXPECT_EQ(one.closeCode, 0);
}

TEST_F(HubLimits, SocketsThatHaveNotSignedInAreCapped) {
    Hub hub(data, options(10, 2));
    Peer1 w1, w2, w3, w4;
    auto id1 = hub.open(w1, now);
    hub.open(w2, now);
    auto id3 = hub.open(w3, now);
    EXPECT_EQ(w1.closeCode, 0);
    EXPECT_EQ(w2.closeCode, 0);
    EXPECT_EQ(w3.closeCode, kCloseTryLater);
    // Once one of them signs in, its place among the waiting frees up.
    hub.receive(id1, R"({"t":"hello","d":{"token":"a1"}})", now);
    hub.closed(id3, now);  // the refused socket goes away
    hub.open(w4, now);
    EXPECT_EQ(w4.closeCode, 0);
}

}  // namespace
}  // namespace velicor::gateway
