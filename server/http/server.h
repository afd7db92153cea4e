#pragma once
// The HTTP/1.1 listener: keep-alive, body caps, timeouts, CORS, the route table,
// the page app, and the hand-off of /gateway upgrades.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <set>
#include <string>

#include "api/services.h"
#include "http/upgrade.h"

namespace velicor {

class HttpServer {
public:
    HttpServer(boost::asio::io_context& io, Services& services, WebSocketUpgrade upgrade);

    // Binds and listens; answers the real endpoint (port 0 picks a free one).
    boost::asio::ip::tcp::endpoint listen(const std::string& host, std::uint16_t port);
    // Origins allowed to call from a browser, besides the configured ones.
    void allowOrigin(const std::string& origin) { origins_.insert(origin); }
    void start();

    // One request to one response, without sockets (tests use it too).
    boost::asio::awaitable<boost::beast::http::response<boost::beast::http::string_body>> respond(
        boost::beast::http::request<boost::beast::http::string_body>& req, std::string remoteAddress);

private:
    boost::asio::awaitable<void> acceptLoop();
    boost::asio::awaitable<void> session(boost::asio::ip::tcp::socket socket);

    boost::asio::io_context& io_;
    Services& services_;
    WebSocketUpgrade upgrade_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::set<std::string> origins_;
};

}  // namespace velicor
