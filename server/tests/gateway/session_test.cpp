// The gateway over real sockets on loopback: a Beast client per connection,
// the hub on its own thread and the sockets spread over two network threads.
// Frames the hub emits in one turn must leave together yet arrive as separate
// messages in order, exactly once, whichever thread serves the connection;
// a connection is not read further while the hub holds its last message, and
// one that stops reading is closed once its queue is full.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gateway/fake_data.h"
#include "gateway/gateway.h"

namespace velicor::gateway {
namespace {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace json = boost::json;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// A signed-in client on a blocking Beast stream (the test thread drives it).
class Client {
public:
    Client(const tcp::endpoint& at, const std::string& token, int receiveBuffer = 0) : ws_(io_) {
        auto& sock = ws_.next_layer();
        sock.open(at.protocol());
        if (receiveBuffer > 0) sock.set_option(asio::socket_base::receive_buffer_size(receiveBuffer));
        sock.connect(at);
        ws_.read_message_max(64 * 1024 * 1024);
        ws_.handshake("127.0.0.1", "/gateway");
        send(R"({"t":"hello","d":{"token":")" + token + "\"}}");
        while (next().at("t").as_string() != "ready") {
        }
    }
    void send(const std::string& text) { ws_.write(asio::buffer(text)); }
    // The next frame, passing over others' comings and goings.
    json::object next() {
        for (;;) {
            beast::flat_buffer b;
            ws_.read(b);
            json::object f = json::parse(beast::buffers_to_string(b.data())).as_object();
            if (f.at("t").as_string() != "presence:update") return f;
        }
    }
    websocket::stream<tcp::socket>& ws() { return ws_; }

private:
    asio::io_context io_;
    websocket::stream<tcp::socket> ws_;
};

class LiveGateway {
public:
    explicit LiveGateway(Options options, std::size_t threads = 2) : acceptor_(io_) {
        auto data = std::make_unique<testing::FakeData>();
        for (auto name : {"alice", "bob", "carol", "dave"}) {
            data->names[name] = name;
            data->tokens[std::string("tok-") + name] = name;
        }
        data->servers["s1"] = {{"alice", "bob", "carol", "dave"}, {"t1"}, {"v1"}};
        gateway_ = std::make_unique<Gateway>(io_, std::move(data), options, nullptr, threads);
        tcp::endpoint any(asio::ip::make_address("127.0.0.1"), 0);
        acceptor_.open(any.protocol());
        acceptor_.bind(any);
        acceptor_.listen();
        endpoint = acceptor_.local_endpoint();
        accept();
        hubThread_ = std::thread([this] {
            auto guard = asio::make_work_guard(io_);
            io_.run();
        });
    }
    ~LiveGateway() {
        io_.stop();
        hubThread_.join();
        gateway_.reset();
    }

    // Runs `f` on the hub's thread and waits for it.
    template <class F>
    auto onHub(F f) {
        std::packaged_task<decltype(f())()> task(std::move(f));
        auto done = task.get_future();
        asio::post(io_, [&task] { task(); });
        return done.get();
    }
    Hub& hub() { return gateway_->hub(); }
    Gateway& gateway() { return *gateway_; }
    // Waits (bounded) until the hub counts `n` connections.
    bool waitForConnections(std::size_t n) {
        for (int i = 0; i < 500; ++i) {
            if (onHub([this] { return hub().connectionCount(); }) == n) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    tcp::endpoint endpoint;

private:
    // What the HTTP listener does: read the upgrade request, hand the socket over.
    void accept() {
        acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
            if (ec) return;
            auto stream = std::make_shared<beast::tcp_stream>(std::move(socket));
            auto buffer = std::make_shared<beast::flat_buffer>();
            auto req = std::make_shared<http::request<http::string_body>>();
            http::async_read(*stream, *buffer, *req, [this, stream, buffer, req](boost::system::error_code e, std::size_t) {
                if (!e) gateway_->upgradeHook()(std::move(*stream), std::move(*req), nullptr);
            });
            accept();
        });
    }

