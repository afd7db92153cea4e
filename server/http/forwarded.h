#pragma once
// Which client a request comes from. Behind a reverse proxy every TCP peer is
// the proxy, so limits kept per address would lump all clients together; the
// proxy names the real one in X-Forwarded-For. That header is taken only from
// peers the operator listed (--trusted-proxy): from anyone else it is a claim
// an attacker makes up to dodge the limits.
#include <boost/asio/ip/address.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velicor {

// One address or a network in CIDR form ("127.0.0.1", "10.0.0.0/8", "::1").
struct AddressRange {
    boost::asio::ip::address base;
    unsigned prefix = 0;
    bool contains(const boost::asio::ip::address& a) const;
};

// Reads "A,B/24,..."; nothing on a malformed entry.
std::optional<std::vector<AddressRange>> parseAddressRanges(std::string_view text);

class TrustedProxies {
public:
    TrustedProxies() = default;
    explicit TrustedProxies(std::vector<AddressRange> ranges) : ranges_(std::move(ranges)) {}
    bool empty() const { return ranges_.empty(); }
    bool trusts(std::string_view address) const;

    // The client behind `peer`: the peer itself unless it is a trusted proxy
    // with a forwarded-for list, where it is the rightmost entry that no
    // trusted proxy wrote (entries further left are the client's own words).
    std::string clientAddress(const std::string& peer, std::string_view forwardedFor) const;

private:
    std::vector<AddressRange> ranges_;
};

}  // namespace velicor
