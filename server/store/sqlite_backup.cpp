#include "store/sqlite_backup.h"

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "store/sqlite.h"

namespace velicor {

void backupSqlite(const std::string& sourcePath, const std::string& destPath) {
    if (sourcePath == ":memory:" || !std::filesystem::exists(sourcePath))
        throw std::runtime_error("no database at " + sourcePath);
    // Written beside the target and renamed at the end, so a failed copy never leaves half a file there.
    const std::string partial = destPath + ".partial";
    std::filesystem::remove(partial);
    {
        sqlite::Db source(sourcePath);
        sqlite3_busy_timeout(source.handle(), 5000);
        sqlite::Db dest(partial);
        sqlite3_backup* b = sqlite3_backup_init(dest.handle(), "main", source.handle(), "main");
        if (!b) throw sqlite::Error(std::string("backup: ") + sqlite3_errmsg(dest.handle()), sqlite3_errcode(dest.handle()));
        int rc = SQLITE_OK;
        for (int rounds = 0; rounds < 100000; ++rounds) {
            rc = sqlite3_backup_step(b, 256);
            if (rc == SQLITE_DONE) break;
            if (rc == SQLITE_OK) continue;
            if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            break;
        }
        sqlite3_backup_finish(b);
        if (rc != SQLITE_DONE) {
            std::filesystem::remove(partial);
            throw sqlite::Error(std::string("backup: ") + sqlite3_errstr(rc), rc);
        }
        dest.exec("PRAGMA journal_mode = DELETE");  // one self-contained file
    }
    std::filesystem::rename(partial, destPath);
}

}  // namespace velicor
