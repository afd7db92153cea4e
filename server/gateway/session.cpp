#include "gateway/session.h"

#include <boost/asio/append.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <array>
#include <chrono>
#include <span>

namespace velicor::gateway {
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {
// A client that does not answer our close within this time loses the socket.
constexpr std::chrono::seconds kCloseWait{5};
// Buffers grown by one unusual frame go back to this size afterwards.
constexpr std::size_t kKeepReadCapacity = 2048;
// Frames gathered into one socket write (the most the socket layer takes at once).
constexpr std::size_t kGather = 64;
// With more than this waiting to go out, no further read starts (the one already
// waiting may still bring one message): a client that does not read what it
// has is not served more on its say-so.
constexpr std::size_t kReadPauseBytes = 64 * 1024;
// A queue emptied after a burst keeps at most this many slots.
constexpr std::size_t kKeepQueueSlots = 16;
}  // namespace

Millis steadyNow() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

Session::Session(tcp::socket socket, SessionPlace place, ConnectionTicket ticket)
    : ws_(std::move(socket)), place_(place), ticket_(std::move(ticket)) {
    ws_.next_layer().owner_ = this;
}

Session::~Session() = default;

void Session::start(beast::http::request<beast::http::string_body> req) {
    // Frames are small and latency matters more than packet count; writes
    // never block the thread: what the socket does not take waits in the queue.
    beast::error_code ignored;
    socket().set_option(tcp::no_delay(true), ignored);
    socket().non_blocking(true, ignored);
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = std::chrono::seconds(10);
    timeouts.idle_timeout = websocket::stream_base::none();  // the hub watches heartbeats itself
    timeouts.keep_alive_pings = false;
    ws_.set_option(timeouts);
    ws_.read_message_max(place_.hub.options().maxFrameBytes);
    ws_.auto_fragment(false);
    ws_.async_accept(req, [self = shared_from_this()](beast::error_code ec) {
        if (ec) {
            // Never reached the hub; nothing to report.
            self->finished_ = true;
            self->abort();
            self->returnTicket();
            return;
        }
        self->accepted_ = true;
        self->place_.thread.adopt(self);
        asio::post(self->place_.hubExecutor, [s = self.get(), now = steadyNow()] {
            s->id_ = s->place_.hub.open(*s, now);
        });
        self->maybeRead();
    });
}

// ---- Reading

void Session::maybeRead() {
    if (!accepted_ || reading_ || awaitingHub_ || closing_ || finished_ || outBytes_ > kReadPauseBytes) return;
    read();
}

void Session::read() {
    reading_ = true;
    ws_.async_read(in_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
        self->reading_ = false;
        if (ec) {
            self->finish();
            return;
        }
        if (!self->ws_.got_text()) {  // binary messages mean nothing here
            self->in_.consume(self->in_.size());
            self->maybeRead();
            return;
        }
        // The hub reads the message where it lies; nothing touches in_ until it says so.
        self->awaitingHub_ = true;
        self->place_.thread.stats().reads.fetch_add(1, std::memory_order_relaxed);
        asio::post(self->place_.hubExecutor, [s = self.get(), now = steadyNow()] {
            auto data = s->in_.cdata();
            s->place_.hub.receive(s->id_, std::string_view(static_cast<const char*>(data.data()), data.size()), now);
            s->place_.handover.push(s->place_.threadIndex, {s, Handed::Kind::Resume});
        });
    });
}

void Session::resume() {
    awaitingHub_ = false;
    in_.consume(in_.size());
    if (in_.capacity() > kKeepReadCapacity) in_.shrink_to_fit();
}

// ---- The hub's side (its own thread)

void Session::deliver(const Buffer& frame) {
    place_.handover.push(place_.threadIndex, {this, Handed::Kind::Frame, 0, frame});
}

void Session::terminate(std::uint16_t closeCode) {
    place_.handover.push(place_.threadIndex, {this, Handed::Kind::Close, closeCode});
}

// ---- Writing

void Session::take(const Buffer& frame) {
    if (closing_ || finished_ || closeQueued_) return;
    const Options& o = place_.hub.options();
    if (out_.size() - head_ >= o.maxQueueFrames || outBytes_ + frame->wire().size() > o.maxQueueBytes) {
        // The client stopped reading; holding more for it would grow without bound.
        closing_ = true;
        finish();
        return;
    }
    outBytes_ += frame->wire().size();
    out_.push_back({frame, nullptr});
    place_.thread.touched(*this);
}

