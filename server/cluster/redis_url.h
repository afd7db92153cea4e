#pragma once
// Where the shared Redis is: redis://[:password@]host:port[/db] read once at start.
#include <cstdint>
#include <optional>
#include <string>

namespace velicor::cluster {

struct RedisTarget {
    std::string host;
    std::uint16_t port = 6379;
    std::string password;  // empty: no AUTH
    int db = 0;

    // For logs: the address without the password.
    std::string describe() const;
};

// Empty on anything malformed (wrong scheme, bad port or database number).
std::optional<RedisTarget> parseRedisUrl(const std::string& url);

}  // namespace velicor::cluster
