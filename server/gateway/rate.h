// Token bucket for per-connection frame limits. Time is passed in so tests
// can drive it without sleeping.
#pragma once

#include <algorithm>
#include <cstdint>

namespace velicor::gateway {

class TokenBucket {
public:
    TokenBucket(double perSecond, double burst) : rate_(perSecond), burst_(burst), tokens_(burst) {}

    bool take(std::int64_t nowMs) {
        if (nowMs > lastMs_) {
            tokens_ = std::min(burst_, tokens_ + rate_ * static_cast<double>(nowMs - lastMs_) / 1000.0);
            lastMs_ = nowMs;
        }
        if (tokens_ < 1.0) return false;
        tokens_ -= 1.0;
        return true;
    }

private:
    double rate_;
    double burst_;
    double tokens_;
    std::int64_t lastMs_ = 0;
};

}  // namespace velicor::gateway
