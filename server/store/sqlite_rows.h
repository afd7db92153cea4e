#pragma once
// What the SQLite store's files share beyond the common row readers.
#include <vector>

#include "store/row_readers.h"
#include "store/sqlite.h"

namespace velicor {

// Versioned schema: entry N brings user_version N to N+1, inside one transaction.
const std::vector<const char*>& sqliteMigrations();

}  // namespace velicor
