// The HTTP layer without sockets: routing, CORS, size caps, the page app, settings.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "api/router.h"
#include "core/crypto.h"
#include "http/server.h"
#include "http/static_files.h"
#include "voice/livekit_token.h"
#include "world.h"

namespace http = boost::beast::http;

namespace velicor::testing {
namespace {

class Http : public ::testing::Test {
protected:
    World w;
    boost::asio::io_context io;
    std::unique_ptr<HttpServer> server;
    std::string token;
    std::filesystem::path webRoot;

    void SetUp() override {
        webRoot = std::filesystem::path(::testing::TempDir()) / ("web-" + newId());
        std::filesystem::create_directories(webRoot / "assets");
        std::ofstream(webRoot / "index.html") << "<!doctype html>app";
        std::ofstream(webRoot / "assets" / "main-abc123.js") << "console.log(1)";
        std::ofstream(webRoot.parent_path() / "secret.txt") << "nope";
        w.config.webRoot = webRoot.string();
        w.config.corsOrigins = {"app://localhost"};
        w.config.maxJsonBody = 1024;
        server = std::make_unique<HttpServer>(io, w.services, WebSocketUpgrade{});
        token = newToken();
        w.store.createSession(w.plain.id, sha256Hex(token), 1, nowMillis() + 60000);
    }

    http::response<http::string_body> send(http::verb method, std::string target, std::string body = "",
                                           std::string origin = "", bool auth = true) {
        http::request<http::string_body> req{method, target, 11};
        if (auth) req.set(http::field::authorization, "Bearer " + token);
        if (!origin.empty()) req.set(http::field::origin, origin);
        req.body() = std::move(body);
        auto fut = boost::asio::co_spawn(io, server->respond(req, "10.0.0.1"), boost::asio::use_future);
        io.restart();
        io.run();
        return fut.get();
    }

