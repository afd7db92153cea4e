#include "store/pg_rows.h"
#include "store/pg_store.h"

namespace velicor {

// The same tables as the SQLite store's, in PostgreSQL's types: text compares
// byte by byte (COLLATE "C") as SQLite's does, so orders and the pair rule of
// direct conversations agree; roles, categories and channels carry the rowid
// SQLite gives every row implicitly, which the shared statements break ties by.
// Entry N brings the schema from version N to N+1.
const std::vector<const char*>& pgMigrations() {
    static const std::vector<const char*> list = {
    R"sql(
CREATE TABLE users (
  id TEXT COLLATE "C" PRIMARY KEY,
  name TEXT COLLATE "C" NOT NULL,
  email TEXT COLLATE "C" NOT NULL UNIQUE,
  password_hash TEXT COLLATE "C" NOT NULL,
  image TEXT COLLATE "C",
  created_at BIGINT NOT NULL
);
CREATE INDEX users_name ON users(name);
CREATE TABLE sessions (
  id TEXT COLLATE "C" PRIMARY KEY,
  user_id TEXT COLLATE "C" NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  token_hash TEXT COLLATE "C" NOT NULL UNIQUE,
  created_at BIGINT NOT NULL,
  expires_at BIGINT NOT NULL
);
CREATE TABLE servers (
  id TEXT COLLATE "C" PRIMARY KEY,
  name TEXT COLLATE "C" NOT NULL,
  owner_id TEXT COLLATE "C" NOT NULL REFERENCES users(id),
  invite_code TEXT COLLATE "C" NOT NULL UNIQUE,
  image TEXT COLLATE "C",
  created_at BIGINT NOT NULL
);
CREATE TABLE members (
  server_id TEXT COLLATE "C" NOT NULL REFERENCES servers(id) ON DELETE CASCADE,
  user_id TEXT COLLATE "C" NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  voice_muted BIGINT NOT NULL DEFAULT 0,
  sort_order BIGINT NOT NULL,
  joined_at BIGINT NOT NULL,
  seq BIGINT NOT NULL,
  PRIMARY KEY (server_id, user_id)
);
CREATE INDEX members_user ON members(user_id);
CREATE TABLE roles (
  id TEXT COLLATE "C" PRIMARY KEY,
  rowid BIGSERIAL,
  server_id TEXT COLLATE "C" NOT NULL REFERENCES servers(id) ON DELETE CASCADE,
  name TEXT COLLATE "C" NOT NULL,
  color TEXT COLLATE "C",
  position BIGINT NOT NULL,
  hoist BIGINT NOT NULL,
  permissions BIGINT NOT NULL
);
CREATE INDEX roles_server ON roles(server_id);
CREATE TABLE member_roles (
  server_id TEXT COLLATE "C" NOT NULL,
  user_id TEXT COLLATE "C" NOT NULL,
  role_id TEXT COLLATE "C" NOT NULL REFERENCES roles(id) ON DELETE CASCADE,
  PRIMARY KEY (server_id, user_id, role_id),
  FOREIGN KEY (server_id, user_id) REFERENCES members(server_id, user_id) ON DELETE CASCADE
);
CREATE TABLE categories (
  id TEXT COLLATE "C" PRIMARY KEY,
  rowid BIGSERIAL,
  server_id TEXT COLLATE "C" NOT NULL REFERENCES servers(id) ON DELETE CASCADE,
  name TEXT COLLATE "C" NOT NULL,
  position BIGINT NOT NULL
);
CREATE INDEX categories_server ON categories(server_id);
CREATE TABLE channels (
  id TEXT COLLATE "C" PRIMARY KEY,
  rowid BIGSERIAL,
  server_id TEXT COLLATE "C" NOT NULL REFERENCES servers(id) ON DELETE CASCADE,
  kind TEXT COLLATE "C" NOT NULL CHECK (kind IN ('text', 'voice')),
  name TEXT COLLATE "C" NOT NULL,
  position BIGINT NOT NULL,
  category_id TEXT COLLATE "C" REFERENCES categories(id) ON DELETE SET NULL
);
CREATE INDEX channels_server ON channels(server_id);
CREATE TABLE bans (
  server_id TEXT COLLATE "C" NOT NULL REFERENCES servers(id) ON DELETE CASCADE,
  user_id TEXT COLLATE "C" NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  by_user_id TEXT COLLATE "C" NOT NULL,
  created_at BIGINT NOT NULL,
  PRIMARY KEY (server_id, user_id)
);
CREATE TABLE dms (
  id TEXT COLLATE "C" PRIMARY KEY,
  user_a TEXT COLLATE "C" NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  user_b TEXT COLLATE "C" NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  unread_a BIGINT NOT NULL DEFAULT 0,
  unread_b BIGINT NOT NULL DEFAULT 0,
  created_at BIGINT NOT NULL,
  updated_at BIGINT NOT NULL,
  UNIQUE (user_a, user_b),
  CHECK (user_a < user_b)
);
CREATE INDEX dms_b ON dms(user_b);
CREATE TABLE messages (
  seq BIGSERIAL PRIMARY KEY,
  id TEXT COLLATE "C" NOT NULL UNIQUE,
  channel_id TEXT COLLATE "C" NOT NULL,
  author_id TEXT COLLATE "C" NOT NULL,
  author_name TEXT COLLATE "C" NOT NULL,
  author_image TEXT COLLATE "C",
  content TEXT COLLATE "C" NOT NULL,
  created_at BIGINT NOT NULL
);
CREATE INDEX messages_channel ON messages(channel_id, seq);
CREATE TABLE friend_links (
  id TEXT COLLATE "C" PRIMARY KEY,
  from_user TEXT COLLATE "C" NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  to_user TEXT COLLATE "C" NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  pair_key TEXT COLLATE "C" NOT NULL UNIQUE,
  accepted BIGINT NOT NULL DEFAULT 0,
  created_at BIGINT NOT NULL
);
CREATE INDEX friend_links_from ON friend_links(from_user);
CREATE INDEX friend_links_to ON friend_links(to_user);
CREATE TABLE quests (
  seq BIGSERIAL PRIMARY KEY,
  id TEXT COLLATE "C" NOT NULL UNIQUE,
  server_id TEXT COLLATE "C" NOT NULL REFERENCES servers(id) ON DELETE CASCADE,
  title TEXT COLLATE "C" NOT NULL,
  done BIGINT NOT NULL DEFAULT 0,
  done_by TEXT COLLATE "C",
  created_by TEXT COLLATE "C" NOT NULL,
  created_at BIGINT NOT NULL
);
CREATE INDEX quests_server ON quests(server_id, seq);
)sql",
};
    return list;
}

}  // namespace velicor
