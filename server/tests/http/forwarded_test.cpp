#include <gtest/gtest.h>

#include "http/forwarded.h"

namespace velicor {
namespace {

TrustedProxies proxies(const char* list) {
    auto ranges = parseAddressRanges(list);
    EXPECT_TRUE(ranges) << list;
    return TrustedProxies(ranges.value_or(std::vector<AddressRange>{}));
}

struct ClientCase {
    const char* name;
    const char* trusted;
    const char* peer;
    const char* forwardedFor;
    const char* client;
};

class ClientAddress : public ::testing::TestWithParam<ClientCase> {};

TEST_P(ClientAddress, HonoursForwardedForOnlyFromTrustedProxies) {
    const auto& c = GetParam();
    EXPECT_EQ(proxies(c.trusted).clientAddress(c.peer, c.forwardedFor), c.client);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClientAddress,
    ::testing::Values(
        ClientCase{"NoProxyConfigured", "", "203.0.113.9", "198.51.100.1", "203.0.113.9"},
        ClientCase{"UntrustedPeerClaimsAnAddress", "127.0.0.1", "203.0.113.9", "198.51.100.1", "203.0.113.9"},
        ClientCase{"TrustedProxyNamesTheClient", "127.0.0.1", "127.0.0.1", "198.51.100.1", "198.51.100.1"},
        ClientCase{"TrustedProxyWithoutHeader", "127.0.0.1", "127.0.0.1", "", "127.0.0.1"},
        ClientCase{"ClientForgedEntriesOnTheLeftIgnored", "127.0.0.1", "127.0.0.1", "1.2.3.4, 198.51.100.1",
                   "198.51.100.1"},
        ClientCase{"ChainOfTrustedProxies", "127.0.0.1,10.0.0.0/8", "127.0.0.1", "198.51.100.1, 10.1.2.3",
                   "198.51.100.1"},
        ClientCase{"EveryHopTrusted", "127.0.0.1,10.0.0.0/8", "127.0.0.1", "10.1.2.3", "10.1.2.3"},
        ClientCase{"GarbageFromTheProxy", "127.0.0.1", "127.0.0.1", "unknown", "127.0.0.1"},
        ClientCase{"Ipv6Client", "::1", "::1", "2001:db8::7", "2001:db8::7"},
        ClientCase{"BracketedIpv6", "127.0.0.1", "127.0.0.1", "[2001:db8::7]", "2001:db8::7"},
        ClientCase{"MappedIpv4Peer", "127.0.0.1", "::ffff:127.0.0.1", "198.51.100.1", "198.51.100.1"},
        ClientCase{"OutsideTheNetwork", "10.0.0.0/8", "11.0.0.1", "198.51.100.1", "11.0.0.1"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(AddressRanges, MalformedListsAreRefused) {
    for (const char* bad : {"nada", "127.0.0.1/33", "::1/129", "10.0.0.0/", "10.0.0.0/x", "127.0.0.1,,x"})
        EXPECT_FALSE(parseAddressRanges(bad)) << bad;
    EXPECT_EQ(parseAddressRanges(" 127.0.0.1 , ::1 ")->size(), 2u);
}

}  // namespace
}  // namespace velicor
