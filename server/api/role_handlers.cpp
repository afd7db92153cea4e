#include <algorithm>
#include <regex>

#include "api/body.h"
#include "api/guard.h"
#include "api/handlers.h"

namespace velicor::api {
namespace {

struct RoleFields {
    std::optional<std::string> name;
    bool hasColor = false;
    std::optional<std::string> color;
    std::optional<std::int64_t> permissions;
    std::optional<bool> hoist;
};

Result<RoleFields> readRoleFields(const Body& body, bool nameRequired) {
    RoleFields f;
    auto name = body.optText("name", 1, 32);
    if (!name) return name.error();
    if (nameRequired && !*name) return invalidBody("O campo \"name\" é obrigatório.");
    f.name = *name;
    if (const auto* c = body.object().if_contains("color")) {
        f.hasColor = true;
        static const std::regex hex("^#[0-9a-fA-F]{6}$");
        if (c->is_string() && std::regex_match(std::string(c->as_string()), hex))
            f.color = std::string(c->as_string());
        else if (!c->is_null())
            return invalidBody("O campo \"color\" deve ser # seguido de seis dígitos hexadecimais, ou null.");
    }
    auto perms = body.optInt("permissions", 0, perm::ALL);
    if (!perms) return perms.error();
    f.permissions = *perms;
    auto hoist = body.optBool("hoist");
    if (!hoist) return hoist.error();
    f.hoist = *hoist;
    return f;
}

struct RoleContext {
    ServerData server;
    RoleRow role;
    std::optional<perm::Authority> actor;
};

// The role, its server and the caller's authority, when the caller may edit it.
Result<RoleContext> editableRole(Services& s, const Request& req) {
    auto role = s.store.role(req.param(0));
    if (!role) return apiError(Fault::RoleNotFound);
    auto server = serverOfMember(s, role->serverId, req.me().id);
    if (!server) return server.error();
    auto actor = perm::computeAuthority(*server, req.me().id);
    if (!perm::isRoleEditable(actor, *role)) return apiError(Fault::NoRight);
    return RoleContext{std::move(*server), std::move(*role), actor};
}

}  // namespace

Reply createRole(Services& s, Request& req) {
    VELICOR_TRY(server, serverOfMember(s, req.param(0), req.me().id));
    VELICOR_TRY(actor, requirePermission(server, req.me().id, perm::MANAGE_ROLES));
    VELICOR_TRY(body, Body::parse(req.body));
    VELICOR_TRY(fields, readRoleFields(body, true));
    RoleRow role{"", server.id, *fields.name, fields.color, 0, fields.hoist.value_or(false),
                 fields.permissions.value_or(0)};
    if (role.permissions & ~perm::grantableBits(actor)) return Reply::error(Fault::NoRight);
    s.store.addRole(role);
    return serverChanged(s, server.id);
}

Reply updateRole(Services& s, Request& req) {
    VELICOR_TRY(ctx, editableRole(s, req));
    VELICOR_TRY(body, Body::parse(req.body));
    VELICOR_TRY(fields, readRoleFields(body, false));
    RoleRow role = ctx.role;
    if (fields.name) role.name = *fields.name;
    if (fields.hasColor) role.color = fields.color;
    if (fields.hoist) role.hoist = *fields.hoist;
    if (fields.permissions) {
        const std::int64_t changed = role.permissions ^ *fields.permissions;
        if (changed & ~perm::grantableBits(ctx.actor)) return Reply::error(Fault::NoRight);
        role.permissions = *fields.permissions;
    }
    s.store.updateRole(role);
    return serverChanged(s, ctx.server.id);
}

Reply deleteRole(Services& s, Request& req) {
    VELICOR_TRY(ctx, editableRole(s, req));
    Transaction tx(s.store);
    s.store.deleteRole(ctx.role.id);
    tx.commit();
    return serverChanged(s, ctx.server.id);
}

Reply moveRole(Services& s, Request& req) {
    VELICOR_TRY(ctx, editableRole(s, req));
    VELICOR_TRY(body, Body::parse(req.body));
    VELICOR_TRY(direction, body.oneOf("direction", {"up", "down"}));
    auto roles = perm::rolesByPosition(ctx.server);
    auto it = std::find_if(roles.begin(), roles.end(), [&](const RoleRow& r) { return r.id == ctx.role.id; });
    const bool up = direction == "up";
    if (up ? it != roles.begin() : std::next(it) != roles.end()) {
        auto other = up ? std::prev(it) : std::next(it);
        // Moving up trades places with the role above, which must be within reach too.
        if (!perm::isRoleEditable(ctx.actor, *other)) return Reply::error(Fault::NoRight);
        std::iter_swap(it, other);
        std::vector<std::string> order;
        for (const auto& r : roles) order.push_back(r.id);
        Transaction tx(s.store);
        s.store.setRoleOrder(order);
        tx.commit();
    }
    return serverChanged(s, ctx.server.id);
}

}  // namespace velicor::api
