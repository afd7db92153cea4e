#include "domain/permissions.h"

#include <algorithm>

namespace velicor::perm {

bool permissionAllows(std::int64_t perms, std::int64_t bit) { return (perms & ADMIN) != 0 || (perms & bit) != 0; }

std::optional<Authority> computeAuthority(const ServerData& server, const std::string& userId) {
    if (userId == server.ownerId) return Authority{true, ALL, -1};
    const MemberRow* m = server.member(userId);
    if (!m) return std::nullopt;
    Authority a;
    for (const auto& r : server.roles) {
        if (std::find(m->roleIds.begin(), m->roleIds.end(), r.id) == m->roleIds.end()) continue;
        a.perms |= r.permissions;
        a.rank = std::min(a.rank, r.position);
    }
    return a;
}

bool hasPermission(const std::optional<Authority>& a, std::int64_t bit) {
    if (!a) return false;
    if (a->isOwner) return true;
    return permissionAllows(a->perms, bit);
}

std::int64_t grantableBits(const std::optional<Authority>& actor) {
    std::int64_t bits = 0;
    for (std::int64_t bit = 1; bit <= ALL; bit <<= 1)
        if (hasPermission(actor, bit)) bits |= bit;
    return bits;
}

bool canActOn(const std::optional<Authority>& actor, const std::optional<Authority>& target) {
    if (!actor || !target) return false;
    if (target->isOwner) return false;
    if (actor->isOwner) return true;
    return actor->rank < target->rank;
}

std::vector<RoleRow> rolesByPosition(const ServerData& server) {
    std::vector<RoleRow> roles = server.roles;
    std::stable_sort(roles.begin(), roles.end(), [](const RoleRow& a, const RoleRow& b) { return a.position < b.position; });
    return roles;
}

std::vector<RoleRow> assignableRoles(const ServerData& server, const std::optional<Authority>& actor) {
    if (!hasPermission(actor, MANAGE_ROLES)) return {};
    std::vector<RoleRow> out;
    for (auto& r : rolesByPosition(server)) {
        const bool below = actor->isOwner || r.position > actor->rank;
        const bool adminOk = (r.permissions & ADMIN) == 0 || hasPermission(actor, ADMIN);
        if (below && adminOk) out.push_back(std::move(r));
    }
    return out;
}

bool isRoleEditable(const std::optional<Authority>& actor, const RoleRow& role) {
    return hasPermission(actor, MANAGE_ROLES) && (actor->isOwner || role.position > actor->rank);
}

}  // namespace velicor::perm
