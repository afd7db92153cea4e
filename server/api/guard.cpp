#include "api/guard.h"

namespace velicor::api {

ApiError noRight() { return {403, "forbidden", "Você não tem permissão para isso."}; }

Result<ServerData> serverOfMember(Services& s, const std::string& serverId, const std::string& userId) {
    auto server = s.store.server(serverId);
    if (!server || (server->ownerId != userId && !server->member(userId)))
        return ApiError{404, "not_found", "Servidor não encontrado."};
    return std::move(*server);
}

Result<perm::Authority> requirePermission(const ServerData& server, const std::string& userId, std::int64_t bit) {
    auto a = perm::computeAuthority(server, userId);
    if (!perm::hasPermission(a, bit)) return noRight();
    return *a;
}

Result<ServerData> serverWithPermission(Services& s, const std::string& serverId, const std::string& userId,
                                        std::int64_t bit) {
    auto server = serverOfMember(s, serverId, userId);
    if (!server) return server;
    if (auto right = requirePermission(*server, userId, bit); !right) return right.error();
    return server;
}

Reply serverReply(Services& s, const std::string& serverId) {
    auto server = s.store.server(serverId);
    if (!server) return Reply::error({404, "not_found", "Servidor não encontrado."});
    return Reply::json(records::server(*server, s.store.urls()));
}

Reply serverChanged(Services& s, const std::string& serverId) {
    s.events.serverUpdated(serverId);
    return serverReply(s, serverId);
}

}  // namespace velicor::api
