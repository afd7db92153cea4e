#pragma once
// What the PostgreSQL store's files share beyond the common row readers.
#include <vector>

#include "store/pg_conn.h"
#include "store/row_readers.h"

namespace velicor {

// Versioned schema: entry N brings the recorded version from N to N+1, inside one transaction.
const std::vector<const char*>& pgMigrations();

}  // namespace velicor
