#pragma once
// Minimal RAII over the SQLite C API: prepared statements with bound parameters only.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

#include "store/storage_error.h"

namespace velicor::sqlite {

class Error : public StorageError {
public:
    Error(const std::string& what, int code) : StorageError(what), code_(code) {}
    int code() const { return code_; }
    // Another connection or process held the lock past the busy timeout.
    bool busy() const { return (code_ & 0xFF) == SQLITE_BUSY || (code_ & 0xFF) == SQLITE_LOCKED; }

private:
    int code_;
};

class Stmt {
public:
    Stmt(sqlite3* db, std::string_view sql);
    // A statement borrowed from the connection's cache: reset, not finalized, at the end.
    Stmt(sqlite3* db, sqlite3_stmt* cached, bool* inUse) : db_(db), stmt_(cached), inUse_(inUse) {}
    ~Stmt();
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    Stmt& bind(int index, std::string_view value);
    Stmt& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
    Stmt& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
    Stmt& bind(int index, std::int64_t value);
    Stmt& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Stmt& bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
    Stmt& bind(int index, const std::optional<std::string>& value);
    Stmt& bindNull(int index);

    // Binds every argument in order, starting at 1.
    template <class... Args>
    Stmt& with(const Args&... args) {
        int i = 0;
        (bind(++i, args), ...);
        return *this;
    }

    bool step();  // true while a row is available
    void run();   // steps to completion
    int changes() const;

    std::string text(int col) const;
    std::optional<std::string> optText(int col) const;
    std::int64_t integer(int col) const;
    bool boolean(int col) const { return integer(col) != 0; }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    bool* inUse_ = nullptr;
};

class Db {
public:
    explicit Db(const std::string& path);
    ~Db();
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    void exec(std::string_view sql);  // trusted, parameterless SQL only (schema, pragmas)
    // Prepared once per SQL text and reused; a nested use of the same text gets a fresh one.
    Stmt prepare(std::string_view sql);
    sqlite3* handle() { return db_; }

private:
    struct Cached {
        sqlite3_stmt* stmt = nullptr;
        bool inUse = false;
    };
    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, Cached> cache_;  // node-based: entries never move
};

}  // namespace velicor::sqlite
