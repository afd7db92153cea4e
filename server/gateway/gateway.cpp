#include "gateway/gateway.h"

#include <boost/asio/post.hpp>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <thread>

#include "core/config.h"
#include "gateway/session.h"

namespace velicor::gateway {

Options optionsFrom(const Config& config) {
    Options o;
    o.heartbeatMs = config.gatewayHeartbeatMs;
    o.helloTimeoutMs = config.gatewayHelloTimeoutMs;
    o.idleTimeoutMs = config.gatewayIdleTimeoutMs > 0 ? config.gatewayIdleTimeoutMs : 2 * o.heartbeatMs + 15'000;
    o.voiceGraceMs = config.gatewayVoiceGraceMs;
    o.maxPerUser = config.maxGatewayPerUser;
    o.maxUnauthenticated = config.maxUnauthenticatedSockets;
    // The sweep must be fine enough to honour the shortest of these deadlines.
    o.sweepMs = std::max<Millis>(50, std::min<Millis>({o.sweepMs, o.helloTimeoutMs / 2, o.voiceGraceMs / 2}));
    return o;
}

namespace {

std::vector<std::unique_ptr<NetworkThread>> networkThreads(boost::asio::io_context& io, std::size_t count) {
    std::vector<std::unique_ptr<NetworkThread>> threads;
    threads.push_back(std::make_unique<NetworkThread>(io));
    while (threads.size() < std::max<std::size_t>(count, 1)) threads.push_back(std::make_unique<NetworkThread>());
    return threads;
}

std::vector<NetworkThread*> pointers(const std::vector<std::unique_ptr<NetworkThread>>& threads) {
    std::vector<NetworkThread*> out;
    for (const auto& t : threads) out.push_back(t.get());
    return out;
}

// A socket moved to another thread's io_context, descriptor and all.
boost::asio::ip::tcp::socket onThread(boost::asio::ip::tcp::socket socket, boost::asio::io_context& io) {
    boost::system::error_code ec;
    const auto protocol = socket.local_endpoint(ec).protocol();
    if (ec) return boost::asio::ip::tcp::socket(io);
    const auto fd = socket.release(ec);
    boost::asio::ip::tcp::socket moved(io);
    if (ec) return moved;
    moved.assign(protocol, fd, ec);
    if (ec) ::close(fd);
    return moved;
}

}  // namespace

std::size_t defaultNetworkThreads() { return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 16); }

Gateway::Gateway(boost::asio::io_context& io, std::unique_ptr<GatewayData> data, Options options, Metrics* metrics,
                 std::size_t threads)
    : io_(io),
      data_(std::move(data)),
      hub_(*data_, options, metrics),
      threads_(networkThreads(io, threads)),
      handover_(io.get_executor(), pointers(threads_), 0),
      sweepTimer_(io),
      alive_(std::make_shared<bool>(true)) {
    scheduleSweep();
}

Gateway::~Gateway() {
    *alive_ = false;
    sweepTimer_.cancel();
    for (auto& t : threads_) t->stop();
}

Gateway::Totals Gateway::totals(std::size_t thread) const {
    const WireStats& s = threads_.at(thread)->stats();
    return {s.frames.load(std::memory_order_relaxed), s.writes.load(std::memory_order_relaxed),
            s.batches.load(std::memory_order_relaxed), s.reads.load(std::memory_order_relaxed)};
}

Gateway::Totals Gateway::totals() const {
    Totals all;
    for (std::size_t i = 0; i < threads_.size(); ++i) {
        Totals t = totals(i);
        all.frames += t.frames;
        all.writes += t.writes;
        all.batches += t.batches;
        all.reads += t.reads;
    }
    return all;
}

void Gateway::scheduleSweep() {
    sweepTimer_.expires_after(std::chrono::milliseconds(hub_.options().sweepMs));
    sweepTimer_.async_wait([this, alive = alive_](boost::system::error_code ec) {
        if (ec || !*alive) return;
        try {
            hub_.sweep(steadyNow());
        } catch (const std::exception& e) {
            std::cerr << "velicor-server: gateway sweep failed: " << e.what() << "\n";
        }
        scheduleSweep();
    });
}

WebSocketUpgrade Gateway::upgradeHook() {
    return [this, alive = alive_](boost::beast::tcp_stream stream,
                                  boost::beast::http::request<boost::beast::http::string_body> req,
                                  ConnectionTicket ticket) {
        if (!*alive) return;
        // Connections are dealt out in turn; each stays on its thread for life.
        const std::size_t k = nextThread_++ % threads_.size();
        NetworkThread& thread = *threads_[k];
        SessionPlace place{hub_, handover_, io_.get_executor(), io_.get_executor(), thread, k};
        if (&thread.io() == &io_) {
            std::make_shared<Session>(stream.release_socket(), place, std::move(ticket))->start(std::move(req));
            return;
        }
        boost::asio::post(thread.executor(), [place, socket = onThread(stream.release_socket(), thread.io()),
                                              req = std::move(req), ticket = std::move(ticket)]() mutable {
            std::make_shared<Session>(std::move(socket), place, std::move(ticket))->start(std::move(req));
        });
    };
}

}  // namespace velicor::gateway
