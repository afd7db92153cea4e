#pragma once
// Access tokens for the LiveKit media server: a JWT signed with HS256.
#include <cstdint>
#include <string>

namespace velicor {

struct LiveKitGrant {
    std::string apiKey;
    std::string apiSecret;
    std::string identity;  // user id
    std::string name;      // shown to the others
    std::string room;
    std::int64_t nowSeconds = 0;
    std::int64_t ttlSeconds = 6 * 3600;
};

std::string makeLiveKitToken(const LiveKitGrant& grant);

}  // namespace velicor
