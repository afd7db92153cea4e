// One gateway WebSocket connection: accepts the upgrade, feeds every text
// message to the hub and writes the hub's frames from a bounded queue.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <deque>
#include <memory>

#include "gateway/hub.h"
#include "http/upgrade.h"

namespace velicor::gateway {

Millis steadyNow();

class Session final : public Peer, public std::enable_shared_from_this<Session> {
public:
    Session(boost::beast::tcp_stream stream, Hub& hub, ConnectionTicket ticket = {});

    void start(boost::beast::http::request<boost::beast::http::string_body> req);

    void deliver(const Buffer& frame) override;
    void terminate(std::uint16_t closeCode) override;

private:
    void read();
    void write();
    void closeGracefully();
    void abort();
    void finish();

    // A plain socket below the WebSocket: the hub keeps time itself, so the
    // per-operation timer bookkeeping of tcp_stream would be pure overhead.
    boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_;
    boost::beast::flat_buffer in_;
    std::deque<Buffer> out_;
    Buffer inflight_;
    std::size_t outBytes_ = 0;
    Hub& hub_;
    Hub::ConnId id_ = 0;
    std::uint16_t closeCode_ = 0;
    bool writing_ = false;
    bool closing_ = false;
    bool finished_ = false;
    ConnectionTicket ticket_;
};

}  // namespace velicor::gateway
