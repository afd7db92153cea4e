#include "store/pg_conn.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace velicor::pg {
namespace {

std::string stateOf(const PGresult* r) {
    const char* s = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    return s ? s : "";
}

// Another transaction won a conflict; the same statement may simply succeed now.
bool transient(const std::string& state) { return state == "40001" || state == "40P01"; }

}  // namespace

Conn::Conn(const std::string& url, std::int64_t lockWaitMs) : lockWaitMs_(lockWaitMs) {
    conn_ = PQconnectdb(url.c_str());
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
        // libpq's message names host and port, never the password.
        const std::string why = conn_ ? PQerrorMessage(conn_) : "out of memory";
        if (conn_) PQfinish(conn_);
        conn_ = nullptr;
        throw Error("cannot connect to PostgreSQL: " + why, "08001");
    }
    // Notices (e.g. "relation already exists, skipping") are not errors; keep them out of the log.
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
    configure();
}

Conn::~Conn() {
    if (conn_) PQfinish(conn_);
}

void Conn::configure() {
    PQclear(run("SELECT set_config('lock_timeout', $1, false), set_config('client_encoding', 'UTF8', false)",
                {std::to_string(lockWaitMs_) + "ms"}));
}

void Conn::reopenIfLost() {
    if (PQstatus(conn_) == CONNECTION_OK) return;
    // A transaction in flight died with the connection: say so instead of
    // running its remaining statements on their own on a new connection.
    if (inTransaction_) throw Error("PostgreSQL connection lost during a transaction", "08006");
    PQreset(conn_);
    if (PQstatus(conn_) != CONNECTION_OK)
        throw Error(std::string("PostgreSQL connection lost: ") + PQerrorMessage(conn_), "08006");
    configure();
}

void Conn::exec(std::string_view sql) {
    const bool ending = sql == "COMMIT" || sql == "ROLLBACK";
    if (ending && PQstatus(conn_) != CONNECTION_OK) {
        inTransaction_ = false;
        throw Error("PostgreSQL connection lost during a transaction", "08006");
    }
    reopenIfLost();
    PGresult* r = PQexec(conn_, std::string(sql).c_str());
    const auto status = PQresultStatus(r);
    if (ending) inTransaction_ = false;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        Error e(std::string("PostgreSQL: ") + PQerrorMessage(conn_), stateOf(r));
        PQclear(r);
        throw e;
    }
    PQclear(r);
    if (sql == "BEGIN") inTransaction_ = true;
}

PGresult* Conn::run(const std::string& sql, const std::vector<std::optional<std::string>>& params) {
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
    for (int attempt = 0;; ++attempt) {
        reopenIfLost();
        PGresult* r = PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                                   nullptr, nullptr, 0);
        const auto status = PQresultStatus(r);
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return r;
        const std::string state = stateOf(r);
        Error e(std::string("PostgreSQL: ") + PQerrorMessage(conn_), state);
        PQclear(r);
        // Inside a transaction the whole transaction is void; the caller's
        // guard rolls it back and the action fails alone.
        const bool alone = !inTransaction_;
        if (alone && attempt < 4 && (transient(state) || (attempt == 0 && PQstatus(conn_) != CONNECTION_OK))) {
            if (transient(state)) std::this_thread::sleep_for(std::chrono::milliseconds(10 << attempt));
            continue;
        }
        throw e;
    }
}

void Conn::lockScopes(std::vector<std::string> scopes) {
    std::sort(scopes.begin(), scopes.end());
    scopes.erase(std::unique(scopes.begin(), scopes.end()), scopes.end());
    for (const auto& scope : scopes) {
        // 64 bits of the scope's hash name the lock; a collision only makes two scopes take turns.
        Stmt lock(*this, "SELECT pg_advisory_xact_lock(hashtextextended(?, 0))");
        lock.bind("velicor:" + scope);
        lock.run();
    }
}

std::string numberPlaceholders(std::string_view sql) {
    std::string out;
    out.reserve(sql.size() + 16);
    int n = 0;
    char quote = 0;
    for (char c : sql) {
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '?') {
            out += '$' + std::to_string(++n);
            continue;
        }
        out += c;
    }
    return out;
}

Stmt::~Stmt() {
    if (result_) PQclear(result_);
}

void Stmt::execute() {
    if (!result_) result_ = conn_.run(sql_, params_);
}

bool Stmt::step() {
    execute();
    ++row_;
    return row_ < PQntuples(result_);
}

void Stmt::run() { execute(); }

int Stmt::changes() const {
    const char* n = result_ ? PQcmdTuples(result_) : "";
    return *n ? std::atoi(n) : 0;
}

std::string Stmt::text(int col) const {
    return std::string(PQgetvalue(result_, row_, col), static_cast<std::size_t>(PQgetlength(result_, row_, col)));
}

std::optional<std::string> Stmt::optText(int col) const {
    if (PQgetisnull(result_, row_, col)) return std::nullopt;
    return text(col);
}

std::int64_t Stmt::integer(int col) const { return std::strtoll(PQgetvalue(result_, row_, col), nullptr, 10); }

}  // namespace velicor::pg
