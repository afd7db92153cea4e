#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>
#include <initializer_list>

#include "core/crypto.h"
#include "voice/livekit_token.h"
#include "voice/media_moderation.h"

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


boost::json::value claimsOf(const std::string& token) {
    const auto dot1 = token.find('.');
    const auto dot2 = token.rfind('.');
    return boost::json::parse(decodeB64Url(token.substr(dot1 + 1, dot2 - dot1 - 1)));
}

TEST(LiveKitToken, LastsTenMinutesByDefaultAndLeavesOutTheMicrophoneOfTheServerMuted) {
    LiveKitGrant grant{"devkey", "secret", "user-1", "Ana", "room-9", 1000};
    EXPECT_EQ(claimsOf(makeLiveKitToken(grant)).at("exp"), 1600);
    EXPECT_FALSE(claimsOf(makeLiveKitToken(grant)).at("video").as_object().contains("canPublishSources"));
    grant.canPublishMicrophone = false;
    const auto video = claimsOf(makeLiveKitToken(grant)).at("video");
    EXPECT_EQ(video.at("canPublish"), true);  // camera and screen stay
    EXPECT_EQ(video.at("canPublishSources"), boost::json::parse(R"(["camera","screen_share","screen_share_audio"])"));
}

TEST(LiveKitToken, RoomAdminTokenIsForOneRoomOnly) {
    const auto claims = claimsOf(makeRoomAdminToken("devkey", "secret", "room-9", 1000));
    EXPECT_EQ(claims.at("iss"), "devkey");
    EXPECT_EQ(claims.at("exp"), 1060);
    EXPECT_EQ(claims.at("video"), boost::json::parse(R"({"room":"room-9","roomAdmin":true})"));
}

TEST(MediaModeration, ActionsTheMediaServerEnforces) {
    struct Case {
        const char* action;
        MediaAction wanted;
    };
    for (const auto& c : std::initializer_list<Case>{{"mute", MediaAction::Mute},
                                                     {"unmute", MediaAction::Unmute},
                                                     {"disconnect", MediaAction::Remove},
                                                     {"kick", MediaAction::Remove},
                                                     {"ban", MediaAction::Remove},
                                                     {"move", MediaAction::None},
                                                     {"promote", MediaAction::None}})
        EXPECT_EQ(mediaActionFor(c.action), c.wanted) << c.action;
    // Unmuted, an empty source list allows every source again.
    EXPECT_TRUE(mediaPermission(true).at("can_publish_sources").as_array().empty());
    EXPECT_EQ(mediaPermission(false).at("can_publish_sources").as_array().size(), 3u);
}

TEST(RoomService, TalksToTheMediaServerOverPlainHttpOnly) {
    boost::asio::io_context io;
    struct Case {
        const char* url;
        bool enabled;
    };
    for (const auto& c : std::initializer_list<Case>{{"http://127.0.0.1:7880", true},
                                                     {"http://lk.internal/base/", true},
                                                     {"https://voz.example.com/livekit", false},
                                                     {"not a url", false}})
        EXPECT_EQ(RoomService(io.get_executor(), c.url, "k", "s").enabled(), c.enabled) << c.url;
    EXPECT_FALSE(RoomService(io.get_executor(), "http://127.0.0.1:7880", "", "").enabled());
    EXPECT_EQ(roomServiceUrlFor("ws://127.0.0.1:7880"), "http://127.0.0.1:7880");
    EXPECT_EQ(roomServiceUrlFor("wss://voz.example.com/livekit"), "https://voz.example.com/livekit");
}

}  // namespace
}  // namespace velicor::testing
