#include "voice/livekit_token.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include "core/crypto.h"

namespace velicor {
namespace {

std::string sign(const std::string& secret, const boost::json::object& claims) {
    const boost::json::object header{{"alg", "HS256"}, {"typ", "JWT"}};
    const std::string signingInput =
        base64Url(boost::json::serialize(header)) + "." + base64Url(boost::json::serialize(claims));
    return signingInput + "." + base64Url(hmacSha256(secret, signingInput));
}

}  // namespace

std::string makeLiveKitToken(const LiveKitGrant& g) {
    boost::json::object video{{"room", g.room},
                              {"roomJoin", true},
                              {"canPublish", true},
                              {"canSubscribe", true},
                              {"canPublishData", true}};
    if (!g.canPublishMicrophone)
        video["canPublishSources"] = boost::json::array{"camera", "screen_share", "screen_share_audio"};
    return sign(g.apiSecret, boost::json::object{{"iss", g.apiKey},
                                                 {"sub", g.identity},
                                                 {"name", g.name},
                                                 {"nbf", g.nowSeconds},
                                                 {"exp", g.nowSeconds + g.ttlSeconds},
                                                 {"video", std::move(video)}});
}

std::string makeRoomAdminToken(const std::string& apiKey, const std::string& apiSecret, const std::string& room,
                               std::int64_t nowSeconds, std::int64_t ttlSeconds) {
    return sign(apiSecret, boost::json::object{{"iss", apiKey},
                                               {"nbf", nowSeconds},
                                               {"exp", nowSeconds + ttlSeconds},
                                               {"video", boost::json::object{{"room", room}, {"roomAdmin", true}}}});
}

}  // namespace velicor
