// The update channel: files a publisher drops in the updates folder are
// served under /updates/, and nothing outside that folder is.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <filesystem>
#include <fstream>

#include "api/world.h"
#include "core/crypto.h"
#include "http/server.h"

namespace http = boost::beast::http;

namespace velicor::testing {
namespace {

class UpdateChannel : public ::testing::Test {
protected:
    World w;
    boost::asio::io_context io;
    std::unique_ptr<HttpServer> server;
    std::filesystem::path dir;

    void SetUp() override {
        dir = std::filesystem::path(::testing::TempDir()) / ("updates-" + newId());
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "latest.json") << R"({"version":"0.1.35"})";
        std::ofstream(dir / "velicor-0.1.35-linux-x86_64.tar.gz", std::ios::binary) << std::string("\x1f\x8b\0\1", 4);
        std::ofstream(dir.parent_path() / "outside.json") << "secret";
        w.config.updatesDir = dir.string();
        server = std::make_unique<HttpServer>(io, w.services, WebSocketUpgrade{});
    }

    http::response<http::string_body> get(const std::string& target, http::verb method = http::verb::get) {
        http::request<http::string_body> req{method, target, 11};
        auto fut = boost::asio::co_spawn(io, server->respond(req, "10.0.0.1"), boost::asio::use_future);
        io.restart();
        io.run();
        return fut.get();
    }
};

TEST_F(UpdateChannel, ServesOnlyThePublishedFiles) {
    struct Case {
        const char* name;
        const char* target;
        int status;
        const char* body;
    };
    const Case cases[] = {
        {"manifest", "/updates/latest.json", 200, R"({"version":"0.1.35"})"},
        {"package", "/updates/velicor-0.1.35-linux-x86_64.tar.gz", 200, nullptr},
        {"missing file", "/updates/velicor-9.9.9-linux-x86_64.tar.gz", 404, nullptr},
        {"the folder itself", "/updates/", 404, nullptr},
        {"climbing out", "/updates/../outside.json", 404, nullptr},
        {"climbing out, encoded", "/updates/%2e%2e/outside.json", 404, nullptr},
    };
    for (const auto& c : cases) {
        const auto res = get(c.target);
        EXPECT_EQ(res.result_int(), c.status) << c.name;
        if (c.body) {
            EXPECT_EQ(res.body(), c.body) << c.name;
        }
        EXPECT_EQ(res.body().find("secret"), std::string::npos) << c.name;
    }
    const auto manifest = get("/updates/latest.json");
    EXPECT_EQ(manifest[http::field::content_type], "application/json");
    EXPECT_EQ(manifest[http::field::cache_control], "no-cache");
    EXPECT_EQ(get("/updates/velicor-0.1.35-linux-x86_64.tar.gz").body().size(), 4u);
}

TEST_F(UpdateChannel, NoFolderNoChannel) {
    w.config.updatesDir.clear();
    server = std::make_unique<HttpServer>(io, w.services, WebSocketUpgrade{});
    const auto res = get("/updates/latest.json");
    EXPECT_NE(res.body(), R"({"version":"0.1.35"})");
}

}  // namespace
}  // namespace velicor::testing
