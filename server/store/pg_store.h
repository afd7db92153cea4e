#pragma once
#include "store/pg_conn.h"
#include "store/sql_store.h"

namespace velicor {

// The store for several instances or a host who already runs PostgreSQL
// (--db postgres://...): one libpq connection per instance, like the SQLite one.
class PgStore final : public SqlStore<pg::Conn> {
public:
    // Migrates under an advisory lock, so instances starting together take
    // turns; refuses (throws) a schema newer than this program knows.
    explicit PgStore(const std::string& url, std::int64_t busyTimeoutMs = 2000);

    int schemaVersion();
    static int knownSchemaVersion();
    pg::Conn& db() { return db_; }

    void begin() override;
    void commit() override;
    void rollback() override;

private:
    void migrate();
};

extern template class SqlStore<pg::Conn>;

}  // namespace velicor
