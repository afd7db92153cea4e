#pragma once
// Access tokens for the LiveKit media server: a JWT signed with HS256.
#include <cstdint>
#include <string>

namespace velicor {

// Short-lived on purpose: the media server refreshes the token of a participant
// that stays connected, so only joining needs a fresh one from us, and a token
// copied out of a client stops being useful minutes later.
inline constexpr std::int64_t kLiveKitTokenTtlSeconds = 10 * 60;

struct LiveKitGrant {
    std::string apiKey;
    std::string apiSecret;
    std::string identity;  // user id
    std::string name;      // shown to the others
    std::string room;
    std::int64_t nowSeconds = 0;
    std::int64_t ttlSeconds = kLiveKitTokenTtlSeconds;
    // False for someone a moderator muted server-wide: he may still share his camera
    // and screen, but the media server refuses his microphone.
    bool canPublishMicrophone = true;
};

std::string makeLiveKitToken(const LiveKitGrant& grant);

// For the backend's own calls to the media server's room API in one room.
std::string makeRoomAdminToken(const std::string& apiKey, const std::string& apiSecret, const std::string& room,
                               std::int64_t nowSeconds, std::int64_t ttlSeconds = 60);

}  // namespace velicor
