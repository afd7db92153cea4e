#include "store/open_store.h"

#include "store/pg_store.h"
#include "store/sqlite_store.h"

namespace velicor {

bool isPostgresUrl(const std::string& db) {
    return db.rfind("postgres://", 0) == 0 || db.rfind("postgresql://", 0) == 0;
}

std::unique_ptr<Store> openStore(const std::string& db, std::int64_t busyTimeoutMs) {
    if (isPostgresUrl(db)) return std::make_unique<PgStore>(db, busyTimeoutMs);
    return std::make_unique<SqliteStore>(db, busyTimeoutMs);
}

}  // namespace velicor
