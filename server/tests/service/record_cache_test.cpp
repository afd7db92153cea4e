// Serialised server records shared by "ready" and GET /bootstrap: every committed change
// that reaches the gateway as an event empties what it made stale, so the next "ready"
// and the next bootstrap show it; a fill racing with an invalidation is never kept.
#include "service/record_cache.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <functional>

#include "api/world.h"
#include "core/crypto.h"
#include "gateway/gateway.h"
#include "gateway/hub.h"

namespace velicor::testing {
namespace {
namespace json = boost::json;

TEST(ServerRecordCache, KeepsBytesUntilInvalidatedAndDropsAFillThatRacedWithAChange) {
    ServerRecordCache cache;
    int builds = 0;
    std::string value = "A";
    auto build = [&]() -> std::optional<std::string> {
        ++builds;
        return value;
    };
    EXPECT_EQ(*cache.get("s", build), "A");
    EXPECT_EQ(*cache.get("s", build), "A");
    EXPECT_EQ(builds, 1);

    value = "B";
    cache.invalidate("s");
    EXPECT_EQ(*cache.get("s", build), "B");
    EXPECT_EQ(builds, 2);

    // Another instance commits while we read: its event lands between our read and our store.
    cache.invalidate("s");
    auto racing = [&]() -> std::optional<std::string> {
        cache.invalidate("s");
        return std::string("old");
    };
    EXPECT_EQ(*cache.get("s", racing), "old");  // the reader gets what it read...
    EXPECT_EQ(*cache.get("s", build), "B");     // ...but nobody after it does
    EXPECT_EQ(cache.get("gone", [] { return std::optional<std::string>(); }), nullptr);
}

struct Inbox final : gateway::Peer {
    void deliver(const gateway::Buffer& frame) override { frames.push_back(json::parse(*frame).as_object()); }
    void terminate(std::uint16_t) override {}
    std::vector<json::object> frames;
};

// The REST handlers of a World raise their events straight into a hub whose data shares
// the world's chat service and a record cache, as the server process wires them.
struct Wired {
    World w;
    ServerRecordCache cache;
    std::unique_ptr<gateway::GatewayData> data = (w.chat.useRecordCache(&cache), gateway::storeData(w.chat));
    gateway::Hub hub{*data, gateway::Options{}};
    Services services{w.config, w.store, w.chat, hub, sharedHasher(), w.addressLimiter, w.emailLimiter, w.limits};
    std::vector<std::unique_ptr<Inbox>> inboxes;

