#pragma once
// One blocking connection to Redis over hiredis, used by one thread at a time.
// A failed call drops the connection; the next call opens a new one, so a Redis
// restart costs the calls made while it was away and nothing more.
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "cluster/redis_url.h"

struct redisContext;

namespace velicor::cluster {

// A reply reduced to what the cluster reads.
struct RedisReply {
    enum class Kind { Nil, Integer, Text, Array, Error };
    Kind kind = Kind::Nil;
    long long integer = 0;
    std::string text;  // strings, status and error texts
    std::vector<RedisReply> items;
};

using RedisCommand = std::vector<std::string>;

class RedisConn {
public:
    // `timeoutMs` bounds connecting and, when not 0, every read and write.
    RedisConn(RedisTarget target, int timeoutMs);
    ~RedisConn();
    RedisConn(const RedisConn&) = delete;
    RedisConn& operator=(const RedisConn&) = delete;

    // Sends every command, then reads every reply; empty when the connection failed.
    std::optional<std::vector<RedisReply>> pipeline(const std::vector<RedisCommand>& commands);
    std::optional<RedisReply> command(const RedisCommand& argv);

    // For a subscriber: send without waiting, then read replies as they come.
    bool send(const RedisCommand& argv);
    std::optional<RedisReply> read();

    // From another thread: ends a blocked read (the connection is then dropped).
    void interrupt();
    bool connected() const { return c_ != nullptr; }
    const std::string& lastError() const { return error_; }

private:
    bool connect();
    void drop(const std::string& why);

    RedisTarget target_;
    int timeoutMs_;
    redisContext* c_ = nullptr;
    std::atomic<int> fd_{-1};
    std::string error_;
};

}  // namespace velicor::cluster
