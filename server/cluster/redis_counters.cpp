/*
 * Keeps sliding-window counts and token buckets in Redis, one key per limit. Counting, adding and
 * taking run as Lua scripts, which Redis executes atomically, so two instances cannot interleave
 * inside one step. All the operations go through call(), which puts them one at a time on a single
 * connection and, after a failure, turns further ones away for a short rest without touching the
 * network. An empty or false result therefore means that no usable answer was had, not that a
 * limit was reached.
 */
#include "cluster/redis_counters.h"

#include <chrono>
#include <cmath>
#include <iostream>

#include "core/crypto.h"

namespace velicor::cluster {
namespace {

constexpr int kTimeoutMs = 250;
constexpr std::int64_t kRestMs = 2'000;

// The scripts read Redis's own clock, so instances on machines whose clocks
// differ still share one window.
constexpr const char* kCount = R"(
local t = redis.call('TIME')
local now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
redis.call('ZREMRANGEBYSCORE', KEYS[1], '-inf', now - tonumber(ARGV[1]))
return redis.call('ZCARD', KEYS[1]))";

// Entries are scored by their time in ms. Old ones are dropped by kCount; here the expiry only
// lets a key vanish once a whole window passes without a new entry.
constexpr const char* kAdd = R"(
local t = redis.call('TIME')
local now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
redis.call('ZADD', KEYS[1], now, ARGV[2])
redis.call('PEXPIRE', KEYS[1], ARGV[1])
return 1)";

constexpr const char* kTake = R"(
local rate = tonumber(ARGV[1])
local burst = tonumber(ARGV[2])
local t = redis.call('TIME')
local now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
local held = redis.call('HMGET', KEYS[1], 'tokens', 'at')
local tokens = tonumber(held[1]) or burst
local at = tonumber(held[2]) or now
if now > at then
  tokens = math.min(burst, tokens + (now - at) * rate / 1000)
  at = now
end
local taken = 0
if tokens >= 1 then
  tokens = tokens - 1
  taken = 1
end
redis.call('HSET', KEYS[1], 'tokens', tostring(tokens), 'at', tostring(at))
redis.call('PEXPIRE', KEYS[1], math.ceil(burst / rate * 1000) + 1000)
return taken)";

std::int64_t steadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string keyOf(const std::string& key) { return "velicor:limit:" + key; }

}  // namespace

// Fields are initialised in declaration order, so target_ is copied before the parameter is moved
// into conn_; the header must keep them in that order.
RedisCounters::RedisCounters(RedisTarget target) : target_(target), conn_(std::move(target), kTimeoutMs) {}

std::optional<RedisReply> RedisCounters::call(const RedisCommand& command) {
    std::lock_guard lock(mutex_);
    // Read under the lock, so threads that waited behind a failing command see the rest it set
    // instead of each running into the timeout.
    const std::int64_t now = steadyMs();
    if (now < downUntil_) return std::nullopt;
    auto reply = conn_.command(command);
    if (!reply || reply->kind == RedisReply::Kind::Error) {
        downUntil_ = now + kRestMs;
        // One message per outage: a retry after the rest that fails again only extends the rest.
        if (!down_)
            std::cerr << "velicor-server: Redis at " << target_.describe() << " did not answer for rate limits ("
                      << (reply ? reply->text : conn_.lastError())
                      << "); each instance counts on its own until it is back\n";
        down_ = true;
        return std::nullopt;
    }
    if (down_) std::cerr << "velicor-server: Redis at " << target_.describe() << " back for rate limits\n";
    down_ = false;
    return reply;
}

std::optional<std::size_t> RedisCounters::count(const std::string& key, std::int64_t windowMs) {
    auto r = call({"EVAL", kCount, "1", keyOf(key), std::to_string(windowMs)});
    if (!r || r->kind != RedisReply::Kind::Integer || r->integer < 0) return std::nullopt;
    return static_cast<std::size_t>(r->integer);
}

bool RedisCounters::add(const std::string& key, std::int64_t windowMs) {
    // Each entry needs a member of its own: two at the same millisecond both count.
    return call({"EVAL", kAdd, "1", keyOf(key), std::to_string(windowMs), newId()}).has_value();
}

// True means that Redis answered, even when the set held nothing to remove.
bool RedisCounters::removeLatest(const std::string& key) { return call({"ZPOPMAX", keyOf(key)}).has_value(); }

bool RedisCounters::clear(const std::string& key) { return call({"DEL", keyOf(key)}).has_value(); }

std::optional<bool> RedisCounters::take(const std::string& key, double perSecond, double burst) {
    // Written as negations so that NaN is refused too. The script divides by the rate, and a burst
    // below 1 could never hold a whole token.
    if (!(perSecond > 0) || !(burst >= 1)) return std::nullopt;
    auto r = call({"EVAL", kTake, "1", keyOf(key), std::to_string(perSecond), std::to_string(burst)});
    if (!r || r->kind != RedisReply::Kind::Integer) return std::nullopt;
    return r->integer == 1;
}

}  // namespace velicor::cluster
