#include "store/pg_store.h"

#include <stdexcept>

#include "core/crypto.h"
#include "store/pg_rows.h"
#include "store/sql_store_core.inl"
#include "store/sql_store_social.inl"

namespace velicor {

namespace {

// Any fixed number works; every velicor-server migrating this database uses the
// same one, so two instances starting at once never migrate together.
constexpr const char* kMigrationLockKey = "7307260711";

}  // namespace

PgStore::PgStore(const std::string& url, std::int64_t busyTimeoutMs) : SqlStore(url, busyTimeoutMs) {
    migrate();
    purgeExpiredSessions(nowMillis());
}

int PgStore::knownSchemaVersion() { return static_cast<int>(pgMigrations().size()); }

int PgStore::schemaVersion() {
    auto s = db_.prepare("SELECT COALESCE(MAX(version), 0) FROM velicor_schema");
    s.step();
    return static_cast<int>(s.integer(0));
}

void PgStore::migrate() {
    db_.prepare("SELECT pg_advisory_lock(?::bigint)").with(kMigrationLockKey).run();
    try {
        db_.exec("CREATE TABLE IF NOT EXISTS velicor_schema (version INTEGER NOT NULL)");
        const int have = schemaVersion();
        const auto& migrations = pgMigrations();
        const int want = static_cast<int>(migrations.size());
        refuseNewerSchema(have, want);
        for (int v = have; v < want; ++v) {
            Transaction t(*this);
            db_.exec(migrations[static_cast<std::size_t>(v)]);
            db_.prepare("DELETE FROM velicor_schema").run();
            db_.prepare("INSERT INTO velicor_schema (version) VALUES (?)").with(v + 1).run();
            t.commit();
        }
    } catch (...) {
        try {
            db_.prepare("SELECT pg_advisory_unlock(?::bigint)").with(kMigrationLockKey).run();
        } catch (...) {  // the lock goes with the connection anyway
        }
        throw;
    }
    db_.prepare("SELECT pg_advisory_unlock(?::bigint)").with(kMigrationLockKey).run();
}

// Read committed, like the other store's readers; a conflicting write waits for
// the row up to the lock timeout, then the action fails alone.
void PgStore::begin() { db_.exec("BEGIN"); }
void PgStore::commit() { db_.exec("COMMIT"); }
void PgStore::rollback() { db_.exec("ROLLBACK"); }

template class SqlStore<pg::Conn>;

}  // namespace velicor
