#pragma once
// Attempts counted per key ("ip:..." and "email:...") in a sliding window: at most
// `maxFailures` within `windowMs`. Not locked: one thread (where handlers run) owns it.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>

namespace velicor {

// Counters kept outside the process (Redis, when several instances serve), so a
// limit holds across instances. Each call answers empty (or false) when the
// shared store cannot be reached; the limiters then go by this instance's own
// counts, which they keep all along: an outage loosens a limit to one per
// instance instead of refusing every user.
class SharedCounters {
public:
    virtual ~SharedCounters() = default;
    // Sliding window: the entries of `key` younger than `windowMs`.
    virtual std::optional<std::size_t> count(const std::string& key, std::int64_t windowMs) = 0;
    virtual bool add(const std::string& key, std::int64_t windowMs) = 0;
    virtual bool removeLatest(const std::string& key) = 0;
    virtual bool clear(const std::string& key) = 0;
    // Token bucket: true when a token was there to take.
    virtual std::optional<bool> take(const std::string& key, double perSecond, double burst) = 0;
};

class RateLimiter {
public:
    RateLimiter(std::size_t maxFailures, std::int64_t windowMs) : max_(maxFailures), window_(windowMs) {}
    bool blocked(const std::string& key, std::int64_t nowMs);
    void fail(const std::string& key, std::int64_t nowMs);
    void clear(const std::string& key);
    // Takes back the latest entry of `key` (an attempt counted ahead that turned out fine).
    void forgiveOne(const std::string& key);

    // Counts in `counters` too, under `scope` + key, and judges by those while they answer.
    void share(SharedCounters* counters, std::string scope) {
        shared_ = counters;
        scope_ = std::move(scope);
    }

private:
    void prune(std::deque<std::int64_t>& times, std::int64_t nowMs) const;
    bool blockedHere(const std::string& key, std::int64_t nowMs);
    std::size_t max_;
    std::int64_t window_;
    std::unordered_map<std::string, std::deque<std::int64_t>> failures_;
    SharedCounters* shared_ = nullptr;
    std::string scope_;
};

}  // namespace velicor
