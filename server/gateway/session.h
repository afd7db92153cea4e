// One gateway WebSocket connection on its network thread: Beast accepts the
// upgrade and reads the client's messages; our frames, already encoded with
// their headers, go out from a bounded queue, as many per socket write as are
// waiting. Beast's own writes (the upgrade answer, pongs, the close frame) go
// through the same queue, so nothing ever interleaves with our frames.
#pragma once

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <boost/beast/websocket/teardown.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gateway/handover.h"
#include "gateway/hub.h"
#include "http/upgrade.h"

namespace velicor::gateway {

Millis steadyNow();

class Session;

// The stream under Beast's WebSocket: reads go straight to the socket, writes
// join the session's queue and complete once their bytes are on the wire.
class SessionSocket {
public:
    using executor_type = boost::asio::ip::tcp::socket::executor_type;
    using next_layer_type = boost::asio::ip::tcp::socket;

    explicit SessionSocket(boost::asio::ip::tcp::socket socket) : socket_(std::move(socket)) {}

    executor_type get_executor() { return socket_.get_executor(); }
    // Beast closes and tears down the lowest layer: the socket itself.
    next_layer_type& next_layer() { return socket_; }

    template <class MutableBuffers, class Token>
    auto async_read_some(const MutableBuffers& buffers, Token&& token) {
        return socket_.async_read_some(buffers, std::forward<Token>(token));
    }
    template <class ConstBuffers, class Token>
    auto async_write_some(const ConstBuffers& buffers, Token&& token);

private:
    friend class Session;
    Session* owner_ = nullptr;
    boost::asio::ip::tcp::socket socket_;
};

// A close handshake ends on the socket, after the queue has carried the close frame.
template <class Handler>
void async_teardown(boost::beast::role_type role, SessionSocket& stream, Handler&& handler) {
    boost::beast::websocket::async_teardown(role, stream.next_layer(), std::forward<Handler>(handler));
}

// Where a session lives and whom it talks to.
struct SessionPlace {
    Hub& hub;
    Handover& handover;
    boost::asio::any_io_executor hubExecutor;  // the hub's own thread
    boost::asio::any_io_executor listener;      // the listener's thread, owner of the connection tickets
    NetworkThread& thread;
    std::size_t threadIndex;
};

class Session final : public Peer, public std::enable_shared_from_this<Session> {
public:
    using WriteDone = boost::asio::any_completion_handler<void(boost::system::error_code, std::size_t)>;

    // On its network thread; `socket` belongs to that thread's io_context.
    Session(boost::asio::ip::tcp::socket socket, SessionPlace place, ConnectionTicket ticket = {});
    ~Session() override;

    void start(boost::beast::http::request<boost::beast::http::string_body> req);

    // Peer, called on the hub's thread: handed over to the network thread.
    void deliver(const Buffer& frame) override;
    void terminate(std::uint16_t closeCode) override;

    // On the network thread, applying the hub's batch.
    void take(const Buffer& frame);
    void closeWith(std::uint16_t closeCode);
    void resume();
    void released();
    // Writes what is queued (as much as the socket takes now) and reads on if allowed.
    void flush();

    // Beast's own bytes, on the network thread.
    void queueRaw(std::string bytes, WriteDone done);

private:
    struct Raw {
        std::string bytes;
        WriteDone done;
    };
    struct Out {
        Buffer frame;               // our frame, header included
        std::unique_ptr<Raw> raw;   // or Beast's bytes
        std::string_view bytes() const { return frame ? frame->wire() : std::string_view(raw->bytes); }
    };

    void writeSome();
    void consume(std::size_t written);
    void waitWritable();
    void maybeRead();
    void read();
    void abort();
    void finish();
    void failRaw(boost::system::error_code ec);
    void failed(WriteDone done, boost::system::error_code ec);
    void returnTicket();
    boost::asio::ip::tcp::socket& socket() { return ws_.next_layer().next_layer(); }

    boost::beast::websocket::stream<SessionSocket, false> ws_;  // never compressed: frames are shared as encoded
    boost::beast::flat_buffer in_;
    // out_[head_..] waits; offset_ bytes of out_[head_] are already written.
    std::vector<Out> out_;
    std::size_t head_ = 0;
    std::size_t offset_ = 0;
    std::size_t outBytes_ = 0;
    SessionPlace place_;
    ConnectionTicket ticket_;
    Hub::ConnId id_ = 0;  // the hub's thread only
    bool accepted_ = false;
    bool reading_ = false;
    bool awaitingHub_ = false;  // the last message read is with the hub
    bool waitingWritable_ = false;
    bool closing_ = false;
    bool closeQueued_ = false;  // a close frame is in the queue: nothing may follow it
    bool finished_ = false;
    bool touched_ = false;
    friend class NetworkThread;
};

template <class ConstBuffers, class Token>
auto SessionSocket::async_write_some(const ConstBuffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this](auto handler, const ConstBuffers& b) {
            std::string bytes(boost::asio::buffer_size(b), '\0');
            boost::asio::buffer_copy(boost::asio::buffer(bytes), b);
            owner_->queueRaw(std::move(bytes), Session::WriteDone(std::move(handler)));
        },
        token, buffers);
}

}  // namespace velicor::gateway
