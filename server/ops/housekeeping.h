#pragma once
// Periodic upkeep of stored data: expired sessions are deleted every minute (the
// gateway closes their connections itself when they expire).
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <atomic>
#include <memory>

namespace velicor {

class Store;

class SessionPurge {
public:
    // The timer runs on `io`; the deletion on `storage`, the thread that owns `store`.
    SessionPurge(boost::asio::io_context& io, boost::asio::any_io_executor storage, Store& store,
                 std::chrono::milliseconds every = std::chrono::minutes(1));
    ~SessionPurge();
    void start();
    void stop();

private:
    void schedule();

    boost::asio::steady_timer timer_;
    boost::asio::any_io_executor storage_;
    Store& store_;
    std::chrono::milliseconds every_;
    std::shared_ptr<std::atomic<bool>> alive_;
};

}  // namespace velicor
