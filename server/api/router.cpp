#include "api/router.h"

#include <algorithm>
#include <iostream>

#include "api/handlers.h"
#include "api/guard.h"
#include "api/openapi.h"
#include "core/crypto.h"
#include "store/storage_error.h"

namespace velicor::api {
namespace {

std::vector<std::string_view> segments(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < path.size()) {
        if (path[i] == '/') {
            ++i;
            continue;
        }
        const std::size_t j = path.find('/', i);
        const std::size_t end = j == std::string_view::npos ? path.size() : j;
        out.push_back(path.substr(i, end - i));
        i = end;
    }
    return out;
}

bool matchPattern(std::string_view pattern, std::string_view path, std::vector<std::string>& params) {
    if (path.size() > 1 && path.back() == '/') return false;
    const auto want = segments(pattern);
    const auto have = segments(path);
    if (want.size() != have.size()) return false;
    std::vector<std::string> found;
    for (std::size_t i = 0; i < want.size(); ++i) {
        if (want[i].front() == '{') {
            if (have[i].empty()) return false;
            found.emplace_back(have[i]);
        } else if (want[i] != have[i]) {
            return false;
        }
    }
    params = std::move(found);
    return true;
}


}  // namespace

const std::vector<Route>& routes() {
    static const std::vector<Route> table = {
        {"POST", "/api/auth/sign-up/email", signUp, false},
        {"POST", "/api/auth/sign-in/email", signIn, false},
        {"GET", "/api/info", serverInfo, false},
        {"GET", "/api/openapi.json", openApiDocument, false},
        {"POST", "/api/auth/sign-out", signOut},
        {"GET", "/api/auth/get-session", getSession},
        {"POST", "/api/auth/change-password", changePassword},
        {"GET", "/bootstrap", bootstrap},
        {"POST", "/servers", createServer},
        {"POST", "/servers/join", joinServer},
        {"PATCH", "/servers/{serverId}", renameServer},
        {"POST", "/servers/{serverId}/invite/regenerate", regenerateInvite},
        {"POST", "/servers/{serverId}/icon", uploadServerIcon, true, BodyKind::Image},
        {"POST", "/servers/{serverId}/leave", leaveServer},
        {"POST", "/servers/{serverId}/moderation", moderate},
        {"GET", "/servers/{serverId}/bans", listBans},
        {"DELETE", "/servers/{serverId}/bans/{userId}", unban},
        {"PUT", "/servers/{serverId}/members/{userId}/roles", setMemberRoles},
        {"POST", "/servers/{serverId}/categories", createCategory},
        {"POST", "/servers/{serverId}/channels", createChannel},
        {"POST", "/servers/{serverId}/roles", createRole},
        {"GET", "/servers/{serverId}/quests", listQuests},
        {"POST", "/servers/{serverId}/quests", createQuest},
        {"DELETE", "/servers/{serverId}/quests/done", clearDoneQuests},
        {"GET", "/channels/{channelId}/messages", channelMessages},
        {"POST", "/channels/{channelId}/move", moveChannel},
        {"PATCH", "/channels/{channelId}/category", setChannelCategory},
        {"POST", "/categories/{categoryId}/move", moveCategory},
        {"DELETE", "/categories/{categoryId}", deleteCategory},
        {"PATCH", "/roles/{roleId}", updateRole},
        {"DELETE", "/roles/{roleId}", deleteRole},
        {"POST", "/roles/{roleId}/move", moveRole},
        {"PUT", "/me/server-order", setServerOrder},
        {"PATCH", "/me", updateMe},
        {"POST", "/me/avatar", uploadAvatar, true, BodyKind::Image},
        {"POST", "/dms", openDm},
        {"POST", "/friends/request", requestFriend},
        {"POST", "/friends/{linkId}/accept", acceptFriend},
        {"DELETE", "/friends/{linkId}", removeFriend},
        {"PATCH", "/quests/{questId}", updateQuest},
        {"DELETE", "/quests/{questId}", deleteQuest},
        {"POST", "/rooms/{roomId}/token", voiceToken},
        {"GET", "/media/{file}", mediaFile, false, BodyKind::Json},
    };
    return table;
}

RouteMatch matchRoute(const std::vector<Route>& table, std::string_view method, std::string_view path) {
    RouteMatch m;
    for (const auto& r : table) {
        std::vector<std::string> params;
        if (!matchPattern(r.pattern, path, params)) continue;
        m.allowed.emplace_back(r.method);
        // A literal segment beats a placeholder ("/servers/join" over "/servers/{id}"): first match wins.
        if (!m.route && method == r.method) {
            m.route = &r;
            m.params = std::move(params);
        }
    }
    return m;
}

bool isApiPath(std::string_view path) {
    // The first segment of every route, plus the gateway's upgrade path.
    static const std::vector<std::string> prefixes = [] {
        std::vector<std::string> list{"/gateway"};
        for (const auto& r : routes()) {
            const std::string_view pattern = r.pattern;
            const std::string prefix(pattern.substr(0, pattern.find('/', 1)));
            if (std::find(list.begin(), list.end(), prefix) == list.end()) list.push_back(prefix);
        }
        return list;
    }();
    for (const auto& p : prefixes)
        if (path.substr(0, p.size()) == p && (path.size() == p.size() || path[p.size()] == '/')) return true;
    return false;
}

boost::asio::awaitable<Reply> dispatch(Services& s, Request& req, const RouteMatch& match) {
    const Route& route = *match.route;
    req.params = match.params;
    try {
        if (route.body == BodyKind::Json && req.body.size() > s.config.maxJsonBody)
            co_return Reply::error(Fault::TooLarge);
        if (route.needsAuth) {
            std::string_view auth = req.authorization;
            constexpr std::string_view scheme = "Bearer ";
            if (auth.size() <= scheme.size() || auth.substr(0, scheme.size()) != scheme)
                co_return Reply::error(Fault::Unauthorized);
            req.tokenHash = sha256Hex(auth.substr(scheme.size()));
            auto session = s.store.sessionByTokenHash(req.tokenHash, nowMillis());
            if (session) req.user = s.store.user(session->userId);
            if (!req.user) co_return Reply::error(Fault::Unauthorized);
            if (!withinRequestBudget(s.limits, req.user->id, nowMillis())) co_return Reply::error(Fault::RateLimited);
        }
        if (const auto* sync = std::get_if<SyncHandler>(&route.handler)) co_return (*sync)(s, req);
        co_return co_await (*std::get<AsyncHandler>(route.handler))(s, req);
    } catch (const StorageError& e) {
        // The database failed this one request (locked past the busy timeout, disk full):
        // nothing was stored, the client may try again, every other request goes on.
        std::cerr << "velicor-server: " << req.method << " " << route.pattern << " failed: " << e.what() << "\n";
        co_return Reply::error(Fault::StorageUnavailable);
    } catch (const std::exception& e) {
        // Details stay in the server log; the client learns only that it failed.
        std::cerr << "velicor-server: " << req.method << " " << route.pattern << " failed: " << e.what() << "\n";
    }
    co_return Reply::error(Fault::Internal);
}

}  // namespace velicor::api
