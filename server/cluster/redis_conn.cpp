/*
 * Keeps one blocking hiredis connection, opened by the first command that needs it. pipeline() and
 * command() queue, flush and collect replies, while send() followed by repeated read() calls
 * serves a subscription. A failure on an open connection goes through drop(), which records the
 * reason and frees the context, so the next send or pipeline connects afresh; read() alone never
 * connects. The context has no lock and belongs to one thread at a time; only interrupt() may come
 * from another, as it touches nothing but the atomic descriptor.
 */
#include "cluster/redis_conn.h"

#include <hiredis/hiredis.h>
#include <sys/socket.h>

#include <csignal>
#include <mutex>

namespace velicor::cluster {
namespace {

// Splits into seconds and microseconds: 1500 ms becomes 1 s and 500000 us.
timeval asTimeval(int ms) { return timeval{ms / 1000, (ms % 1000) * 1000}; }

// Copies the whole reply tree, arrays recursively, so the result outlives the hiredis reply. Text
// is taken by length and may contain zero bytes. A nil, such as an expired key in MGET, falls to
// the default and keeps the kind RedisReply starts with.
RedisReply convert(const redisReply* r) {
    RedisReply out;
    switch (r->type) {
        case REDIS_REPLY_INTEGER:
            out.kind = RedisReply::Kind::Integer;
            out.integer = r->integer;
            break;
        case REDIS_REPLY_STRING:
        case REDIS_REPLY_STATUS:
            out.kind = RedisReply::Kind::Text;
            out.text.assign(r->str, r->len);
            break;
        case REDIS_REPLY_ERROR:
            out.kind = RedisReply::Kind::Error;
            out.text.assign(r->str, r->len);
            break;
        case REDIS_REPLY_ARRAY:
            out.kind = RedisReply::Kind::Array;
            out.items.reserve(r->elements);
            for (std::size_t i = 0; i < r->elements; ++i) out.items.push_back(convert(r->element[i]));
            break;
        default: break;
    }
    return out;
}

// Only formats the command into hiredis's output buffer, nothing is sent yet. The pointers borrow
// from argv, which is enough because hiredis copies the bytes before returning.
bool append(redisContext* c, const RedisCommand& argv) {
    std::vector<const char*> parts;
    std::vector<std::size_t> lengths;
    parts.reserve(argv.size());
    lengths.reserve(argv.size());
    for (const auto& a : argv) {
        parts.push_back(a.data());
        lengths.push_back(a.size());
    }
    return redisAppendCommandArgv(c, static_cast<int>(parts.size()), parts.data(), lengths.data()) == REDIS_OK;
}

}  // namespace

RedisConn::RedisConn(RedisTarget target, int timeoutMs) : target_(std::move(target)), timeoutMs_(timeoutMs) {
    // hiredis writes with plain write(): once Redis has closed the connection, a
    // second write would raise SIGPIPE and end the whole process. Our own sockets
    // never rely on the signal (Asio sends with MSG_NOSIGNAL), so it is ignored.
    static std::once_flag ignored;
    std::call_once(ignored, [] { std::signal(SIGPIPE, SIG_IGN); });
}

RedisConn::~RedisConn() {
    if (c_) redisFree(c_);
}

void RedisConn::drop(const std::string& why) {
    error_ = why;
    if (!c_) return;
    // Cleared before the free closes the socket: the system may reuse the number at once, and a
    // later interrupt() would then shut a stranger's descriptor.
    fd_ = -1;
    redisFree(c_);
    c_ = nullptr;
}

bool RedisConn::connect() {
    if (c_) return true;
    // A timeout of 0 means reads may block for ever, as a subscriber needs; connecting is still
    // limited, to 2000 ms.
    redisContext* c = redisConnectWithTimeout(target_.host.c_str(), target_.port, asTimeval(timeoutMs_ ? timeoutMs_ : 2000));
    if (!c || c->err) {
        error_ = c ? c->errstr : "out of memory";
        if (c) redisFree(c);
        return false;
    }
    c_ = c;
    // Published before the setup replies are awaited, so interrupt() can also break that wait.
    fd_ = c->fd;
    redisEnableKeepAlive(c_);
    if (timeoutMs_ > 0) redisSetTimeout(c_, asTimeval(timeoutMs_));
    // AUTH and SELECT before anything else; their replies are read here, never logged.
    std::vector<RedisCommand> setup;
    if (!target_.password.empty()) setup.push_back({"AUTH", target_.password});
    if (target_.db != 0) setup.push_back({"SELECT", std::to_string(target_.db)});
    for (const auto& cmd : setup) {
        if (!append(c_, cmd)) {
            drop("could not send the connection setup");
            return false;
        }
    }
    // Replies come in the order of the commands, so reply i answers setup[i] and a refusal can be
    // named correctly.
    for (std::size_t i = 0; i < setup.size(); ++i) {
        void* raw = nullptr;
        if (redisGetReply(c_, &raw) != REDIS_OK || !raw) {
            drop(c_ ? c_->errstr : "connection lost");
            return false;
        }
        auto* r = static_cast<redisReply*>(raw);
        const bool refused = r->type == REDIS_REPLY_ERROR;
        freeReplyObject(r);
        if (refused) {
            drop(setup[i][0] == "AUTH" ? "Redis refused the password" : "Redis refused the database number");
            return false;
        }
    }
    return true;
}

// The first read flushes all queued commands together, then one reply is taken per command. An
// error reply from Redis still counts as a reply, so callers must look at its kind. An empty
// result does not prove that nothing ran: Redis may have executed some commands before the
// connection failed.
std::optional<std::vector<RedisReply>> RedisConn::pipeline(const std::vector<RedisCommand>& commands) {
    if (!connect()) return std::nullopt;
    for (const auto& cmd : commands) {
        if (!append(c_, cmd)) {
            drop("could not queue a command");
            return std::nullopt;
        }
    }
    std::vector<RedisReply> replies;
    replies.reserve(commands.size());
    for (std::size_t i = 0; i < commands.size(); ++i) {
        auto r = read();
        if (!r) return std::nullopt;
        replies.push_back(std::move(*r));
    }
    return replies;
}

std::optional<RedisReply> RedisConn::command(const RedisCommand& argv) {
    auto replies = pipeline({argv});
    if (!replies) return std::nullopt;
    return std::move(replies->front());
}

bool RedisConn::send(const RedisCommand& argv) {
    if (!connect()) return false;
    if (!append(c_, argv)) {
        drop("could not queue a command");
        return false;
    }
    int done = 0;
    // One write may take only part of the buffer, so this repeats until hiredis reports it empty.
    // The reply stays unread for the caller's read().
    while (!done) {
        if (redisBufferWrite(c_, &done) != REDIS_OK) {
            drop(c_->errstr);
            return false;
        }
    }
    return true;
}

std::optional<RedisReply> RedisConn::read() {
    if (!c_) return std::nullopt;
    void* raw = nullptr;
    if (redisGetReply(c_, &raw) != REDIS_OK || !raw) {
        drop(c_->err ? c_->errstr : "connection lost");
        return std::nullopt;
    }
    auto* r = static_cast<redisReply*>(raw);
    RedisReply out = convert(r);
    freeReplyObject(r);
    return out;
}

// Shuts the socket without closing it: a blocked read() in the other thread returns with a
// failure, and that thread frees the context itself. With no connection open it does nothing,
// which is why RedisBus::stop() repeats the call.
void RedisConn::interrupt() {
    const int fd = fd_.load();
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

}  // namespace velicor::cluster
