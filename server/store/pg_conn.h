#pragma once
// Minimal RAII over libpq: every statement goes through PQexecParams with its
// values sent apart from the SQL text, so input never changes a query.
#include <libpq-fe.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/storage_error.h"

namespace velicor::pg {

class Error : public StorageError {
public:
    Error(const std::string& what, std::string sqlState) : StorageError(what), state_(std::move(sqlState)) {}
    const std::string& sqlState() const { return state_; }

private:
    std::string state_;
};

class Conn;

// "?" outside quotes becomes $1, $2, ... in order; the values still travel apart.
std::string numberPlaceholders(std::string_view sql);

// One statement: bind the values, then run() or step() through the rows.
class Stmt {
public:
    // The SQL is written with "?" placeholders, as for SQLite; they become $1, $2, ...
    Stmt(Conn& conn, std::string_view sql) : conn_(conn), sql_(numberPlaceholders(sql)) {}
    ~Stmt();
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    Stmt& bind(std::string_view value) {
        params_.emplace_back(std::string(value));
        return *this;
    }
    Stmt& bind(const char* value) { return bind(std::string_view(value)); }
    Stmt& bind(const std::string& value) { return bind(std::string_view(value)); }
    Stmt& bind(std::int64_t value) {
        params_.emplace_back(std::to_string(value));
        return *this;
    }
    Stmt& bind(int value) { return bind(static_cast<std::int64_t>(value)); }
    Stmt& bind(bool value) { return bind(static_cast<std::int64_t>(value ? 1 : 0)); }
    Stmt& bind(const std::optional<std::string>& value) {
        params_.push_back(value);
        return *this;
    }

    // Binds every argument in order: $1, $2, ...
    template <class... Args>
    Stmt& with(const Args&... args) {
        (bind(args), ...);
        return *this;
    }

    bool step();  // true while a row is available
    void run();   // runs to completion
    int changes() const;

    std::string text(int col) const;
    std::optional<std::string> optText(int col) const;
    std::int64_t integer(int col) const;
    bool boolean(int col) const { return integer(col) != 0; }

private:
    void execute();

    Conn& conn_;
    std::string sql_;
    std::vector<std::optional<std::string>> params_;
    PGresult* result_ = nullptr;
    int row_ = -1;
};

class Conn {
public:
    // `lockWaitMs` bounds how long a statement waits for a row another
    // connection holds, like SQLite's busy timeout.
    Conn(const std::string& url, std::int64_t lockWaitMs);
    ~Conn();
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;

    void exec(std::string_view sql);  // trusted, parameterless SQL only (schema, transactions)
    Stmt prepare(std::string_view sql) { return Stmt(*this, sql); }
    PGconn* handle() { return conn_; }

    // Runs one statement; a deadlock or serialization failure outside a
    // transaction is tried again a few times, a lost connection re-opened
    // once, and what still fails throws Error.
    PGresult* run(const std::string& sql, const std::vector<std::optional<std::string>>& params);

    // Runs `write` holding a transaction-scoped advisory lock per scope (taken in
    // one order, so two writers never wait on each other in a circle), in a
    // transaction of its own when none is open: read-then-write sequences of one
    // scope then take turns across every connection of the database.
    template <class F>
    void serialised(std::vector<std::string> scopes, F& write) {
        const bool own = !inTransaction_;
        if (own) exec("BEGIN");
        try {
            lockScopes(std::move(scopes));
            write();
            if (own) exec("COMMIT");
        } catch (...) {
            if (own && inTransaction_) {
                try {
                    exec("ROLLBACK");
                } catch (...) {  // the connection is gone; so is the transaction
                }
            }
            throw;
        }
    }

private:
    void lockScopes(std::vector<std::string> scopes);
    void configure();
    void reopenIfLost();

    PGconn* conn_ = nullptr;
    bool inTransaction_ = false;
    std::int64_t lockWaitMs_;
};

}  // namespace velicor::pg
