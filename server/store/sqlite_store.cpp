#include "store/sqlite_store.h"

#include <stdexcept>

#include "core/crypto.h"
#include "store/sql_store_core.inl"
#include "store/sql_store_social.inl"
#include "store/sqlite_rows.h"

namespace velicor {

SqliteStore::SqliteStore(const std::string& path, std::int64_t busyTimeoutMs) : SqlStore(path) {
    db_.exec("PRAGMA foreign_keys = ON");
    // SQLite retries a locked database itself for this long, then the action fails alone.
    sqlite3_busy_timeout(db_.handle(), static_cast<int>(busyTimeoutMs));
    if (path != ":memory:") db_.exec("PRAGMA journal_mode = WAL");
    db_.exec("PRAGMA synchronous = NORMAL");
    migrate();
    purgeExpiredSessions(nowMillis());
}

int SqliteStore::knownSchemaVersion() { return static_cast<int>(sqliteMigrations().size()); }

int SqliteStore::schemaVersion() {
    auto s = db_.prepare("PRAGMA user_version");
    s.step();
    return static_cast<int>(s.integer(0));
}

void SqliteStore::migrate() {
    const int have = schemaVersion();
    const auto& migrations = sqliteMigrations();
    const int want = static_cast<int>(migrations.size());
    refuseNewerSchema(have, want);
    for (int v = have; v < want; ++v) {
        db_.exec("BEGIN IMMEDIATE");
        try {
            db_.exec(migrations[static_cast<std::size_t>(v)]);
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

template class SqlStore<sqlite::Db>;

}  // namespace velicor
