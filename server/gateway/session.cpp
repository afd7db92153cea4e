#include "gateway/session.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <chrono>

namespace velicor::gateway {
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace asio = boost::asio;

namespace {
// A client that does not answer our close within this time loses the socket.
constexpr std::chrono::seconds kCloseWait{5};
// Buffers grown by one unusual frame go back to this size afterwards.
constexpr std::size_t kKeepReadCapacity = 2048;
}  // namespace

Millis steadyNow() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

Session::Session(beast::tcp_stream stream, Hub& hub, ConnectionTicket ticket)
    : ws_(stream.release_socket()), hub_(hub), ticket_(std::move(ticket)) {}

void Session::start(beast::http::request<beast::http::string_body> req) {
    // Frames are small and latency matters more than packet count.
    beast::error_code ignored;
    ws_.next_layer().set_option(asio::ip::tcp::no_delay(true), ignored);
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = std::chrono::seconds(10);
    timeouts.idle_timeout = websocket::stream_base::none();  // the hub watches heartbeats itself
    timeouts.keep_alive_pings = false;
    ws_.set_option(timeouts);
    ws_.read_message_max(hub_.options().maxFrameBytes);
    ws_.auto_fragment(false);
    ws_.async_accept(req, [self = shared_from_this()](beast::error_code ec) {
        if (ec) return;  // never reached the hub; nothing to report
        self->id_ = self->hub_.open(*self, steadyNow());
        self->read();
    });
}

void Session::read() {
    ws_.async_read(in_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec) {
            self->finish();
            return;
        }
        if (self->ws_.got_text()) {
            auto data = self->in_.cdata();
            std::string_view text(static_cast<const char*>(data.data()), data.size());
            self->hub_.receive(self->id_, text, steadyNow());
        }
        self->in_.consume(self->in_.size());
        if (self->in_.capacity() > kKeepReadCapacity) self->in_.shrink_to_fit();
        if (!self->finished_) self->read();
    });
}

void Session::deliver(const Buffer& frame) {
    if (closing_ || finished_) return;
    const Options& o = hub_.options();
    if (out_.size() >= o.maxQueueFrames || outBytes_ + frame->size() > o.maxQueueBytes) {
        // The client stopped reading; holding more for it would grow without bound.
        closing_ = true;
        abort();
        return;
    }
    out_.push_back(frame);
    outBytes_ += frame->size();
    if (!writing_) write();
}

void Session::write() {
    writing_ = true;
    // The frame in flight is held apart from the queue so that clearing the
    // queue can never free bytes the socket is still sending.
    inflight_ = std::move(out_.front());
    out_.pop_front();
    outBytes_ -= inflight_->size();
    ws_.text(true);
    ws_.async_write(asio::buffer(*inflight_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
        self->inflight_.reset();
        self->writing_ = false;
        if (ec) {
            self->abort();
            return;
        }
        if (!self->out_.empty()) {
            self->write();
        } else if (self->closeCode_ != 0) {
            self->closeGracefully();
        }
    });
}

void Session::terminate(std::uint16_t closeCode) {
    if (closing_ || finished_) return;
    closing_ = true;
    closeCode_ = closeCode;
    // Frames already queued (an "error" explaining the close) still go out first.
    if (!writing_) closeGracefully();
    auto timer = std::make_shared<asio::steady_timer>(ws_.get_executor(), kCloseWait);
    timer->async_wait([self = shared_from_this(), timer](beast::error_code ec) {
        if (!ec) self->abort();
    });
}

void Session::closeGracefully() {
    writing_ = true;  // the close frame is a write; nothing may overlap it
    ws_.async_close(websocket::close_reason(closeCode_), [self = shared_from_this()](beast::error_code ec) {
        if (ec) self->abort();
        // Otherwise the pending read ends once the client answers the close.
    });
}

void Session::abort() {
    auto& sock = ws_.next_layer();
    if (!sock.is_open()) return;
    beast::error_code ignored;
    sock.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    sock.close(ignored);
}

void Session::finish() {
    if (finished_) return;
    finished_ = true;
    out_.clear();
    outBytes_ = 0;
    hub_.closed(id_, steadyNow());
    abort();
}

}  // namespace velicor::gateway
