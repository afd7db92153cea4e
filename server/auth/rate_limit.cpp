#include "auth/rate_limit.h"

namespace velicor {

void RateLimiter::prune(std::deque<std::int64_t>& times, std::int64_t nowMs) const {
    while (!times.empty() && times.front() <= nowMs - window_) times.pop_front();
}

bool RateLimiter::blocked(const std::string& key, std::int64_t nowMs) {
    const bool here = blockedHere(key, nowMs);
    if (shared_) {
        if (auto n = shared_->count(scope_ + key, window_)) return *n >= max_;
    }
    return here;
}

void RateLimiter::clear(const std::string& key) {
    failures_.erase(key);
    if (shared_) shared_->clear(scope_ + key);
}

bool RateLimiter::blockedHere(const std::string& key, std::int64_t nowMs) {
    auto it = failures_.find(key);
    if (it == failures_.end()) return false;
    prune(it->second, nowMs);
    if (it->second.empty()) {
        failures_.erase(it);
        return false;
    }
    return it->second.size() >= max_;
}

void RateLimiter::forgiveOne(const std::string& key) {
    if (shared_) shared_->removeLatest(scope_ + key);
    auto it = failures_.find(key);
    if (it == failures_.end()) return;
    if (!it->second.empty()) it->second.pop_back();
    if (it->second.empty()) failures_.erase(it);
}

void RateLimiter::fail(const std::string& key, std::int64_t nowMs) {
    // Bound memory under a flood of distinct keys: forget stale entries now and then.
    if (failures_.size() > 100000) {
        for (auto it = failures_.begin(); it != failures_.end();) {
            prune(it->second, nowMs);
            it = it->second.empty() ? failures_.erase(it) : std::next(it);
        }
    }
    auto& times = failures_[key];
    prune(times, nowMs);
    times.push_back(nowMs);
    if (shared_) shared_->add(scope_ + key, window_);
}

}  // namespace velicor
