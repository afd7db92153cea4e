#include "voice/livekit_token.h"

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include "core/crypto.h"

namespace velicor {

std::string makeLiveKitToken(const LiveKitGrant& g) {
    const boost::json::object header{{"alg", "HS256"}, {"typ", "JWT"}};
    const boost::json::object claims{
        {"iss", g.apiKey},
        {"sub", g.identity},
        {"name", g.name},
        {"nbf", g.nowSeconds},
        {"exp", g.nowSeconds + g.ttlSeconds},
        {"video", boost::json::object{{"room", g.room},
                                      {"roomJoin", true},
                                      {"canPublish", true},
                                      {"canSubscribe", true},
                                      {"canPublishData", true}}}};
    const std::string signingInput =
        base64Url(boost::json::serialize(header)) + "." + base64Url(boost::json::serialize(claims));
    return signingInput + "." + base64Url(hmacSha256(g.apiSecret, signingInput));
}

}  // namespace velicor
