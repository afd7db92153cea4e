#pragma once
// One rule for e-mail addresses, shared by sign-up, sign-in and the admin
// command that creates accounts, so the same address always finds the same account.
#include <string>

namespace velicor {

// Trimmed and in lower case: addresses are compared this way everywhere.
std::string normaliseEmail(const std::string& raw);
// One "@", a dotted domain, no spaces or control characters, at most 254 bytes.
bool plausibleEmail(const std::string& normalised);

}  // namespace velicor