void Session::queueRaw(std::string bytes, WriteDone done) {
    if (finished_) {
        failed(std::move(done), asio::error::operation_aborted);
        return;
    }
    if (bytes.empty()) {
        asio::post(ws_.get_executor(), asio::append(std::move(done), boost::system::error_code{}, std::size_t{0}));
        return;
    }
    // After the upgrade Beast writes only control frames; a close is the last thing sent.
    if (accepted_ && (static_cast<std::uint8_t>(bytes[0]) & 0x0F) == 0x8) closeQueued_ = true;
    outBytes_ += bytes.size();
    out_.push_back({nullptr, std::make_unique<Raw>(Raw{std::move(bytes), std::move(done)})});
    writeSome();
}

void Session::flush() {
    writeSome();
    maybeRead();
}

void Session::writeSome() {
    if (waitingWritable_ || finished_) return;
    WireStats& stats = place_.thread.stats();
    while (head_ < out_.size()) {
        std::array<asio::const_buffer, kGather> gather;
        std::size_t n = 0, total = 0;
        for (std::size_t i = head_; i < out_.size() && n < kGather; ++i) {
            std::string_view bytes = out_[i].bytes();
            if (i == head_) bytes.remove_prefix(offset_);
            gather[n++] = asio::buffer(bytes.data(), bytes.size());
            total += bytes.size();
        }
        boost::system::error_code ec;
        const std::size_t written = socket().write_some(std::span<const asio::const_buffer>(gather.data(), n), ec);
        if (ec == asio::error::would_block || ec == asio::error::try_again) {
            waitWritable();
            return;
        }
        if (ec) {
            finish();
            return;
        }
        stats.writes.fetch_add(1, std::memory_order_relaxed);
        consume(written);
        if (written < total) {  // the socket is full; go on once it drains
            waitWritable();
            return;
        }
    }
    out_.clear();
    head_ = offset_ = 0;
    if (out_.capacity() > kKeepQueueSlots) out_.shrink_to_fit();
}

void Session::consume(std::size_t written) {
    std::uint64_t frames = 0;
    while (written > 0) {
        Out& o = out_[head_];
        const std::size_t left = o.bytes().size() - offset_;
        if (written < left) {
            offset_ += written;
            outBytes_ -= written;
            break;
        }
        written -= left;
        outBytes_ -= left;
        offset_ = 0;
        if (o.raw) {
            const std::size_t n = o.raw->bytes.size();
            asio::post(ws_.get_executor(), asio::append(std::move(o.raw->done), boost::system::error_code{}, n));
        } else {
            ++frames;
        }
        o = Out{};
        ++head_;
    }
    place_.thread.stats().frames.fetch_add(frames, std::memory_order_relaxed);
}

void Session::waitWritable() {
    waitingWritable_ = true;
    socket().async_wait(tcp::socket::wait_write, [self = shared_from_this()](beast::error_code ec) {
        self->waitingWritable_ = false;
        if (ec) {
            self->finish();
            return;
        }
        self->flush();
    });
}

// ---- Closing

void Session::closeWith(std::uint16_t closeCode) {
    if (closing_ || finished_) return;
    closing_ = true;
    // Frames already queued (an "error" explaining the close) go out first:
    // Beast's close frame joins the queue behind them.
    ws_.async_close(websocket::close_reason(closeCode), [self = shared_from_this()](beast::error_code) {
        self->finish();
    });
    auto timer = std::make_shared<asio::steady_timer>(ws_.get_executor(), kCloseWait);
    timer->async_wait([self = shared_from_this(), timer](beast::error_code ec) {
        if (!ec) self->finish();
    });
}

void Session::abort() {
    auto& sock = socket();
    if (!sock.is_open()) return;
    beast::error_code ignored;
    sock.shutdown(tcp::socket::shutdown_both, ignored);
    sock.close(ignored);
}

void Session::failed(WriteDone done, boost::system::error_code ec) {
    asio::post(ws_.get_executor(), asio::append(std::move(done), ec, std::size_t{0}));
}

void Session::failRaw(boost::system::error_code ec) {
    for (std::size_t i = head_; i < out_.size(); ++i) {
        if (out_[i].raw) failed(std::move(out_[i].raw->done), ec);
    }
}

void Session::finish() {
    if (finished_) return;
    finished_ = true;
    closing_ = true;
    abort();
    failRaw(asio::error::operation_aborted);
    out_.clear();
    out_.shrink_to_fit();
    head_ = offset_ = outBytes_ = 0;
    if (!accepted_) return;
    asio::post(place_.hubExecutor, [s = this] {
        s->place_.hub.closed(s->id_, steadyNow());
        s->place_.handover.push(s->place_.threadIndex, {s, Handed::Kind::Release});
    });
}

void Session::released() { returnTicket(); }

void Session::returnTicket() {
    // The listener counts connections on its own thread; the place goes back there.
    if (ticket_) asio::post(place_.listener, [ticket = std::move(ticket_)] {});
}

}  // namespace velicor::gateway
