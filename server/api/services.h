#pragma once
// Everything a handler may use, passed explicitly (tests build one with an
// in-memory store and NullEvents).
#include "auth/password_hasher.h"
#include "auth/rate_limit.h"
#include "core/config.h"
#include "core/events.h"
#include "service/chat_service.h"
#include "store/store.h"

namespace velicor {

struct Services {
    const Config& config;
    Store& store;
    ChatService& chat;  // records and the posting rule, shared with the gateway
    Events& events;
    PasswordHasher& hasher;
    RateLimiter& addressLimiter;  // failed sign-ins per remote address
    RateLimiter& emailLimiter;    // failed sign-ins per e-mail
};

}  // namespace velicor
