#pragma once
// Attempts counted per key ("ip:..." and "email:...") in a sliding window: at most
// `maxFailures` within `windowMs`. Not locked: one thread (where handlers run) owns it.
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>

namespace velicor {

class RateLimiter {
public:
    RateLimiter(std::size_t maxFailures, std::int64_t windowMs) : max_(maxFailures), window_(windowMs) {}
    bool blocked(const std::string& key, std::int64_t nowMs);
    void fail(const std::string& key, std::int64_t nowMs);
    void clear(const std::string& key) { failures_.erase(key); }
    // Takes back the latest entry of `key` (an attempt counted ahead that turned out fine).
    void forgiveOne(const std::string& key);

private:
    void prune(std::deque<std::int64_t>& times, std::int64_t nowMs) const;
    std::size_t max_;
    std::int64_t window_;
    std::unordered_map<std::string, std::deque<std::int64_t>> failures_;
};

}  // namespace velicor