    asio::io_context io_{1};
    std::unique_ptr<Gateway> gateway_;
    tcp::acceptor acceptor_;
    std::thread hubThread_;
};

Options liveOptions() {
    Options o;
    o.framesPerSecond = 10'000;
    o.frameBurst = 10'000;
    return o;
}

// Frames that name their place in the sequence, as the hub sends them to one user.
void emit(Hub& hub, const std::string& userId, int from, int count, std::size_t padding = 0) {
    for (int i = from; i < from + count; ++i)
        hub.moderation("s1", userId, "mute", std::nullopt, std::to_string(i) + std::string(padding, ' '));
}

int sequenceOf(const json::object& frame) {
    EXPECT_EQ(frame.at("t").as_string(), "moderation");
    return std::stoi(std::string(frame.at("d").at("byName").as_string()));
}

TEST(SessionTest, FramesOfOneTurnLeaveInOneWriteAndArriveAsSeparateMessagesInOrder) {
    // One thread, the hub's: a round trip through it means its writes are counted.
    LiveGateway live(liveOptions(), 1);
    auto totals = [&] {
        live.onHub([] { return 0; });
        return live.gateway().totals();
    };
    Client alice(live.endpoint, "tok-alice");
    const auto before = totals();
    // Sizes across every header form: up to 125 bytes, up to 65,535, beyond.
    const std::vector<std::size_t> paddings = {0, 100, 200, 65'500, 70'000, 0};
    live.onHub([&] {
        for (std::size_t i = 0; i < paddings.size(); ++i) emit(live.hub(), "alice", static_cast<int>(i), 1, paddings[i]);
        return 0;
    });
    for (int i = 0; i < static_cast<int>(paddings.size()); ++i) {
        json::object f = alice.next();
        EXPECT_EQ(sequenceOf(f), i);
        EXPECT_EQ(f.at("d").at("byName").as_string().size(), std::to_string(i).size() + paddings[i]);
    }
    const auto after = totals();
    EXPECT_EQ(after.frames - before.frames, paddings.size());
    // Large frames may need the socket to drain in between; never one write per frame.
    EXPECT_LT(after.writes - before.writes, paddings.size());

    // Small frames all fit: one write carries the whole turn.
    const auto small = totals();
    live.onHub([&] {
        emit(live.hub(), "alice", 0, 40);
        return 0;
    });
    for (int i = 0; i < 40; ++i) EXPECT_EQ(sequenceOf(alice.next()), i);
    const auto end = totals();
    EXPECT_EQ(end.frames - small.frames, 40u);
    EXPECT_EQ(end.writes - small.writes, 1u);
}

TEST(SessionTest, DeliveriesToConnectionsOnBothThreadsArriveExactlyOnceInOrder) {
    LiveGateway live(liveOptions(), 2);
    std::vector<std::unique_ptr<Client>> clients;
    const std::vector<std::string> users = {"alice", "bob", "carol", "dave"};
    for (const auto& u : users) clients.push_back(std::make_unique<Client>(live.endpoint, "tok-" + u));
    ASSERT_TRUE(live.waitForConnections(users.size()));
    constexpr int kTurns = 30, kPerTurn = 10;
    for (int turn = 0; turn < kTurns; ++turn) {
        live.onHub([&] {
            for (const auto& u : users) emit(live.hub(), u, turn * kPerTurn, kPerTurn);
            return 0;
        });
    }
    for (auto& c : clients) {
        for (int i = 0; i < kTurns * kPerTurn; ++i) ASSERT_EQ(sequenceOf(c->next()), i);
        // Nothing extra follows: the next frame is the answer to this ping.
        c->send(R"({"t":"ping","d":{"t":7}})");
        json::object pong = c->next();
        EXPECT_EQ(pong.at("t").as_string(), "pong");
    }
    // Connections were dealt out over both threads, and both wrote.
    EXPECT_GT(live.gateway().totals(0).frames, 0u);
    EXPECT_GT(live.gateway().totals(1).frames, 0u);
}

TEST(SessionTest, AConnectionIsNotReadFurtherWhileTheHubHoldsItsLastMessage) {
    LiveGateway live(liveOptions(), 2);
    Client first(live.endpoint, "tok-alice");   // thread 0, the hub's
    Client second(live.endpoint, "tok-bob");    // thread 1
    ASSERT_TRUE(live.waitForConnections(2));
    const auto before = live.gateway().totals(1);

    // Hold the hub's thread while bob sends five messages.
    std::promise<void> release;
    auto held = release.get_future().share();
    std::promise<void> holding;
    asio::post(live.gateway().hubExecutor(), [held, &holding] {
        holding.set_value();
        held.wait();
    });
    holding.get_future().wait();
    for (int i = 1; i <= 5; ++i) second.send(R"({"t":"ping","d":{"t":)" + std::to_string(i) + "}}");
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(live.gateway().totals(1).reads - before.reads, 1u);

    release.set_value();
    for (int i = 1; i <= 5; ++i) {
        json::object pong = second.next();
        EXPECT_EQ(pong.at("t").as_string(), "pong");
        EXPECT_EQ(pong.at("d").at("t").as_int64(), i);
    }
    EXPECT_EQ(live.gateway().totals(1).reads - before.reads, 5u);
}

TEST(SessionTest, AConnectionWithALongQueueIsNotReadUntilItDrains) {
    Options o = liveOptions();
    o.maxQueueBytes = 64 * 1024 * 1024;
    LiveGateway live(o, 2);
    Client first(live.endpoint, "tok-alice");
    Client slow(live.endpoint, "tok-bob", 4096);  // thread 1, and it does not read for now
    ASSERT_TRUE(live.waitForConnections(2));
    // 6 MiB: far more than the kernel holds for a reader that does not read.
    constexpr int kFrames = 100;
    live.onHub([&] {
        emit(live.hub(), "bob", 0, kFrames, 64'000);
        return 0;
    });
    std::this_thread::sleep_for(200ms);
    const auto before = live.gateway().totals(1);
    // The read already waiting takes the first; the second stays in the kernel.
    slow.send(R"({"t":"ping","d":{"t":1}})");
    slow.send(R"({"t":"ping","d":{"t":2}})");
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(live.gateway().totals(1).reads, before.reads + 1);

    for (int i = 0; i < kFrames; ++i) ASSERT_EQ(sequenceOf(slow.next()), i);
    for (int t = 1; t <= 2; ++t) {
        json::object pong = slow.next();
        EXPECT_EQ(pong.at("t").as_string(), "pong");
        EXPECT_EQ(pong.at("d").at("t").as_int64(), t);
    }
    EXPECT_EQ(live.gateway().totals(1).reads, before.reads + 2);
}

TEST(SessionTest, AClientThatStopsReadingIsClosedWhenItsQueueIsFullWhileOthersKeepReceiving) {
    Options o = liveOptions();
    o.maxQueueBytes = 256 * 1024;
    LiveGateway live(o, 2);
    Client reader(live.endpoint, "tok-alice");
    Client stalled(live.endpoint, "tok-bob", 4096);  // never reads again
    ASSERT_TRUE(live.waitForConnections(2));
    // 8 MiB for each: more than the kernel holds for the stalled socket plus its queue.
    constexpr int kFrames = 2048, kPerTurn = 32;
    for (int turn = 0; turn < kFrames / kPerTurn; ++turn) {
        live.onHub([&] {
            emit(live.hub(), "bob", turn * kPerTurn, kPerTurn, 4096);
            emit(live.hub(), "alice", turn * kPerTurn, kPerTurn, 4096);
            return 0;
        });
        for (int i = 0; i < kPerTurn; ++i) ASSERT_EQ(sequenceOf(reader.next()), turn * kPerTurn + i);
    }
    EXPECT_TRUE(live.waitForConnections(1));
    reader.send(R"({"t":"ping","d":{"t":1}})");
    EXPECT_EQ(reader.next().at("t").as_string(), "pong");
}

}  // namespace
}  // namespace velicor::gateway
