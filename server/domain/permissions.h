#pragma once
// The authority rules the client uses to decide what to offer, enforced here for real.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "domain/types.h"

namespace velicor::perm {

constexpr std::int64_t MANAGE_CHANNELS = 1;
constexpr std::int64_t MANAGE_ROLES = 2;
constexpr std::int64_t MODERATE = 4;
constexpr std::int64_t KICK_BAN = 8;
constexpr std::int64_t MANAGE_SERVER = 16;
constexpr std::int64_t ADMIN = 32;
constexpr std::int64_t ALL = 63;

struct Authority {
    bool isOwner = false;
    std::int64_t perms = 0;
    // Smaller stands higher; -1 for the owner; infinity (max) without roles.
    std::int64_t rank = std::numeric_limits<std::int64_t>::max();
};

bool permissionAllows(std::int64_t perms, std::int64_t bit);
std::optional<Authority> computeAuthority(const ServerData& server, const std::string& userId);
bool hasPermission(const std::optional<Authority>& a, std::int64_t bit);
bool canActOn(const std::optional<Authority>& actor, const std::optional<Authority>& target);
std::vector<RoleRow> rolesByPosition(const ServerData& server);
std::vector<RoleRow> assignableRoles(const ServerData& server, const std::optional<Authority>& actor);
bool isRoleEditable(const std::optional<Authority>& actor, const RoleRow& role);
// The permission bits an actor may put into or take out of a role: only the
// ones he holds, or a role manager could hand himself any right through a
// role below him.
std::int64_t grantableBits(const std::optional<Authority>& actor);

}  // namespace velicor::perm
