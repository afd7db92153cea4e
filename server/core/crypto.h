#pragma once
// Random identifiers, bearer tokens and the hashes we keep instead of secrets.
#include <cstdint>
#include <string>
#include <string_view>

namespace velicor {

// A new opaque record id (128 random bits, base64url).
std::string newId();
// A bearer token: 256 random bits, base64url.
std::string newToken();
// An invite code: `length` characters from a-z and 0-9.
std::string newInviteCode(std::size_t length = 10);
// Hex SHA-256, what the store keeps for a token.
std::string sha256Hex(std::string_view data);
std::string base64Url(const unsigned char* data, std::size_t size);
std::string base64Url(std::string_view data);
std::string hmacSha256(std::string_view key, std::string_view data);  // raw bytes
// Milliseconds since the epoch.
std::int64_t nowMillis();

}  // namespace velicor
