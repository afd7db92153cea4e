// A real SQLite database made to fail (a write lock held by another connection, the
// page limit reached): the one action that hit it gets an error answer, nothing of it
// is stored, and every other request and connection carries on.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json.hpp>
#include <filesystem>

#include "api/router.h"
#include "api/world.h"
#include "core/crypto.h"
#include "gateway/gateway.h"
#include "gateway/hub.h"

namespace velicor::testing {
namespace {
namespace json = boost::json;

struct CollectingPeer final : gateway::Peer {
    void deliver(const gateway::Buffer& frame) override { frames.push_back(json::parse(*frame).as_object()); }
    void terminate(std::uint16_t code) override { closeCode = code; }
    std::vector<json::object> frames;
    std::uint16_t closeCode = 0;
};

class StorageFault : public ::testing::Test {
protected:
    std::filesystem::path path = std::filesystem::path(::testing::TempDir()) / ("fault-" + newId() + ".db");
    World w{path.string(), 100};  // a short busy timeout keeps the test quick
    SqliteStore& store = w.store;
    ChatService& chat = w.chat;
    UserRow ana = w.owner;
    std::string token = newToken();
    std::string serverId = w.serverId;
    std::string textId = w.textId;

    StorageFault() { store.createSession(ana.id, sha256Hex(token), 1, nowMillis() + 60000); }
    ~StorageFault() override {
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix);
    }

    Reply call(const char* method, const std::string& target, std::string body = "{}") {
        Request req;
        req.method = method;
        req.path = target;
        req.body = std::move(body);
        req.authorization = "Bearer " + token;
        auto match = api::matchRoute(api::routes(), method, target);
        EXPECT_TRUE(match.route) << target;
        boost::asio::io_context io;
        auto fut = boost::asio::co_spawn(io, api::dispatch(w.services, req, match), boost::asio::use_future);
        io.run();
        return fut.get();
    }
};

TEST_F(StorageFault, AWriteLockHeldElsewhereFailsOneRequestAndReadsGoOn) {
    sqlite::Db other(path.string());
    other.exec("BEGIN IMMEDIATE");
    const Reply refused = call("POST", "/servers", R"({"name":"Novo"})");
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(code(refused), "storage_unavailable");
    EXPECT_EQ(call("GET", "/bootstrap").status, 200);  // readers are not blocked by a writer
    other.exec("COMMIT");

    EXPECT_EQ(store.serversOfUser(ana.id).size(), 1u) << "the refused request stored nothing";
    EXPECT_EQ(call("POST", "/servers", R"({"name":"Novo"})").status, 200);
    EXPECT_EQ(store.serversOfUser(ana.id).size(), 2u);
}

TEST_F(StorageFault, AFullDatabaseRefusesWritesWithAnErrorAndStillServesReads) {
    auto pages = store.db().prepare("PRAGMA page_count");
    ASSERT_TRUE(pages.step());
    store.db().exec("PRAGMA max_page_count = " + std::to_string(pages.integer(0)));
    int status = 200;
    for (int i = 0; i < 200 && status == 200; ++i)  // fills the free space left in the last pages
        status = call("POST", "/servers", R"({"name":"Servidor )" + std::to_string(i) + R"("})").status;
    EXPECT_EQ(status, 503);
    EXPECT_EQ(call("GET", "/bootstrap").status, 200);
    EXPECT_EQ(call("GET", "/channels/" + textId + "/messages").status, 200);
}

TEST_F(StorageFault, TheGatewayAnswersAFailedMessageAndKeepsTheConnection) {
    auto data = gateway::storeData(chat);
    gateway::Hub hub(*data, gateway::Options{});
    CollectingPeer peer;
    const auto id = hub.open(peer, 1);
    hub.receive(id, R"({"t":"hello","d":{"token":")" + token + "\"}}", 1);
    peer.frames.clear();

    sqlite::Db other(path.string());
    other.exec("BEGIN IMMEDIATE");
    hub.receive(id, R"({"t":"message:send","d":{"channelId":")" + textId + R"(","content":"oi","nonce":"n1"}})", 2);
    hub.receive(id, R"({"t":"ping","d":{"t":7}})", 3);
    other.exec("COMMIT");
    hub.receive(id, R"({"t":"message:send","d":{"channelId":")" + textId + R"(","content":"de novo","nonce":"n2"}})", 4);

    ASSERT_EQ(peer.frames.size(), 3u);
    EXPECT_EQ(peer.frames[0].at("t"), "error");
    EXPECT_EQ(peer.frames[0].at("d").at("code"), "storage_unavailable");
    EXPECT_EQ(peer.frames[0].at("d").at("nonce"), "n1");
    EXPECT_EQ(peer.frames[1].at("t"), "pong");
    EXPECT_EQ(peer.frames[2].at("t"), "message:new");
    EXPECT_EQ(peer.frames[2].at("d").at("nonce"), "n2");
    EXPECT_EQ(peer.closeCode, 0);
    const auto page = store.messages(textId, std::nullopt, 10);
    ASSERT_EQ(page.messages.size(), 1u);
    EXPECT_EQ(page.messages[0].content, "de novo");
}

}  // namespace
}  // namespace velicor::testing
