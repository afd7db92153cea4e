#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "core/crypto.h"
#include "voice/livekit_token.h"

namespace velicor::testing {
namespace {

std::string decodeB64Url(std::string s) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    unsigned buf = 0;
    int bits = 0;
    for (char c : s) {
        buf = (buf << 6) | static_cast<unsigned>(alphabet.find(c));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buf >> bits) & 0xFF);
        }
    }
    return out;
}

TEST(LiveKitToken, SignedWithTheSecretAndCarryingTheRoomGrant) {
    const std::string token = makeLiveKitToken({"devkey", "secret", "user-1", "Ana", "room-9", 1000, 3600});
    const auto dot1 = token.find('.');
    const auto dot2 = token.rfind('.');
    const std::string signingInput = token.substr(0, dot2);
    EXPECT_EQ(token.substr(dot2 + 1), base64Url(hmacSha256("secret", signingInput)));
    EXPECT_NE(token.substr(dot2 + 1), base64Url(hmacSha256("other", signingInput)));
    const auto header = boost::json::parse(decodeB64Url(token.substr(0, dot1)));
    EXPECT_EQ(header.at("alg"), "HS256");
    const auto claims = boost::json::parse(decodeB64Url(token.substr(dot1 + 1, dot2 - dot1 - 1)));
    EXPECT_EQ(claims.at("iss"), "devkey");
    EXPECT_EQ(claims.at("sub"), "user-1");
    EXPECT_EQ(claims.at("name"), "Ana");
    EXPECT_EQ(claims.at("nbf"), 1000);
    EXPECT_EQ(claims.at("exp"), 4600);
    const auto& video = claims.at("video");
    EXPECT_EQ(video.at("room"), "room-9");
    for (const char* grant : {"roomJoin", "canPublish", "canSubscribe", "canPublishData"})
        EXPECT_EQ(video.at(grant), true) << grant;
}

}  // namespace
}  // namespace velicor::testing
