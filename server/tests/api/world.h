#pragma once
// A small world for handler tests: an in-memory store, recorded events and a
// server with one member per kind of authority.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <string>
#include <vector>

#include "api/handlers.h"
#include "api/router.h"
#include "api/services.h"
#include "domain/permissions.h"
#include "store/sqlite_store.h"

namespace velicor::testing {

struct RecordingEvents final : Events {
    std::vector<std::string> log;
    void serverCreated(const std::string& s, const std::string& u) override { log.push_back("serverCreated " + s + " " + u); }
    void serverUpdated(const std::string& s) override { log.push_back("serverUpdated " + s); }
    void memberJoined(const std::string& s, const std::string& u) override { log.push_back("memberJoined " + s + " " + u); }
    void memberRemoved(const std::string& s, const std::string& u) override { log.push_back("memberRemoved " + s + " " + u); }
    void friendsChanged(const std::string& a, const std::string& b) override { log.push_back("friendsChanged " + a + " " + b); }
    void questsChanged(const std::string& s) override { log.push_back("questsChanged " + s); }
    void dmChannelChanged(const std::string& d) override { log.push_back("dmChannelChanged " + d); }
    void moderation(const std::string& s, const std::string& t, const std::string& action,
                    const std::optional<std::string>&, const std::string&) override {
        log.push_back("moderation " + s + " " + t + " " + action);
    }
    void userChanged(const std::string& u) override { log.push_back("userChanged " + u); }
};

inline PasswordHasher& sharedHasher() {
    // Room for every attempt a test sends at once, so none of them is told the
    // server is busy because the worker had not yet taken the first job.
    static PasswordHasher hasher(1, 64);
    return hasher;
}

class World {
public:
    Config config;
    SqliteStore store;
    ChatService chat{store, MediaUrls("http://test")};
    RecordingEvents events;
    RateLimiter addressLimiter{20, 60000};
    RateLimiter emailLimiter{5, 60000};
    RequestLimits limits{config};
    Services services{config, store, chat, events, sharedHasher(), addressLimiter, emailLimiter, limits};

    // Owner, a holder of the ADMIN role, a moderator (MODERATE|KICK_BAN|MANAGE_ROLES),
    // a channel manager, a member without roles, and an outsider.
    UserRow owner, admin, mod, chan, plain, outsider;
    std::string serverId, adminRole, modRole, chanRole, textId, voiceId;

    // In memory by default; a file (with its busy timeout) where a second connection must see it.
    explicit World(const std::string& dbPath = ":memory:", std::int64_t busyTimeoutMs = 2000)
        : store(dbPath, busyTimeoutMs) {
        config.mediaDir = ::testing::TempDir() + "velicor-media";
        owner = user("Olga");
        admin = user("Ari");
        mod = user("Moa");
        chan = user("Cid");
        plain = user("Pia");
        outsider = user("Xu");
        serverId = store.createServer(owner.id, "Clube", "abcdefghij", 1);
        for (const auto* u : {&admin, &mod, &chan, &plain}) store.addMember(serverId, u->id, 2);
        adminRole = store.addRole({"", serverId, "Admin", std::nullopt, 0, false, perm::ADMIN});
        modRole = store.addRole({"", serverId, "Mod", "#ff0000", 0, true, perm::MODERATE | perm::KICK_BAN | perm::MANAGE_ROLES});
        chanRole = store.addRole({"", serverId, "Canais", std::nullopt, 0, false, perm::MANAGE_CHANNELS});
        store.setMemberRoles(serverId, admin.id, {adminRole});
        store.setMemberRoles(serverId, mod.id, {modRole});
        store.setMemberRoles(serverId, chan.id, {chanRole});
        auto s = *store.server(serverId);
        textId = s.textChannels.at(0).id;
        voiceId = s.voiceRooms.at(0).id;
        events.log.clear();
    }

    UserRow user(const std::string& name) { return store.createUser(name, name + "@x.com", "hash", 1).value(); }

    Reply call(api::SyncHandler h, const UserRow& me, std::vector<std::string> params, std::string body = "{}",
               std::map<std::string, std::string> query = {}) {
        Request req;
        req.method = "POST";
        req.params = std::move(params);
        req.body = std::move(body);
        req.query = std::move(query);
        req.user = store.user(me.id);
        return h(services, req);
    }

    ServerData server() { return *store.server(serverId); }
};

inline boost::json::value json(const Reply& r) { return r.parsed(); }
inline std::string code(const Reply& r) {
    auto v = r.parsed();
    return std::string(v.at("error").at("code").as_string());
}

}  // namespace velicor::testing

namespace velicor::testing {
inline std::string str(const boost::json::value& v) { return v.is_string() ? std::string(v.as_string()) : "<not a string>"; }
}  // namespace velicor::testing
