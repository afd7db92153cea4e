#pragma once
#include "store/sql_store.h"
#include "store/sqlite.h"

namespace velicor {

// The default store: one SQLite file in WAL mode (":memory:" for tests).
class SqliteStore final : public SqlStore<sqlite::Db> {
public:
    // Refuses (throws) a database whose schema is newer than this program knows.
    explicit SqliteStore(const std::string& path, std::int64_t busyTimeoutMs = 2000);

    int schemaVersion();
    static int knownSchemaVersion();
    // For fault-injection tests and maintenance pragmas.
    sqlite::Db& db() { return db_; }

    void begin() override;
    void commit() override;
    void rollback() override;

private:
    void migrate();
};

extern template class SqlStore<sqlite::Db>;

}  // namespace velicor
