#pragma once
// Shared checks of the handlers: load what the path names and prove the caller's right.
#include "api/exchange.h"
#include "api/services.h"
#include "domain/permissions.h"

namespace velicor::api {

// The server when the caller is a member; otherwise 404 (non-members learn nothing).
Result<ServerData> serverOfMember(Services& s, const std::string& serverId, const std::string& userId);
// The caller's authority when it grants `bit`; otherwise 403.
Result<perm::Authority> requirePermission(const ServerData& server, const std::string& userId, std::int64_t bit);
// The server when the caller is a member holding `bit`: 404 for non-members, 403 for members without it.
Result<ServerData> serverWithPermission(Services& s, const std::string& serverId, const std::string& userId,
                                        std::int64_t bit);
// The complete current Server record, after raising serverUpdated.
Reply serverChanged(Services& s, const std::string& serverId);
// The complete current Server record.
Reply serverReply(Services& s, const std::string& serverId);
// Takes one request from the user's budget: the shared one while several instances
// share it (and it answers), else this instance's own.
bool withinRequestBudget(RequestLimits& limits, const std::string& userId, Millis now);


}  // namespace velicor::api
