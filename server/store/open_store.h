#pragma once
// Which store --db names: a postgres:// or postgresql:// URL opens PostgreSQL,
// anything else is a SQLite file (":memory:" for tests).
#include <cstdint>
#include <memory>
#include <string>

#include "store/store.h"

namespace velicor {

bool isPostgresUrl(const std::string& db);
// Throws when the database cannot be opened or its schema is newer than this program.
std::unique_ptr<Store> openStore(const std::string& db, std::int64_t busyTimeoutMs);

}  // namespace velicor
