#pragma once
// The HTTP/1.1 listener: connection limits, keep-alive, per-route body caps,
// timeouts, CORS, the route table (run on the storage thread when one is given),
// health and metrics, the page app with its security headers, and the hand-off
// of /gateway upgrades.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "api/services.h"
#include "gateway/rate.h"
#include "http/forwarded.h"
#include "http/upgrade.h"
#include "ops/metrics.h"

namespace velicor {

class ConnectionCounter;

class HttpServer {
public:
    HttpServer(boost::asio::io_context& io, Services& services, WebSocketUpgrade upgrade,
               Metrics* metrics = nullptr);
    ~HttpServer();

    // Binds and listens; answers the real endpoint (port 0 picks a free one).
    boost::asio::ip::tcp::endpoint listen(const std::string& host, std::uint16_t port);
    // Origins allowed to call from a browser, besides the configured ones.
    void allowOrigin(const std::string& origin) { origins_.insert(origin); }
    // Behind a TLS front: the client a relayed connection stands for (empty: the TCP peer).
    void resolveClientsWith(std::function<std::string(const boost::asio::ip::tcp::endpoint&)> clientOf) {
        clientOf_ = std::move(clientOf);
    }
    // Behind reverse proxies: whose X-Forwarded-For names the client.
    void trustProxies(TrustedProxies proxies) { proxies_ = std::move(proxies); }
    // Route handlers then run on `executor` (the storage thread) instead of the network thread.
    void runHandlersOn(boost::asio::any_io_executor executor) { handlers_ = std::move(executor); }
    void start();
    // Shutdown: no new connections; open ones end after their current answer.
    void stop();
    // Requests being answered right now.
    std::size_t busy() const { return busy_; }

    // One request to one response, without sockets (tests use it too).
    boost::asio::awaitable<boost::beast::http::response<boost::beast::http::string_body>> respond(
        boost::beast::http::request<boost::beast::http::string_body>& req, std::string remoteAddress);

private:
    boost::asio::awaitable<void> acceptLoop();
    boost::asio::awaitable<void> session(boost::asio::ip::tcp::socket socket, ConnectionTicket ticket);
    std::string contentSecurityPolicy() const;
    std::string peerOf(const boost::asio::ip::tcp::endpoint& endpoint) const;

    boost::asio::io_context& io_;
    Services& services_;
    WebSocketUpgrade upgrade_;
    Metrics* metrics_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::set<std::string> origins_;
    std::optional<boost::asio::any_io_executor> handlers_;
    std::shared_ptr<ConnectionCounter> connections_;
    std::unordered_map<std::string, gateway::TokenBucket> addressBuckets_;
    std::size_t busy_ = 0;
    bool stopping_ = false;
    std::function<std::string(const boost::asio::ip::tcp::endpoint&)> clientOf_;
    TrustedProxies proxies_;
    std::uint64_t proxiedConnections_ = 0;
};

}  // namespace velicor
