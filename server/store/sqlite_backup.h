#pragma once
// A consistent copy of a live database through SQLite's online backup API: pages
// are copied in small steps, and a write made meanwhile restarts the copy, so the
// result is always one committed state.
#include <string>

namespace velicor {

// Throws sqlite::Error (or std::runtime_error) on failure; `destPath` is replaced.
void backupSqlite(const std::string& sourcePath, const std::string& destPath);

}  // namespace velicor
