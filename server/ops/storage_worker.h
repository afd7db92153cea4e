#pragma once
// The thread that runs storage work (REST handlers, chat message writes) with its
// own SQLite connection, so a slow statement or a database locked by another
// process never stalls the network thread. Work runs in the order it was posted,
// one piece at a time, which keeps each channel's messages in order.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <thread>

namespace velicor {

class StorageWorker {
public:
    StorageWorker();
    ~StorageWorker();  // finishes the work already posted, then joins
    StorageWorker(const StorageWorker&) = delete;
    StorageWorker& operator=(const StorageWorker&) = delete;

    boost::asio::any_io_executor executor() { return ctx_.get_executor(); }
    void stop();  // idem, early (idempotent)

private:
    boost::asio::io_context ctx_{1};
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
    std::thread thread_;
};

}  // namespace velicor
