#include "store/sqlite_store.h"

#include <algorithm>

#include "core/crypto.h"

namespace velicor {
namespace {

// Versioned schema: each entry runs once, in order, inside one transaction.
const char* const kMigrations[] = {
    R"sql(
CREATE TABLE users (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  email TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  image TEXT,
  created_at INTEGER NOT NULL
);
CREATE INDEX users_name ON users(name);
CREATE TABLE sessions (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  token_hash TEXT NOT NULL UNIQUE,
  created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL
);
CREATE TABLE servers (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  owner_id TEXT NOT NULL REFERENCES users(id),
  invite_code TEXT NOT NULL UNIQUE,
  image TEXT,
  created_at INTEGER NOT NULL
);
CREATE TABLE members (
  server_id TEXT NOT NULL REFERENCES servers(id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  voice_muted INTEGER NOT NULL DEFAULT 0,
  sort_order INTEGER NOT NULL,
  joined_at INTEGER NOT NULL,
  seq INTEGER NOT NULL,
  PRIMARY KEY (server_id, user_id)
);
CREATE INDEX members_user ON members(user_id);
CREATE TABLE roles (
  id TEXT PRIMARY KEY,
  server_id TEXT NOT NULL REFERENCES servers(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  color TEXT,
  position INTEGER NOT NULL,
  hoist INTEGER NOT NULL,
  permissions INTEGER NOT NULL
);
CREATE INDEX roles_server ON roles(server_id);
CREATE TABLE member_roles (
  server_id TEXT NOT NULL,
  user_id TEXT NOT NULL,
  role_id TEXT NOT NULL REFERENCES roles(id) ON DELETE CASCADE,
  PRIMARY KEY (server_id, user_id, role_id),
  FOREIGN KEY (server_id, user_id) REFERENCES members(server_id, user_id) ON DELETE CASCADE
);
CREATE TABLE categories (
  id TEXT PRIMARY KEY,
  server_id TEXT NOT NULL REFERENCES servers(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  position INTEGER NOT NULL
);
CREATE INDEX categories_server ON categories(server_id);
CREATE TABLE channels (
  id TEXT PRIMARY KEY,
  server_id TEXT NOT NULL REFERENCES servers(id) ON DELETE CASCADE,
  kind TEXT NOT NULL CHECK (kind IN ('text', 'voice')),
  name TEXT NOT NULL,
  position INTEGER NOT NULL,
  category_id TEXT REFERENCES categories(id) ON DELETE SET NULL
);
CREATE INDEX channels_server ON channels(server_id);
CREATE TABLE bans (
  server_id TEXT NOT NULL REFERENCES servers(id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  by_user_id TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (server_id, user_id)
);
CREATE TABLE dms (
  id TEXT PRIMARY KEY,
  user_a TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  user_b TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  unread_a INTEGER NOT NULL DEFAULT 0,
  unread_b INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  UNIQUE (user_a, user_b),
  CHECK (user_a < user_b)
);
CREATE INDEX dms_b ON dms(user_b);
CREATE TABLE messages (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  id TEXT NOT NULL UNIQUE,
  channel_id TEXT NOT NULL,
  author_id TEXT NOT NULL,
  author_name TEXT NOT NULL,
  author_image TEXT,
  content TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX messages_channel ON messages(channel_id, seq);
CREATE TABLE friend_links (
  id TEXT PRIMARY KEY,
  from_user TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  to_user TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  pair_key TEXT NOT NULL UNIQUE,
  accepted INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL
);
CREATE INDEX friend_links_from ON friend_links(from_user);
CREATE INDEX friend_links_to ON friend_links(to_user);
CREATE TABLE quests (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  id TEXT NOT NULL UNIQUE,
  server_id TEXT NOT NULL REFERENCES servers(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  done INTEGER NOT NULL DEFAULT 0,
  done_by TEXT,
  created_by TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX quests_server ON quests(server_id, seq);
)sql",
};

std::string pairKey(const std::string& a, const std::string& b) { return a < b ? a + "|" + b : b + "|" + a; }

UserRow readUser(sqlite::Stmt& s, int from = 0) {
    return {s.text(from), s.text(from + 1), s.text(from + 2), s.optText(from + 3)};
}

ChannelRow readChannel(sqlite::Stmt& s) {
    return {s.text(0), s.text(1), s.text(2), s.integer(3), s.optText(4),
            s.text(5) == "voice" ? ChannelKind::Voice : ChannelKind::Text};
}

MessageRow readMessage(sqlite::Stmt& s) {
    return {s.text(0), s.text(1), s.text(2), s.text(3), s.optText(4), s.text(5), s.integer(6)};
}

QuestRow readQuest(sqlite::Stmt& s) {
    return {s.text(0), s.text(1), s.text(2), s.boolean(3), s.optText(4), s.text(5), s.integer(6)};
}

constexpr const char* kUserCols = "u.id, u.name, u.email, u.image";
constexpr const char* kMessageCols = "id, channel_id, author_id, author_name, author_image, content, created_at";
constexpr const char* kQuestCols = "id, server_id, title, done, done_by, created_by, created_at";

}  // namespace

SqliteStore::SqliteStore(const std::string& path, MediaUrls urls) : Store(std::move(urls)), db_(path) {
    db_.exec("PRAGMA foreign_keys = ON");
    db_.exec("PRAGMA busy_timeout = 5000");
    if (path != ":memory:") db_.exec("PRAGMA journal_mode = WAL");
    db_.exec("PRAGMA synchronous = NORMAL");
    migrate();
}

int SqliteStore::schemaVersion() {
    auto s = db_.prepare("PRAGMA user_version");
    s.step();
    return static_cast<int>(s.integer(0));
}

void SqliteStore::migrate() {
    const int have = schemaVersion();
    const int want = static_cast<int>(std::size(kMigrations));
    for (int v = have; v < want; ++v) {
        db_.exec("BEGIN IMMEDIATE");
        try {
            db_.exec(kMigrations[v]);
            // user_version takes no bound parameter; the value is our own integer.
            db_.exec("PRAGMA user_version = " + std::to_string(v + 1));
            db_.exec("COMMIT");
        } catch (...) {
            db_.exec("ROLLBACK");
            throw;
        }
    }
}

void SqliteStore::begin() { db_.exec("BEGIN IMMEDIATE"); }
void SqliteStore::commit() { db_.exec("COMMIT"); }
void SqliteStore::rollback() { db_.exec("ROLLBACK"); }

// ---- Accounts

Result<UserRow> SqliteStore::createUser(const std::string& name, const std::string& email,
                                        const std::string& passwordHash, Millis now) {
    if (userByEmail(email)) return ApiError{422, "USER_ALREADY_EXISTS", "Este e-mail já tem uma conta."};
    UserRow u{newId(), name, email, std::nullopt};
    db_.prepare("INSERT INTO users (id, name, email, password_hash, created_at) VALUES (?, ?, ?, ?, ?)")
        .with(u.id, u.name, u.email, passwordHash, now)
        .run();
    return u;
}

std::optional<UserRow> SqliteStore::user(const std::string& userId) {
    auto s = db_.prepare(std::string("SELECT ") + kUserCols + " FROM users u WHERE u.id = ?");
    s.with(userId);
    if (!s.step()) return std::nullopt;
    return readUser(s);
}

std::optional<UserRow> SqliteStore::userByEmail(const std::string& email) {
    auto s = db_.prepare(std::string("SELECT ") + kUserCols + " FROM users u WHERE u.email = ?");
    s.with(email);
    if (!s.step()) return std::nullopt;
    return readUser(s);
}

std::vector<UserRow> SqliteStore::usersByName(const std::string& exactName) {
    auto s = db_.prepare(std::string("SELECT ") + kUserCols + " FROM users u WHERE u.name = ? ORDER BY u.created_at");
    s.with(exactName);
    std::vector<UserRow> out;
    while (s.step()) out.push_back(readUser(s));
    return out;
}

std::optional<std::string> SqliteStore::passwordHash(const std::string& userId) {
    auto s = db_.prepare("SELECT password_hash FROM users WHERE id = ?");
    s.with(userId);
    if (!s.step()) return std::nullopt;
    return s.text(0);
}

void SqliteStore::setPasswordHash(const std::string& userId, const std::string& hash) {
    db_.prepare("UPDATE users SET password_hash = ? WHERE id = ?").with(hash, userId).run();
}

void SqliteStore::setUserName(const std::string& userId, const std::string& name) {
    db_.prepare("UPDATE users SET name = ? WHERE id = ?").with(name, userId).run();
}

void SqliteStore::setUserImage(const std::string& userId, const std::optional<std::string>& fileName) {
    db_.prepare("UPDATE users SET image = ? WHERE id = ?").with(fileName, userId).run();
}

SessionRow SqliteStore::createSession(const std::string& userId, const std::string& tokenHash, Millis now,
                                      Millis expiresAt) {
    SessionRow row{newId(), userId, now, expiresAt};
    db_.prepare("INSERT INTO sessions (id, user_id, token_hash, created_at, expires_at) VALUES (?, ?, ?, ?, ?)")
        .with(row.id, userId, tokenHash, now, expiresAt)
        .run();
    return row;
}

std::optional<SessionRow> SqliteStore::sessionByTokenHash(const std::string& tokenHash, Millis now) {
    auto s = db_.prepare(
        "SELECT id, user_id, created_at, expires_at FROM sessions WHERE token_hash = ? AND expires_at > ?");
    s.with(tokenHash, now);
    if (!s.step()) return std::nullopt;
    return SessionRow{s.text(0), s.text(1), s.integer(2), s.integer(3)};
}

void SqliteStore::deleteSession(const std::string& tokenHash) {
    db_.prepare("DELETE FROM sessions WHERE token_hash = ?").with(tokenHash).run();
}

void SqliteStore::deleteOtherSessions(const std::string& userId, const std::string& keepTokenHash) {
    db_.prepare("DELETE FROM sessions WHERE user_id = ? AND token_hash <> ?").with(userId, keepTokenHash).run();
}

// ---- Servers

std::string SqliteStore::createServer(const std::string& ownerId, const std::string& name,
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

void SqliteStore::loadServerParts(ServerData& s) {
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

std::optional<ServerData> SqliteStore::server(const std::string& serverId) {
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

std::vector<ServerData> SqliteStore::serversOfUser(const std::string& userId) {
    std::vector<std::string> ids;
    {
        auto q = db_.prepare("SELECT server_id FROM members WHERE user_id = ? ORDER BY sort_order, seq");
        q.with(userId);
        while (q.step()) ids.push_back(q.text(0));
    }
    std::vector<ServerData> out;
    for (const auto& id : ids)
        if (auto s = server(id)) out.push_back(std::move(*s));
    return out;
}

std::optional<std::string> SqliteStore::serverIdByInvite(const std::string& inviteCode) {
    auto q = db_.prepare("SELECT id FROM servers WHERE invite_code = ?");
    q.with(inviteCode);
    if (!q.step()) return std::nullopt;
    return q.text(0);
}

bool SqliteStore::inviteCodeTaken(const std::string& inviteCode) { return serverIdByInvite(inviteCode).has_value(); }

void SqliteStore::renameServer(const std::string& serverId, const std::string& name) {
    db_.prepare("UPDATE servers SET name = ? WHERE id = ?").with(name, serverId).run();
}

void SqliteStore::setServerImage(const std::string& serverId, const std::optional<std::string>& fileName) {
    db_.prepare("UPDATE servers SET image = ? WHERE id = ?").with(fileName, serverId).run();
}

void SqliteStore::setInviteCode(const std::string& serverId, const std::string& inviteCode) {
    db_.prepare("UPDATE servers SET invite_code = ? WHERE id = ?").with(inviteCode, serverId).run();
}

void SqliteStore::setServerOrder(const std::string& userId, const std::vector<std::string>& serverIds) {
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

std::vector<std::string> SqliteStore::memberIds(const std::string& serverId) {
    auto q = db_.prepare("SELECT user_id FROM members WHERE server_id = ? ORDER BY seq");
    q.with(serverId);
    std::vector<std::string> out;
    while (q.step()) out.push_back(q.text(0));
    return out;
}

bool SqliteStore::isMember(const std::string& serverId, const std::string& userId) {
    auto q = db_.prepare("SELECT 1 FROM members WHERE server_id = ? AND user_id = ?");
    q.with(serverId, userId);
    return q.step();
}

void SqliteStore::addMember(const std::string& serverId, const std::string& userId, Millis now) {
    db_.prepare(
           "INSERT OR IGNORE INTO members (server_id, user_id, sort_order, joined_at, seq) VALUES (?, ?, "
           "(SELECT COALESCE(MAX(sort_order), -1) + 1 FROM members WHERE user_id = ?), ?, "
           "(SELECT COALESCE(MAX(seq), -1) + 1 FROM members WHERE server_id = ?))")
        .with(serverId, userId, userId, now, serverId)
        .run();
}

void SqliteStore::removeMember(const std::string& serverId, const std::string& userId) {
    db_.prepare("DELETE FROM members WHERE server_id = ? AND user_id = ?").with(serverId, userId).run();
}

void SqliteStore::setMemberRoles(const std::string& serverId, const std::string& userId,
                                 const std::vector<std::string>& roleIds) {
    db_.prepare("DELETE FROM member_roles WHERE server_id = ? AND user_id = ?").with(serverId, userId).run();
    for (const auto& roleId : roleIds)
        db_.prepare("INSERT OR IGNORE INTO member_roles (server_id, user_id, role_id) VALUES (?, ?, ?)")
            .with(serverId, userId, roleId)
            .run();
}

void SqliteStore::setMemberVoiceMuted(const std::string& serverId, const std::string& userId, bool muted) {
    db_.prepare("UPDATE members SET voice_muted = ? WHERE server_id = ? AND user_id = ?")
        .with(muted, serverId, userId)
        .run();
}

// ---- Bans

bool SqliteStore::isBanned(const std::string& serverId, const std::string& userId) {
    auto q = db_.prepare("SELECT 1 FROM bans WHERE server_id = ? AND user_id = ?");
    q.with(serverId, userId);
    return q.step();
}

void SqliteStore::addBan(const std::string& serverId, const std::string& userId, const std::string& byUserId,
                         Millis now) {
    db_.prepare("INSERT OR REPLACE INTO bans (server_id, user_id, by_user_id, created_at) VALUES (?, ?, ?, ?)")
        .with(serverId, userId, byUserId, now)
        .run();
}

bool SqliteStore::removeBan(const std::string& serverId, const std::string& userId) {
    auto q = db_.prepare("DELETE FROM bans WHERE server_id = ? AND user_id = ?");
    q.with(serverId, userId).run();
    return q.changes() > 0;
}

std::vector<BanRow> SqliteStore::bans(const std::string& serverId) {
    auto q = db_.prepare(std::string("SELECT ") + kUserCols +
                         ", b.created_at FROM bans b JOIN users u ON u.id = b.user_id WHERE b.server_id = ? "
                         "ORDER BY b.created_at");
    q.with(serverId);
    std::vector<BanRow> out;
    while (q.step()) out.push_back({readUser(q), q.integer(4)});
    return out;
}

// ---- Categories and channels

std::string SqliteStore::addCategory(const std::string& serverId, const std::string& name) {
    const std::string id = newId();
    db_.prepare("INSERT INTO categories (id, server_id, name, position) VALUES (?, ?, ?, "
                "(SELECT COALESCE(MAX(position), -1) + 1 FROM categories WHERE server_id = ?))")
        .with(id, serverId, name, serverId)
        .run();
    return id;
}

std::optional<CategoryRow> SqliteStore::category(const std::string& categoryId) {
    auto q = db_.prepare("SELECT id, server_id, name, position FROM categories WHERE id = ?");
    q.with(categoryId);
    if (!q.step()) return std::nullopt;
    return CategoryRow{q.text(0), q.text(1), q.text(2), q.integer(3)};
}

void SqliteStore::deleteCategory(const std::string& categoryId) {
    db_.prepare("UPDATE channels SET category_id = NULL WHERE category_id = ?").with(categoryId).run();
    db_.prepare("DELETE FROM categories WHERE id = ?").with(categoryId).run();
}

void SqliteStore::setOrder(std::string_view table, const std::vector<std::string>& orderedIds) {
    // `table` is one of our own three names, never client input.
    const std::string sql = "UPDATE " + std::string(table) + " SET position = ? WHERE id = ?";
    for (std::size_t i = 0; i < orderedIds.size(); ++i)
        db_.prepare(sql).with(static_cast<std::int64_t>(i), orderedIds[i]).run();
}

void SqliteStore::setCategoryOrder(const std::vector<std::string>& orderedIds) { setOrder("categories", orderedIds); }
void SqliteStore::setChannelOrder(const std::vector<std::string>& orderedIds) { setOrder("channels", orderedIds); }
void SqliteStore::setRoleOrder(const std::vector<std::string>& orderedIds) { setOrder("roles", orderedIds); }

std::string SqliteStore::addChannel(const std::string& serverId, ChannelKind kind, const std::string& name,
                                    const std::optional<std::string>& categoryId) {
    const std::string id = newId();
    const char* kindText = kind == ChannelKind::Voice ? "voice" : "text";
    db_.prepare("INSERT INTO channels (id, server_id, kind, name, position, category_id) VALUES (?, ?, ?, ?, "
                "(SELECT COALESCE(MAX(position), -1) + 1 FROM channels WHERE server_id = ? AND kind = ?), ?)")
        .with(id, serverId, kindText, name, serverId, kindText, categoryId)
        .run();
    return id;
}

std::optional<ChannelRow> SqliteStore::channel(const std::string& channelId) {
    auto q = db_.prepare("SELECT id, server_id, name, position, category_id, kind FROM channels WHERE id = ?");
    q.with(channelId);
    if (!q.step()) return std::nullopt;
    return readChannel(q);
}

void SqliteStore::setChannelCategory(const std::string& channelId, const std::optional<std::string>& categoryId) {
    db_.prepare("UPDATE channels SET category_id = ? WHERE id = ?").with(categoryId, channelId).run();
}

// ---- Roles

std::string SqliteStore::addRole(const RoleRow& role) {
    const std::string id = newId();
    db_.prepare("INSERT INTO roles (id, server_id, name, color, position, hoist, permissions) VALUES (?, ?, ?, ?, "
                "(SELECT COALESCE(MAX(position), -1) + 1 FROM roles WHERE server_id = ?), ?, ?)")
        .with(id, role.serverId, role.name, role.color, role.serverId, role.hoist, role.permissions)
        .run();
    return id;
}

std::optional<RoleRow> SqliteStore::role(const std::string& roleId) {
    auto q = db_.prepare("SELECT id, server_id, name, color, position, hoist, permissions FROM roles WHERE id = ?");
    q.with(roleId);
    if (!q.step()) return std::nullopt;
    return RoleRow{q.text(0), q.text(1), q.text(2), q.optText(3), q.integer(4), q.boolean(5), q.integer(6)};
}

void SqliteStore::updateRole(const RoleRow& role) {
    db_.prepare("UPDATE roles SET name = ?, color = ?, hoist = ?, permissions = ? WHERE id = ?")
        .with(role.name, role.color, role.hoist, role.permissions, role.id)
        .run();
}

void SqliteStore::deleteRole(const std::string& roleId) {
    db_.prepare("DELETE FROM roles WHERE id = ?").with(roleId).run();
}

// ---- Messages

MessagePageRow SqliteStore::messages(const std::string& channelId, const std::optional<std::string>& beforeId,
                                     int limit) {
    MessagePageRow page;
    std::string sql = std::string("SELECT ") + kMessageCols + " FROM messages WHERE channel_id = ?";
    if (beforeId) sql += " AND seq < COALESCE((SELECT seq FROM messages WHERE id = ? AND channel_id = ?), -1)";
    sql += " ORDER BY seq DESC LIMIT ?";
    auto q = db_.prepare(sql);
    if (beforeId)
        q.with(channelId, *beforeId, channelId, static_cast<std::int64_t>(limit) + 1);
    else
        q.with(channelId, static_cast<std::int64_t>(limit) + 1);
    while (q.step()) page.messages.push_back(readMessage(q));
    if (page.messages.size() > static_cast<std::size_t>(limit)) {
        page.hasMore = true;
        page.messages.pop_back();
    }
    std::reverse(page.messages.begin(), page.messages.end());
    return page;
}

MessageRow SqliteStore::addMessage(const std::string& channelId, const UserRow& author, const std::string& content,
                                   Millis now) {
    MessageRow m{newId(), channelId, author.id, author.name, author.image, content, now};
    db_.prepare(std::string("INSERT INTO messages (") + kMessageCols + ") VALUES (?, ?, ?, ?, ?, ?, ?)")
        .with(m.id, m.channelId, m.authorId, m.authorName, m.authorImage, m.content, m.createdAt)
        .run();
    return m;
}

std::optional<MessageRow> SqliteStore::lastMessage(const std::string& channelId) {
    auto q = db_.prepare(std::string("SELECT ") + kMessageCols +
                         " FROM messages WHERE channel_id = ? ORDER BY seq DESC LIMIT 1");
    q.with(channelId);
    if (!q.step()) return std::nullopt;
    return readMessage(q);
}

// ---- Direct conversations

std::string SqliteStore::openDm(const std::string& userA, const std::string& userB, Millis now) {
    const std::string& a = std::min(userA, userB);
    const std::string& b = std::max(userA, userB);
    {
        auto q = db_.prepare("SELECT id FROM dms WHERE user_a = ? AND user_b = ?");
        q.with(a, b);
        if (q.step()) return q.text(0);
    }
    const std::string id = newId();
    db_.prepare("INSERT INTO dms (id, user_a, user_b, created_at, updated_at) VALUES (?, ?, ?, ?, ?)")
        .with(id, a, b, now, now)
        .run();
    return id;
}

std::optional<DmRow> SqliteStore::dm(const std::string& dmId, const std::string& viewerId) {
    std::string otherId;
    DmRow row;
    {
        auto q = db_.prepare(
            "SELECT user_a, user_b, unread_a, unread_b, updated_at FROM dms WHERE id = ? AND (user_a = ? OR user_b = ?)");
        q.with(dmId, viewerId, viewerId);
        if (!q.step()) return std::nullopt;
        const bool viewerIsA = q.text(0) == viewerId;
        otherId = viewerIsA ? q.text(1) : q.text(0);
        row.unread = viewerIsA ? q.integer(2) : q.integer(3);
        row.updatedAt = q.integer(4);
    }
    auto other = user(otherId);
    if (!other) return std::nullopt;
    other->email.clear();
    row.id = dmId;
    row.other = std::move(*other);
    row.lastMessage = lastMessage(dmId);
    return row;
}

std::vector<DmRow> SqliteStore::dmsOfUser(const std::string& userId) {
    std::vector<std::string> ids;
    {
        auto q = db_.prepare("SELECT id FROM dms WHERE user_a = ? OR user_b = ? ORDER BY updated_at DESC, id");
        q.with(userId, userId);
        while (q.step()) ids.push_back(q.text(0));
    }
    std::vector<DmRow> out;
    for (const auto& id : ids)
        if (auto d = dm(id, userId)) out.push_back(std::move(*d));
    return out;
}

std::vector<std::string> SqliteStore::dmParticipants(const std::string& dmId) {
    auto q = db_.prepare("SELECT user_a, user_b FROM dms WHERE id = ?");
    q.with(dmId);
    if (!q.step()) return {};
    return {q.text(0), q.text(1)};
}

void SqliteStore::dmMessageAdded(const std::string& dmId, const std::string& authorId, Millis now) {
    db_.prepare("UPDATE dms SET updated_at = MAX(updated_at, ?), "
                "unread_a = unread_a + (CASE WHEN user_a = ? THEN 0 ELSE 1 END), "
                "unread_b = unread_b + (CASE WHEN user_b = ? THEN 0 ELSE 1 END) WHERE id = ?")
        .with(now, authorId, authorId, dmId)
        .run();
}

void SqliteStore::markDmRead(const std::string& dmId, const std::string& userId) {
    db_.prepare("UPDATE dms SET unread_a = CASE WHEN user_a = ? THEN 0 ELSE unread_a END, "
                "unread_b = CASE WHEN user_b = ? THEN 0 ELSE unread_b END WHERE id = ?")
        .with(userId, userId, dmId)
        .run();
}

// ---- Friends

std::optional<FriendLink> SqliteStore::friendLink(const std::string& linkId) {
    auto q = db_.prepare("SELECT id, from_user, to_user, accepted FROM friend_links WHERE id = ?");
    q.with(linkId);
    if (!q.step()) return std::nullopt;
    return FriendLink{q.text(0), q.text(1), q.text(2), q.boolean(3)};
}

std::optional<FriendLink> SqliteStore::friendLinkBetween(const std::string& userA, const std::string& userB) {
    auto q = db_.prepare("SELECT id, from_user, to_user, accepted FROM friend_links WHERE pair_key = ?");
    q.with(pairKey(userA, userB));
    if (!q.step()) return std::nullopt;
    return FriendLink{q.text(0), q.text(1), q.text(2), q.boolean(3)};
}

std::string SqliteStore::addFriendRequest(const std::string& fromUserId, const std::string& toUserId, Millis now) {
    const std::string id = newId();
    db_.prepare("INSERT INTO friend_links (id, from_user, to_user, pair_key, created_at) VALUES (?, ?, ?, ?, ?)")
        .with(id, fromUserId, toUserId, pairKey(fromUserId, toUserId), now)
        .run();
    return id;
}

void SqliteStore::acceptFriendLink(const std::string& linkId) {
    db_.prepare("UPDATE friend_links SET accepted = 1 WHERE id = ?").with(linkId).run();
}

void SqliteStore::deleteFriendLink(const std::string& linkId) {
    db_.prepare("DELETE FROM friend_links WHERE id = ?").with(linkId).run();
}

FriendListsRow SqliteStore::friendLists(const std::string& userId) {
    FriendListsRow lists;
    auto q = db_.prepare(std::string("SELECT f.id, f.from_user, f.accepted, ") + kUserCols +
                         " FROM friend_links f JOIN users u ON u.id = "
                         "(CASE WHEN f.from_user = ? THEN f.to_user ELSE f.from_user END) "
                         "WHERE f.from_user = ? OR f.to_user = ? ORDER BY u.name, f.created_at");
    q.with(userId, userId, userId);
    while (q.step()) {
        FriendEntryRow e{q.text(0), readUser(q, 3)};
        e.user.email.clear();
        if (q.boolean(2))
            lists.friends.push_back(std::move(e));
        else if (q.text(1) == userId)
            lists.outgoing.push_back(std::move(e));
        else
            lists.incoming.push_back(std::move(e));
    }
    return lists;
}

std::vector<std::string> SqliteStore::friendIds(const std::string& userId) {
    auto q = db_.prepare("SELECT CASE WHEN from_user = ? THEN to_user ELSE from_user END FROM friend_links "
                         "WHERE accepted = 1 AND (from_user = ? OR to_user = ?)");
    q.with(userId, userId, userId);
    std::vector<std::string> out;
    while (q.step()) out.push_back(q.text(0));
    return out;
}

// ---- Missions

std::vector<QuestRow> SqliteStore::quests(const std::string& serverId) {
    auto q = db_.prepare(std::string("SELECT ") + kQuestCols + " FROM quests WHERE server_id = ? ORDER BY seq");
    q.with(serverId);
    std::vector<QuestRow> out;
    while (q.step()) out.push_back(readQuest(q));
    return out;
}

std::string SqliteStore::addQuest(const std::string& serverId, const std::string& title, const std::string& createdBy,
                                  Millis now) {
    const std::string id = newId();
    db_.prepare("INSERT INTO quests (id, server_id, title, created_by, created_at) VALUES (?, ?, ?, ?, ?)")
        .with(id, serverId, title, createdBy, now)
        .run();
    return id;
}

std::optional<QuestRow> SqliteStore::quest(const std::string& questId) {
    auto q = db_.prepare(std::string("SELECT ") + kQuestCols + " FROM quests WHERE id = ?");
    q.with(questId);
    if (!q.step()) return std::nullopt;
    return readQuest(q);
}

void SqliteStore::updateQuest(const QuestRow& quest) {
    db_.prepare("UPDATE quests SET title = ?, done = ?, done_by = ? WHERE id = ?")
        .with(quest.title, quest.done, quest.doneBy, quest.id)
        .run();
}

void SqliteStore::deleteQuest(const std::string& questId) {
    db_.prepare("DELETE FROM quests WHERE id = ?").with(questId).run();
}

void SqliteStore::deleteDoneQuests(const std::string& serverId) {
    db_.prepare("DELETE FROM quests WHERE server_id = ? AND done = 1").with(serverId).run();
}

}  // namespace velicor