    static std::string errorCode(const http::response<http::string_body>& res) {
        return std::string(boost::json::parse(res.body()).at("error").at("code").as_string());
    }
};

TEST_F(Http, UnknownRoutesWrongMethodsAndMissingTokens) {
    auto res = send(http::verb::get, "/servers/nope/whatever/else");
    EXPECT_EQ(res.result_int(), 404);
    EXPECT_EQ(errorCode(res), "not_found");
    res = send(http::verb::delete_, "/bootstrap");
    EXPECT_EQ(res.result_int(), 405);
    EXPECT_EQ(res[http::field::allow], "GET");
    res = send(http::verb::get, "/bootstrap", "", "", false);
    EXPECT_EQ(res.result_int(), 401);
    EXPECT_EQ(errorCode(res), "unauthorized");
    res = send(http::verb::get, "/bootstrap");
    EXPECT_EQ(res.result_int(), 200);
    EXPECT_EQ(res[http::field::cache_control], "no-store");
}

TEST_F(Http, LiteralSegmentsWinOverPlaceholders) {
    auto m = api::matchRoute(api::routes(), "POST", "/servers/join");
    ASSERT_TRUE(m.route);
    EXPECT_STREQ(m.route->pattern, "/servers/join");
    m = api::matchRoute(api::routes(), "DELETE", "/servers/s1/quests/done");
    ASSERT_TRUE(m.route);
    EXPECT_STREQ(m.route->pattern, "/servers/{serverId}/quests/done");
    m = api::matchRoute(api::routes(), "PATCH", "/quests/q1");
    ASSERT_TRUE(m.route);
    EXPECT_EQ(m.params, std::vector<std::string>{"q1"});
}

TEST_F(Http, OversizedJsonIsRefusedBeforeTheHandlerRuns) {
    const std::string big = "{\"name\":\"" + std::string(2000, 'a') + "\"}";
    auto res = send(http::verb::post, "/servers", big);
    EXPECT_EQ(res.result_int(), 413);
    EXPECT_TRUE(w.store.serversOfUser(w.plain.id).size() == 1);  // only the world's server
}

TEST_F(Http, CorsPreflightAndExposedTokenHeaderOnlyForAllowedOrigins) {
    auto res = send(http::verb::options, "/servers", "", "app://localhost", false);
    EXPECT_EQ(res.result_int(), 204);
    EXPECT_EQ(res[http::field::access_control_allow_origin], "app://localhost");
    EXPECT_NE(res[http::field::access_control_allow_headers].find("Authorization"), std::string::npos);
    EXPECT_NE(res[http::field::access_control_allow_headers].find("Content-Type"), std::string::npos);

    res = send(http::verb::post, "/api/auth/sign-in/email", R"({"email":"a"})", "app://localhost", false);
    EXPECT_EQ(res[http::field::access_control_expose_headers], "set-auth-token");

    res = send(http::verb::options, "/servers", "", "https://evil.example", false);
    EXPECT_TRUE(res[http::field::access_control_allow_origin].empty());
}

TEST_F(Http, PageAppWithFallbackAndNoWayOut) {
    auto res = send(http::verb::get, "/", "", "", false);
    EXPECT_EQ(res.body(), "<!doctype html>app");
    EXPECT_EQ(res[http::field::content_type], "text/html; charset=utf-8");
    res = send(http::verb::get, "/assets/main-abc123.js", "", "", false);
    EXPECT_EQ(res.body(), "console.log(1)");
    EXPECT_NE(res[http::field::cache_control].find("immutable"), std::string::npos);
    res = send(http::verb::get, "/amigos/qualquer", "", "", false);
    EXPECT_EQ(res.body(), "<!doctype html>app");
    for (const char* evil : {"/../secret.txt", "/assets/../../secret.txt", "/%2e%2e/secret.txt", "/..%2fsecret.txt"}) {
        res = send(http::verb::get, evil, "", "", false);
        EXPECT_EQ(res.body().find("nope"), std::string::npos) << evil;
    }
    // A name longer than the file system allows is just another unknown page.
    res = send(http::verb::get, "/" + std::string(5000, 'a'), "", "", false);
    EXPECT_EQ(res.result_int(), 200);
    EXPECT_EQ(res.body(), "<!doctype html>app");
    // API paths never fall back to the page.
    res = send(http::verb::get, "/servers/x/y/z", "", "", false);
    EXPECT_EQ(res.result_int(), 404);
}

TEST(Config, FlagsBeatEnvironmentWhichBeatsDefaults) {
    std::ostringstream out, err;
    const char* env[] = {"VELICOR_LISTEN=0.0.0.0:9000", "VELICOR_DB=/env.db", "VELICOR_LIVEKIT_SECRET=s3", nullptr};
    const char* argv[] = {"velicor-server", "--db", "/flag.db", "--cors-origins=http://a.test, http://b.test/", nullptr};
    auto r = parseConfig(4, argv, out, err, env);
    ASSERT_TRUE(r.config);
    EXPECT_EQ(r.config->listenHost, "0.0.0.0");
    EXPECT_EQ(r.config->listenPort, 9000);
    EXPECT_EQ(r.config->dbPath, "/flag.db");
    EXPECT_EQ(r.config->livekitSecret, "s3");
    EXPECT_TRUE(r.config->livekitKey.empty());
    EXPECT_EQ(r.config->corsOrigins, (std::vector<std::string>{"app://localhost", "http://a.test", "http://b.test"}));

    const char* bad[] = {"velicor-server", "--listen", "nonsense", nullptr};
    EXPECT_EQ(parseConfig(3, bad, out, err, env).exitCode, 2);
    const char* unknown[] = {"velicor-server", "--frobnicate", nullptr};
    EXPECT_EQ(parseConfig(2, unknown, out, err, env).exitCode, 2);
    const char* help[] = {"velicor-server", "--help", nullptr};
    auto h = parseConfig(2, help, out, err, env);
    EXPECT_FALSE(h.config);
    EXPECT_EQ(h.exitCode, 0);
    EXPECT_NE(out.str().find("--livekit-url"), std::string::npos);
}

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
