#pragma once
// Template definitions of SqlStore: included by the two files that instantiate
// it (sqlite_store.cpp, pg_store.cpp), nowhere else.
#include <algorithm>

#include "core/crypto.h"
#include "store/row_readers.h"
#include "store/sql_store.h"

namespace velicor {

template <class Db>
int SqlStore<Db>::purgeExpiredSessions(Millis now) {
    auto q = db_.prepare("DELETE FROM sessions WHERE expires_at <= ?");
    q.with(now).run();
    return q.changes();
}

// ---- Accounts

template <class Db>
std::optional<UserRow> SqlStore<Db>::createUser(const std::string& name, const std::string& email,
                                        const std::string& passwordHash, Millis now) {
    // The unique index decides, also between instances signing the same address up at once.
    UserRow u{newId(), name, email, std::nullopt};
    auto q = db_.prepare("INSERT INTO users (id, name, email, password_hash, created_at) VALUES (?, ?, ?, ?, ?) "
                         "ON CONFLICT (email) DO NOTHING");
    q.with(u.id, u.name, u.email, passwordHash, now).run();
    if (q.changes() == 0) return std::nullopt;
    return u;
}

template <class Db>
std::optional<UserRow> SqlStore<Db>::user(const std::string& userId) {
    auto s = db_.prepare(std::string("SELECT ") + kUserCols + " FROM users u WHERE u.id = ?");
    s.with(userId);
    if (!s.step()) return std::nullopt;
    return readUser(s);
}

template <class Db>
std::optional<UserRow> SqlStore<Db>::userByEmail(const std::string& email) {
    auto s = db_.prepare(std::string("SELECT ") + kUserCols + " FROM users u WHERE u.email = ?");
    s.with(email);
    if (!s.step()) return std::nullopt;
    return readUser(s);
}

template <class Db>
std::vector<UserRow> SqlStore<Db>::usersByName(const std::string& exactName) {
    auto s = db_.prepare(std::string("SELECT ") + kUserCols + " FROM users u WHERE u.name = ? ORDER BY u.created_at");
    s.with(exactName);
    std::vector<UserRow> out;
    while (s.step()) out.push_back(readUser(s));
    return out;
}

template <class Db>
std::optional<std::string> SqlStore<Db>::passwordHash(const std::string& userId) {
    auto s = db_.prepare("SELECT password_hash FROM users WHERE id = ?");
    s.with(userId);
    if (!s.step()) return std::nullopt;
    return s.text(0);
}

template <class Db>
void SqlStore<Db>::setPasswordHash(const std::string& userId, const std::string& hash) {
    db_.prepare("UPDATE users SET password_hash = ? WHERE id = ?").with(hash, userId).run();
}

template <class Db>
void SqlStore<Db>::setUserName(const std::string& userId, const std::string& name) {
    db_.prepare("UPDATE users SET name = ? WHERE id = ?").with(name, userId).run();
}

template <class Db>
void SqlStore<Db>::setUserImage(const std::string& userId, const std::optional<std::string>& fileName) {
    db_.prepare("UPDATE users SET image = ? WHERE id = ?").with(fileName, userId).run();
}

template <class Db>
SessionRow SqlStore<Db>::createSession(const std::string& userId, const std::string& tokenHash, Millis now,
                                      Millis expiresAt) {
    SessionRow row{newId(), userId, now, expiresAt};
    db_.prepare("INSERT INTO sessions (id, user_id, token_hash, created_at, expires_at) VALUES (?, ?, ?, ?, ?)")
        .with(row.id, userId, tokenHash, now, expiresAt)
        .run();
    return row;
}

template <class Db>
std::optional<SessionRow> SqlStore<Db>::sessionByTokenHash(const std::string& tokenHash, Millis now) {
    auto s = db_.prepare(
        "SELECT id, user_id, created_at, expires_at FROM sessions WHERE token_hash = ? AND expires_at > ?");
    s.with(tokenHash, now);
    if (!s.step()) return std::nullopt;
    return SessionRow{s.text(0), s.text(1), s.integer(2), s.integer(3)};
}

template <class Db>
void SqlStore<Db>::deleteSession(const std::string& tokenHash) {
    db_.prepare("DELETE FROM sessions WHERE token_hash = ?").with(tokenHash).run();
}

template <class Db>
void SqlStore<Db>::deleteOtherSessions(const std::string& userId, const std::string& keepTokenHash) {
    db_.prepare("DELETE FROM sessions WHERE user_id = ? AND token_hash <> ?").with(userId, keepTokenHash).run();
}

// ---- Servers

template <class Db>
std::string SqlStore<Db>::createServer(const std::string& ownerId, const std::string& name,
                                      const std::string& inviteCode, Millis now) {
    const std::string id = newId();
    db_.prepare("INSERT INTO servers (id, name, owner_id, invite_code, created_at) VALUES (?, ?, ?, ?, ?)")
        .with(id, name, ownerId, inviteCode, now)
        .run();
    addMember(id, ownerId, now);
    addChannel(id, ChannelKind::Text, "geral", std::nullopt);
    addChannel(id, ChannelKind::Voice, "Geral", std::nullopt);
    return id;
}

template <class Db>
void SqlStore<Db>::loadServerParts(ServerData& s) {
    {
        auto q = db_.prepare(
            "SELECT id, server_id, name, color, position, hoist, permissions FROM roles WHERE server_id = ? "
            "ORDER BY position, rowid");
        q.with(s.id);
        while (q.step())
            s.roles.push_back({q.text(0), q.text(1), q.text(2), q.optText(3), q.integer(4), q.boolean(5), q.integer(6)});
    }
    {
        auto q = db_.prepare("SELECT id, server_id, name, position FROM categories WHERE server_id = ? "
                             "ORDER BY position, rowid");
        q.with(s.id);
        while (q.step()) s.categories.push_back({q.text(0), q.text(1), q.text(2), q.integer(3)});
    }
    {
        auto q = db_.prepare("SELECT id, server_id, name, position, category_id, kind FROM channels "
                             "WHERE server_id = ? ORDER BY position, rowid");
        q.with(s.id);
        while (q.step()) {
            ChannelRow c = readChannel(q);
            (c.kind == ChannelKind::Voice ? s.voiceRooms : s.textChannels).push_back(std::move(c));
        }
    }
    {
        auto q = db_.prepare(std::string("SELECT ") + kUserCols +
                             ", m.voice_muted FROM members m JOIN users u ON u.id = m.user_id "
                             "WHERE m.server_id = ? ORDER BY m.seq");
        q.with(s.id);
        while (q.step()) {
            UserRow u = readUser(q);
            s.members.push_back({u.id, u.name, u.image, {}, q.boolean(4)});
        }
    }
    {
        auto q = db_.prepare("SELECT mr.user_id, mr.role_id FROM member_roles mr JOIN roles r ON r.id = mr.role_id "
                             "WHERE mr.server_id = ? ORDER BY r.position, r.rowid");
        q.with(s.id);
        while (q.step()) {
            const std::string userId = q.text(0);
            for (auto& m : s.members)
                if (m.userId == userId) m.roleIds.push_back(q.text(1));
        }
    }
}

template <class Db>
std::optional<ServerData> SqlStore<Db>::server(const std::string& serverId) {
    auto q = db_.prepare("SELECT id, name, owner_id, invite_code, image FROM servers WHERE id = ?");
    q.with(serverId);
    if (!q.step()) return std::nullopt;
    ServerData s;
    s.id = q.text(0);
    s.name = q.text(1);
    s.ownerId = q.text(2);
    s.inviteCode = q.text(3);
    s.image = q.optText(4);
    loadServerParts(s);
    return s;
}

template <class Db>
std::vector<std::string> SqlStore<Db>::serverIdsOfUser(const std::string& userId) {
    std::vector<std::string> ids;
    auto q = db_.prepare("SELECT server_id FROM members WHERE user_id = ? ORDER BY sort_order, seq");
    q.with(userId);
    while (q.step()) ids.push_back(q.text(0));
    return ids;
}

template <class Db>
std::vector<ServerData> SqlStore<Db>::serversOfUser(const std::string& userId) {
    std::vector<ServerData> out;
    for (const auto& id : serverIdsOfUser(userId))
        if (auto s = server(id)) out.push_back(std::move(*s));
    return out;
}

template <class Db>
std::optional<std::string> SqlStore<Db>::serverIdByInvite(const std::string& inviteCode) {
    auto q = db_.prepare("SELECT id FROM servers WHERE invite_code = ?");
    q.with(inviteCode);
    if (!q.step()) return std::nullopt;
    return q.text(0);
}

template <class Db>
bool SqlStore<Db>::inviteCodeTaken(const std::string& inviteCode) { return serverIdByInvite(inviteCode).has_value(); }

template <class Db>
void SqlStore<Db>::renameServer(const std::string& serverId, const std::string& name) {
    db_.prepare("UPDATE servers SET name = ? WHERE id = ?").with(name, serverId).run();
}

template <class Db>
void SqlStore<Db>::setServerImage(const std::string& serverId, const std::optional<std::string>& fileName) {
    db_.prepare("UPDATE servers SET image = ? WHERE id = ?").with(fileName, serverId).run();
}

template <class Db>
void SqlStore<Db>::setInviteCode(const std::string& serverId, const std::string& inviteCode) {
    db_.prepare("UPDATE servers SET invite_code = ? WHERE id = ?").with(inviteCode, serverId).run();
}

template <class Db>
void SqlStore<Db>::setServerOrder(const std::string& userId, const std::vector<std::string>& serverIds) {
    std::vector<std::string> current;
    {
        auto q = db_.prepare("SELECT server_id FROM members WHERE user_id = ? ORDER BY sort_order, seq");
        q.with(userId);
        while (q.step()) current.push_back(q.text(0));
    }
    std::vector<std::string> order;
    for (const auto& id : serverIds)
        if (std::find(current.begin(), current.end(), id) != current.end() &&
            std::find(order.begin(), order.end(), id) == order.end())
            order.push_back(id);
    for (const auto& id : current)
        if (std::find(order.begin(), order.end(), id) == order.end()) order.push_back(id);
    for (std::size_t i = 0; i < order.size(); ++i) {
        db_.prepare("UPDATE members SET sort_order = ? WHERE user_id = ? AND server_id = ?")
            .with(static_cast<std::int64_t>(i), userId, order[i])
            .run();
    }
}

template <class Db>
std::vector<std::string> SqlStore<Db>::memberIds(const std::string& serverId) {
    auto q = db_.prepare("SELECT user_id FROM members WHERE server_id = ? ORDER BY seq");
    q.with(serverId);
    std::vector<std::string> out;
    while (q.step()) out.push_back(q.text(0));
    return out;
}

template <class Db>
bool SqlStore<Db>::isMember(const std::string& serverId, const std::string& userId) {
    auto q = db_.prepare("SELECT 1 FROM members WHERE server_id = ? AND user_id = ?");
    q.with(serverId, userId);
    return q.step();
}

template <class Db>
void SqlStore<Db>::addMember(const std::string& serverId, const std::string& userId, Millis now) {
    serialised({"members:" + serverId, "memberships:" + userId}, [&] {
        db_.prepare(
               "INSERT INTO members (server_id, user_id, sort_order, joined_at, seq) VALUES (?, ?, "
               "(SELECT COALESCE(MAX(sort_order), -1) + 1 FROM members WHERE user_id = ?), ?, "
               "(SELECT COALESCE(MAX(seq), -1) + 1 FROM members WHERE server_id = ?)) ON CONFLICT DO NOTHING")
            .with(serverId, userId, userId, now, serverId)
            .run();
    });
}

template <class Db>
void SqlStore<Db>::removeMember(const std::string& serverId, const std::string& userId) {
    db_.prepare("DELETE FROM members WHERE server_id = ? AND user_id = ?").with(serverId, userId).run();
}

template <class Db>
void SqlStore<Db>::setMemberRoles(const std::string& serverId, const std::string& userId,
                                 const std::vector<std::string>& roleIds) {
    db_.prepare("DELETE FROM member_roles WHERE server_id = ? AND user_id = ?").with(serverId, userId).run();
    for (const auto& roleId : roleIds)
        db_.prepare("INSERT INTO member_roles (server_id, user_id, role_id) VALUES (?, ?, ?) ON CONFLICT DO NOTHING")
            .with(serverId, userId, roleId)
            .run();
}

template <class Db>
void SqlStore<Db>::setMemberVoiceMuted(const std::string& serverId, const std::string& userId, bool muted) {
    db_.prepare("UPDATE members SET voice_muted = ? WHERE server_id = ? AND user_id = ?")
        .with(muted, serverId, userId)
        .run();
}

// ---- Bans

template <class Db>
bool SqlStore<Db>::isBanned(const std::string& serverId, const std::string& userId) {
    auto q = db_.prepare("SELECT 1 FROM bans WHERE server_id = ? AND user_id = ?");
    q.with(serverId, userId);
    return q.step();
}

template <class Db>
void SqlStore<Db>::addBan(const std::string& serverId, const std::string& userId, const std::string& byUserId,
                         Millis now) {
    db_.prepare("INSERT INTO bans (server_id, user_id, by_user_id, created_at) VALUES (?, ?, ?, ?) "
                "ON CONFLICT (server_id, user_id) DO UPDATE SET by_user_id = excluded.by_user_id, "
                "created_at = excluded.created_at")
        .with(serverId, userId, byUserId, now)
        .run();
}

template <class Db>
bool SqlStore<Db>::removeBan(const std::string& serverId, const std::string& userId) {
    auto q = db_.prepare("DELETE FROM bans WHERE server_id = ? AND user_id = ?");
    q.with(serverId, userId).run();
    return q.changes() > 0;
}

template <class Db>
std::vector<BanRow> SqlStore<Db>::bans(const std::string& serverId) {
    auto q = db_.prepare(std::string("SELECT ") + kUserCols +
                         ", b.created_at FROM bans b JOIN users u ON u.id = b.user_id WHERE b.server_id = ? "
                         "ORDER BY b.created_at");
    q.with(serverId);
    std::vector<BanRow> out;
    while (q.step()) out.push_back({readUser(q), q.integer(4)});
    return out;
}

// ---- Categories and channels

template <class Db>
std::string SqlStore<Db>::addCategory(const std::string& serverId, const std::string& name) {
    const std::string id = newId();
    serialised({"categories:" + serverId}, [&] {
        db_.prepare("INSERT INTO categories (id, server_id, name, position) VALUES (?, ?, ?, "
                    "(SELECT COALESCE(MAX(position), -1) + 1 FROM categories WHERE server_id = ?))")
            .with(id, serverId, name, serverId)
            .run();
    });
    return id;
}

template <class Db>
std::optional<CategoryRow> SqlStore<Db>::category(const std::string& categoryId) {
    auto q = db_.prepare("SELECT id, server_id, name, position FROM categories WHERE id = ?");
    q.with(categoryId);
    if (!q.step()) return std::nullopt;
    return CategoryRow{q.text(0), q.text(1), q.text(2), q.integer(3)};
}

template <class Db>
void SqlStore<Db>::deleteCategory(const std::string& categoryId) {
    db_.prepare("UPDATE channels SET category_id = NULL WHERE category_id = ?").with(categoryId).run();
    db_.prepare("DELETE FROM categories WHERE id = ?").with(categoryId).run();
}

template <class Db>
void SqlStore<Db>::setOrder(std::string_view table, const std::vector<std::string>& orderedIds) {
    // One fixed statement per table: the SQL text never comes from a value.
    const char* sql = table == "categories" ? "UPDATE categories SET position = ? WHERE id = ?"
                      : table == "channels" ? "UPDATE channels SET position = ? WHERE id = ?"
                                            : "UPDATE roles SET position = ? WHERE id = ?";
    for (std::size_t i = 0; i < orderedIds.size(); ++i)
        db_.prepare(sql).with(static_cast<std::int64_t>(i), orderedIds[i]).run();
}

template <class Db>
void SqlStore<Db>::setCategoryOrder(const std::vector<std::string>& orderedIds) { setOrder("categories", orderedIds); }
template <class Db>
void SqlStore<Db>::setChannelOrder(const std::vector<std::string>& orderedIds) { setOrder("channels", orderedIds); }
template <class Db>
void SqlStore<Db>::setRoleOrder(const std::vector<std::string>& orderedIds) { setOrder("roles", orderedIds); }

template <class Db>
std::string SqlStore<Db>::addChannel(const std::string& serverId, ChannelKind kind, const std::string& name,
                                    const std::optional<std::string>& categoryId) {
    const std::string id = newId();
    const char* kindText = kind == ChannelKind::Voice ? "voice" : "text";
    serialised({"channels:" + serverId}, [&] {
        db_.prepare("INSERT INTO channels (id, server_id, kind, name, position, category_id) VALUES (?, ?, ?, ?, "
                    "(SELECT COALESCE(MAX(position), -1) + 1 FROM channels WHERE server_id = ? AND kind = ?), ?)")
            .with(id, serverId, kindText, name, serverId, kindText, categoryId)
            .run();
    });
    return id;
}

template <class Db>
std::optional<ChannelRow> SqlStore<Db>::channel(const std::string& channelId) {
    auto q = db_.prepare("SELECT id, server_id, name, position, category_id, kind FROM channels WHERE id = ?");
    q.with(channelId);
    if (!q.step()) return std::nullopt;
    return readChannel(q);
}

template <class Db>
void SqlStore<Db>::setChannelCategory(const std::string& channelId, const std::optional<std::string>& categoryId) {
    db_.prepare("UPDATE channels SET category_id = ? WHERE id = ?").with(categoryId, channelId).run();
}

// ---- Roles

template <class Db>
std::string SqlStore<Db>::addRole(const RoleRow& role) {
    const std::string id = newId();
    serialised({"roles:" + role.serverId}, [&] {
        db_.prepare("INSERT INTO roles (id, server_id, name, color, position, hoist, permissions) VALUES (?, ?, ?, ?, "
                    "(SELECT COALESCE(MAX(position), -1) + 1 FROM roles WHERE server_id = ?), ?, ?)")
            .with(id, role.serverId, role.name, role.color, role.serverId, role.hoist, role.permissions)
            .run();
    });
    return id;
}

template <class Db>
std::optional<RoleRow> SqlStore<Db>::role(const std::string& roleId) {
    auto q = db_.prepare("SELECT id, server_id, name, color, position, hoist, permissions FROM roles WHERE id = ?");
    q.with(roleId);
    if (!q.step()) return std::nullopt;
    return RoleRow{q.text(0), q.text(1), q.text(2), q.optText(3), q.integer(4), q.boolean(5), q.integer(6)};
}

template <class Db>
void SqlStore<Db>::updateRole(const RoleRow& role) {
    db_.prepare("UPDATE roles SET name = ?, color = ?, hoist = ?, permissions = ? WHERE id = ?")
        .with(role.name, role.color, role.hoist, role.permissions, role.id)
        .run();
}

template <class Db>
void SqlStore<Db>::deleteRole(const std::string& roleId) {
    db_.prepare("DELETE FROM roles WHERE id = ?").with(roleId).run();
}

}  // namespace velicor