    Reply call(api::SyncHandler h, const UserRow& me, std::vector<std::string> params, std::string body = "{}") {
        Request req;
        req.method = "POST";
        req.params = std::move(params);
        req.body = std::move(body);
        req.user = w.store.user(me.id);
        return h(services, req);
    }
    // The world's server as a fresh "ready" for `me` shows it.
    json::object readyServer(const UserRow& me) {
        const std::string token = newToken();
        w.store.createSession(me.id, sha256Hex(token), 1, nowMillis() + 60'000);
        auto& inbox = *inboxes.emplace_back(std::make_unique<Inbox>());
        auto id = hub.open(inbox, 1);
        hub.receive(id, R"({"t":"hello","d":{"token":")" + token + "\"}}", 1);
        for (const auto& f : inbox.frames)
            if (f.at("t") == "ready") return serverIn(f.at("d").at("servers"));
        ADD_FAILURE() << "no ready";
        return {};
    }
    json::object bootstrapServer(const UserRow& me) { return serverIn(call(api::bootstrap, me, {}).parsed().at("servers")); }
    json::object serverIn(const json::value& servers) {
        for (const auto& s : servers.as_array())
            if (s.at("id").as_string() == w.serverId) return s.as_object();
        return {};
    }
    static const json::object* memberIn(const json::object& server, const std::string& userId) {
        for (const auto& m : server.at("members").as_array())
            if (m.at("id").as_string() == userId) return &m.as_object();
        return nullptr;
    }
};

TEST(RecordsAfterChanges, EachChangeEventRefreshesTheSharedRecord) {
    struct Case {
        const char* name;
        std::function<Reply(Wired&)> change;
        std::function<bool(Wired&, const json::object&)> shows;
    };
    using T = Wired;
    const std::vector<Case> cases = {
        {"server renamed", [](T& t) { return t.call(api::renameServer, t.w.owner, {t.w.serverId}, R"({"name":"Novo"})"); },
         [](T&, const json::object& s) { return s.at("name") == "Novo"; }},
        {"invite regenerated", [](T& t) { return t.call(api::regenerateInvite, t.w.owner, {t.w.serverId}); },
         [](T&, const json::object& s) { return s.at("inviteCode") != "abcdefghij"; }},
        {"text channel added",
         [](T& t) { return t.call(api::createChannel, t.w.owner, {t.w.serverId}, R"({"kind":"text","name":"memes"})"); },
         [](T&, const json::object& s) {
             for (const auto& c : s.at("textChannels").as_array())
                 if (c.at("name") == "memes") return true;
             return false;
         }},
        {"role added",
         [](T& t) { return t.call(api::createRole, t.w.owner, {t.w.serverId}, R"({"name":"Novatos"})"); },
         [](T&, const json::object& s) {
             for (const auto& r : s.at("roles").as_array())
                 if (r.at("name") == "Novatos") return true;
             return false;
         }},
        {"member's roles changed",
         [](T& t) {
             return t.call(api::setMemberRoles, t.w.owner, {t.w.serverId, t.w.plain.id},
                           R"({"roleIds":[")" + t.w.modRole + "\"]}");
         },
         [](T& t, const json::object& s) {
             const auto* m = T::memberIn(s, t.w.plain.id);
             return m && m->at("roleIds").as_array().size() == 1;
         }},
        {"member joined",
         [](T& t) { return t.call(api::joinServer, t.w.outsider, {}, R"({"inviteCode":"abcdefghij"})"); },
         [](T& t, const json::object& s) { return T::memberIn(s, t.w.outsider.id) != nullptr; }},
        {"member left", [](T& t) { return t.call(api::leaveServer, t.w.plain, {t.w.serverId}); },
         [](T& t, const json::object& s) { return T::memberIn(s, t.w.plain.id) == nullptr; }},
        {"member kicked",
         [](T& t) {
             return t.call(api::moderate, t.w.owner, {t.w.serverId},
                           R"({"targetId":")" + t.w.plain.id + R"(","action":"kick"})");
         },
         [](T& t, const json::object& s) { return T::memberIn(s, t.w.plain.id) == nullptr; }},
        {"member renamed himself", [](T& t) { return t.call(api::updateMe, t.w.plain, {}, R"({"name":"Pietra"})"); },
         [](T& t, const json::object& s) {
             const auto* m = T::memberIn(s, t.w.plain.id);
             return m && m->at("name") == "Pietra";
         }},
    };
    for (const auto& c : cases) {
        Wired t;  // a fresh world per case
        // Warm both paths so a missed invalidation would serve the old bytes.
        ASSERT_FALSE(c.shows(t, t.readyServer(t.w.owner))) << c.name;
        ASSERT_FALSE(c.shows(t, t.bootstrapServer(t.w.owner))) << c.name;
        ASSERT_EQ(t.cache.size(), 1u) << c.name;

        Reply r = c.change(t);
        ASSERT_LT(r.status, 300) << c.name << ": " << r.body;
        EXPECT_TRUE(c.shows(t, t.readyServer(t.w.owner))) << c.name << " (ready)";
        EXPECT_TRUE(c.shows(t, t.bootstrapServer(t.w.owner))) << c.name << " (bootstrap)";
    }
}

TEST(RecordsAfterChanges, EveryMemberGetsTheSameBytesAndTheyMatchAFreshBuild) {
    // No field of a server record depends on who looks at it, so one copy serves all.
    Wired t;
    json::object asOwner = t.readyServer(t.w.owner);
    json::object asPlain = t.readyServer(t.w.plain);
    EXPECT_EQ(asOwner, asPlain);
    EXPECT_EQ(asOwner, *t.w.chat.serverRecord(t.w.serverId));
    EXPECT_EQ(t.bootstrapServer(t.w.mod), asOwner);
}

}  // namespace
}  // namespace velicor::testing
