/*
 * Takes a Redis URL apart from the outside in: scheme, credentials, database number, then host and
 * port. Each step cuts its part off the remaining text, so the order matters. Parts left out keep
 * the defaults of RedisTarget, and a part that does not parse makes the whole result empty.
 */
#include "cluster/redis_url.h"

#include <cstdlib>

namespace velicor::cluster {
namespace {

// The length limit also keeps the later number conversions in range: five digits are at most
// 99999.
bool digits(const std::string& s, std::size_t maxLen) {
    return !s.empty() && s.size() <= maxLen && s.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

// Puts back the brackets that parsing took off an IPv6 host, so its colons stay apart from the one
// before the port.
std::string RedisTarget::describe() const {
    std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return "redis://" + h + ":" + std::to_string(port) + "/" + std::to_string(db);
}

// After the scheme, ":a@b@[::1]:6380/2" gives password "a@b", database 2, host "::1" and port
// 6380.
std::optional<RedisTarget> parseRedisUrl(const std::string& url) {
    constexpr std::string_view scheme = "redis://";
    if (url.rfind(scheme, 0) != 0) return std::nullopt;
    std::string rest = url.substr(scheme.size());
    RedisTarget t;
    // The password may hold '@' itself: the last one ends it.
    if (const auto at = rest.rfind('@'); at != std::string::npos) {
        std::string auth = rest.substr(0, at);
        rest = rest.substr(at + 1);
        // Only the password form (":password" or "user:password" with the default user) is understood.
        const auto colon = auth.find(':');
        if (colon == std::string::npos) return std::nullopt;
        if (colon != 0 && auth.substr(0, colon) != "default") return std::nullopt;
        t.password = auth.substr(colon + 1);
    }
    // The credentials are gone by now, so a '/' in the password is not taken for the start of the
    // database number. A bare trailing slash keeps database 0.
    if (const auto slash = rest.find('/'); slash != std::string::npos) {
        std::string db = rest.substr(slash + 1);
        rest = rest.substr(0, slash);
        if (!db.empty()) {
            if (!digits(db, 5)) return std::nullopt;
            t.db = std::atoi(db.c_str());
        }
    }
    std::string portText;
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string::npos) return std::nullopt;
        t.host = rest.substr(1, close - 1);
        if (close + 1 < rest.size()) {
            if (rest[close + 1] != ':') return std::nullopt;
            portText = rest.substr(close + 2);
            if (portText.empty()) return std::nullopt;
        }
    } else if (const auto colon = rest.rfind(':'); colon != std::string::npos) {
        t.host = rest.substr(0, colon);
        portText = rest.substr(colon + 1);
        if (portText.empty()) return std::nullopt;
    } else {
        t.host = rest;
    }
    if (t.host.empty()) return std::nullopt;
    if (!portText.empty()) {
        if (!digits(portText, 5)) return std::nullopt;
        const long p = std::strtol(portText.c_str(), nullptr, 10);
        if (p < 1 || p > 65535) return std::nullopt;
        t.port = static_cast<std::uint16_t>(p);
    }
    return t;
}

}  // namespace velicor::cluster
