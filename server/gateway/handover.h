// The hand-over between the hub's thread and the network threads. The hub owns
// its state alone (nothing is locked); what it says to a connection is queued
// here, on its own thread, in a batch per network thread, and each batch
// leaves in one post once per loop turn. A network thread applies its batch in
// order and then writes each connection it touched once, so the frames that
// piled up for one connection go out together.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <unordered_map>
#include <vector>

#include "gateway/wire_frame.h"

namespace velicor::gateway {

class Session;

// What the hub tells one connection.
struct Handed {
    enum class Kind : std::uint8_t {
        Frame,    // queue `frame`
        Close,    // close with `code` once what is queued has gone
        Resume,   // the hub has handled the last message read: read the next
        Release,  // the hub forgot the connection: nothing will name it again
    };
    Session* session;
    Kind kind;
    std::uint16_t code = 0;
    Buffer frame{};
};

// Per network thread, written by that thread only (read by anyone, for figures).
struct WireStats {
    std::atomic<std::uint64_t> frames{0};   // frames written out
    std::atomic<std::uint64_t> writes{0};   // socket writes that carried them
    std::atomic<std::uint64_t> batches{0};  // hand-overs received from the hub
    std::atomic<std::uint64_t> reads{0};    // client messages read and handed to the hub
};

// One thread of sockets: an io_context (the process's main one for thread 0,
// otherwise its own, run by a thread of its own) and the sessions it serves.
class NetworkThread {
public:
    // Thread 0: runs on `io`, which the caller runs.
    explicit NetworkThread(boost::asio::io_context& io);
    // Another thread: owns its io_context and thread.
    NetworkThread();
    ~NetworkThread();
    NetworkThread(const NetworkThread&) = delete;
    NetworkThread& operator=(const NetworkThread&) = delete;

    boost::asio::io_context& io() { return *io_; }
    boost::asio::any_io_executor executor() { return io_->get_executor(); }

    // On this thread: keeps the session until the hub releases it.
    void adopt(std::shared_ptr<Session> session);
    // On this thread: applies one batch from the hub.
    void apply(std::vector<Handed>& batch);
    // On this thread: a session with queued bytes to write after the batch.
    void touched(Session& session);

    // Stops and joins its own thread (not the main io_context's); the sessions
    // it held go with it. Idempotent.
    void stop();

    const WireStats& stats() const { return stats_; }
    WireStats& stats() { return stats_; }

private:
    std::unique_ptr<boost::asio::io_context> own_;
    boost::asio::io_context* io_;
    std::thread thread_;
    std::unordered_map<Session*, std::shared_ptr<Session>> sessions_;
    std::vector<std::shared_ptr<Session>> touched_;
    WireStats stats_;
};

// The hub's side: batches per network thread, on the hub's thread only.
class Handover {
public:
    // `hub` is the executor the hub runs on; `threads[i]` receives batch i;
    // the batch of `hubThread` (the thread the hub shares) is applied in place.
    Handover(boost::asio::any_io_executor hub, std::vector<NetworkThread*> threads, std::size_t hubThread);

    void push(std::size_t thread, Handed item);
    // Hands over whatever is waiting now (tests; otherwise once per loop turn).
    void flush();

private:
    boost::asio::any_io_executor hub_;
    std::vector<NetworkThread*> threads_;
    std::size_t hubThread_;
    std::vector<std::vector<Handed>> boxes_;
    bool scheduled_ = false;
};

}  // namespace velicor::gateway
