#pragma once
// Everything a handler may use, passed explicitly (tests build one with an
// in-memory store and NullEvents).
#include "auth/password_hasher.h"
#include "auth/rate_limit.h"
#include "core/config.h"
#include "core/events.h"
#include "gateway/rate.h"
#include "service/chat_service.h"
#include "store/store.h"

#include <string>
#include <unordered_map>

namespace velicor {

// Per-user request budget and the sign-up counter; touched only where handlers run.
struct RequestLimits {
    RequestLimits(const Config& config)  // NOLINT(google-explicit-constructor)
        : signUps(config.signUpsPerAddressPerHour, 60 * 60 * 1000),
          perSecond(static_cast<double>(config.restPerUserPerSecond)),
          burst(static_cast<double>(config.restPerUserBurst)) {}
    RateLimiter signUps;  // accounts created per remote address
    double perSecond;
    double burst;
    std::unordered_map<std::string, gateway::TokenBucket> perUser;
    // Several instances: the budgets live there while it answers (api/guard.h).
    SharedCounters* shared = nullptr;
};

struct Services {
    const Config& config;
    Store& store;
    ChatService& chat;  // records and the posting rule, shared with the gateway
    Events& events;
    PasswordHasher& hasher;
    RateLimiter& addressLimiter;  // failed sign-ins per remote address
    RateLimiter& emailLimiter;    // failed sign-ins per e-mail
    RequestLimits& limits;
};

}  // namespace velicor
