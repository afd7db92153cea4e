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
#include "api/world.h"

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
                                           std::string origin = "", bool auth = true, std::string accept = "") {
        http::request<http::string_body> req{method, target, 11};
        if (!accept.empty()) req.set(http::field::accept, accept);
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

TEST(Routes, ApiPathsAreTheRouteTablesFirstSegmentsAndTheGateway) {
    for (const char* p : {"/api", "/api/auth/x", "/bootstrap", "/servers/a/b", "/channels", "/categories/c", "/roles/r",
                          "/me", "/me/avatar", "/dms", "/friends/x", "/quests/q", "/rooms/r/token", "/media/f.png",
                          "/gateway"})
        EXPECT_TRUE(api::isApiPath(p)) << p;
    for (const char* p : {"/", "/amigos", "/meu", "/serverss", "/assets/x.js", "/index.html"})
        EXPECT_FALSE(api::isApiPath(p)) << p;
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
    const std::string html = "text/html,application/xhtml+xml,*/*;q=0.8";
    auto res = send(http::verb::get, "/", "", "", false);
    EXPECT_EQ(res.body(), "<!doctype html>app");
    EXPECT_EQ(res[http::field::content_type], "text/html; charset=utf-8");
    res = send(http::verb::get, "/assets/main-abc123.js", "", "", false);
    EXPECT_EQ(res.body(), "console.log(1)");
    EXPECT_NE(res[http::field::cache_control].find("immutable"), std::string::npos);
    res = send(http::verb::get, "/amigos/qualquer", "", "", false, html);
    EXPECT_EQ(res.body(), "<!doctype html>app");
    for (const char* evil : {"/../secret.txt", "/assets/../../secret.txt", "/%2e%2e/secret.txt", "/..%2fsecret.txt"}) {
        res = send(http::verb::get, evil, "", "", false, html);
        EXPECT_EQ(res.body().find("nope"), std::string::npos) << evil;
    }
    // A name longer than the file system allows is just another unknown page.
    res = send(http::verb::get, "/" + std::string(5000, 'a'), "", "", false, html);
    EXPECT_EQ(res.result_int(), 200);
    EXPECT_EQ(res.body(), "<!doctype html>app");
    // API paths never fall back to the page.
    res = send(http::verb::get, "/servers/x/y/z", "", "", false, html);
    EXPECT_EQ(res.result_int(), 404);
}

TEST_F(Http, OnlyPageNavigationsFallBackToThePageApp) {
    const std::string html = "text/html,*/*;q=0.8";
    struct Case {
        const char* name;
        http::verb method;
        const char* path;
        std::string accept;
        bool page;
    };
    for (const auto& c : std::vector<Case>{
             {"navigation", http::verb::get, "/amigos", html, true},
             {"fetch with a token", http::verb::get, "/amigos", "*/*", false},
             {"no accept header", http::verb::get, "/config", "", false},
             {"unknown API path asking for HTML", http::verb::get, "/api/nothing", html, false},
             {"unknown API path", http::verb::get, "/me/nothing", "application/json", false},
             {"post to a page path", http::verb::post, "/amigos", html, false},
         }) {
        auto res = send(c.method, c.path, "", "", true, c.accept);
        if (c.page) {
            EXPECT_EQ(res.body(), "<!doctype html>app") << c.name;
            continue;
        }
        EXPECT_EQ(res.result_int(), 404) << c.name;
        EXPECT_EQ(errorCode(res), "not_found") << c.name;
    }
}

TEST_F(Http, ThePageCarriesItsSecurityHeaders) {
    w.config.livekitUrl = "wss://media.example:7880";
    auto res = send(http::verb::get, "/", "", "", false, "text/html");
    const std::string csp(res["Content-Security-Policy"]);
    for (const char* part : {"frame-ancestors 'none'", "connect-src 'self'", "wss://media.example:7880",
                             "https://media.example:7880", "script-src 'self' 'wasm-unsafe-eval'", "object-src 'none'"})
        EXPECT_NE(csp.find(part), std::string::npos) << part << " in " << csp;
    EXPECT_EQ(res["X-Content-Type-Options"], "nosniff");
    EXPECT_EQ(res["X-Frame-Options"], "DENY");
}

TEST_F(Http, HealthAndMetricsAnswerWithoutAToken) {
    auto res = send(http::verb::get, "/healthz", "", "", false);
    EXPECT_EQ(res.result_int(), 200);
    EXPECT_EQ(boost::json::parse(res.body()).at("status"), "ok");
    res = send(http::verb::get, "/metrics", "", "", false);
    EXPECT_EQ(res.result_int(), 200);
    EXPECT_NE(res[http::field::content_type].find("text/plain"), std::string::npos);
}

}  // namespace
}  // namespace velicor::testing
