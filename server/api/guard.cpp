#include "api/guard.h"

namespace velicor::api {

Result<ServerData> serverOfMember(Services& s, const std::string& serverId, const std::string& userId) {
    auto server = s.store.server(serverId);
    if (!server || (server->ownerId != userId && !server->member(userId)))
        return apiError(Fault::ServerNotFound);
    return std::move(*server);
}

Result<perm::Authority> requirePermission(const ServerData& server, const std::string& userId, std::int64_t bit) {
    auto a = perm::computeAuthority(server, userId);
    if (!perm::hasPermission(a, bit)) return apiError(Fault::NoRight);
    return *a;
}

Result<ServerData> serverWithPermission(Services& s, const std::string& serverId, const std::string& userId,
                                        std::int64_t bit) {
    auto server = serverOfMember(s, serverId, userId);
    if (!server) return server;
    if (auto right = requirePermission(*server, userId, bit); !right) return right.error();
    return server;
}

bool withinRequestBudget(RequestLimits& limits, const std::string& userId, Millis now) {
    if (limits.shared) {
        if (auto taken = limits.shared->take("rest:" + userId, limits.perSecond, limits.burst)) return *taken;
    }
    auto& users = limits.perUser;
    if (users.size() > 50'000) users.clear();  // bounded memory; budgets simply start over
    auto bucket = users.try_emplace(userId, limits.perSecond, limits.burst);
    return bucket.first->second.take(now);
}

Reply serverReply(Services& s, const std::string& serverId) {
    auto server = s.store.server(serverId);
    if (!server) return Reply::error(Fault::ServerNotFound);
    return Reply::json(s.chat.server(*server));
}

Reply serverChanged(Services& s, const std::string& serverId) {
    s.events.serverUpdated(serverId);
    return serverReply(s, serverId);
}

}  // namespace velicor::api
