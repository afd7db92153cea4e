#pragma once
// Rate-limit counters in Redis, so a per-user or per-address limit holds however
// many instances the requests are spread over. Called where the REST handlers
// run, with a short timeout; while Redis does not answer, every call answers
// empty at once for a few seconds (no timeout per request) and the limiters
// count on this instance alone: a Redis outage loosens a limit to one per
// instance rather than refusing every sign-in and request.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "auth/rate_limit.h"
#include "cluster/redis_conn.h"

namespace velicor::cluster {

class RedisCounters final : public SharedCounters {
public:
    explicit RedisCounters(RedisTarget target);

    std::optional<std::size_t> count(const std::string& key, std::int64_t windowMs) override;
    bool add(const std::string& key, std::int64_t windowMs) override;
    bool removeLatest(const std::string& key) override;
    bool clear(const std::string& key) override;
    std::optional<bool> take(const std::string& key, double perSecond, double burst) override;

private:
    std::optional<RedisReply> call(const RedisCommand& command);

    RedisTarget target_;
    std::mutex mutex_;
    RedisConn conn_;
    std::int64_t downUntil_ = 0;
    bool down_ = false;
};

}  // namespace velicor::cluster
