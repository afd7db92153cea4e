// The live gateway as the server process runs it: one hub on the main network
// thread (the listener's), the sockets spread over that thread and a few more,
// a sweep timer, and the hook the HTTP listener hands /gateway upgrades to.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstddef>
#include <memory>
#include <vector>

#include "gateway/data.h"
#include "gateway/handover.h"
#include "gateway/hub.h"
#include "http/upgrade.h"

namespace velicor {
class ChatService;
struct Config;
struct Metrics;
}

namespace velicor::gateway {

class Gateway {
public:
    // The hub runs on `io` (run by the caller, the listener's too); sockets are
    // dealt out over `networkThreads` threads: `io` and as many more of our own.
    Gateway(boost::asio::io_context& io, std::unique_ptr<GatewayData> data, Options options,
            velicor::Metrics* metrics = nullptr, std::size_t networkThreads = 1);
    ~Gateway();
    Gateway(const Gateway&) = delete;
    Gateway& operator=(const Gateway&) = delete;

    // What the REST handlers notify after each committed change.
    velicor::Events& events() { return hub_; }
    Hub& hub() { return hub_; }
    // Hand this to the listener; it must run on the hub's io_context.
    WebSocketUpgrade upgradeHook();
    // The hub's thread: whatever calls the hub from elsewhere posts here.
    boost::asio::any_io_executor hubExecutor() { return io_.get_executor(); }

    // Frames written, the socket writes that carried them, the hub's hand-overs
    // and the messages read, over all network threads or one (read at any time).
    struct Totals {
        std::uint64_t frames = 0, writes = 0, batches = 0, reads = 0;
    };
    Totals totals() const;
    Totals totals(std::size_t thread) const;
    std::size_t threadCount() const { return threads_.size(); }

private:
    void scheduleSweep();

    boost::asio::io_context& io_;
    std::unique_ptr<GatewayData> data_;
    Hub hub_;
    std::vector<std::unique_ptr<NetworkThread>> threads_;
    Handover handover_;
    std::size_t nextThread_ = 0;
    boost::asio::steady_timer sweepTimer_;
    std::shared_ptr<bool> alive_;
};

// As many network threads as the machine has cores.
std::size_t defaultNetworkThreads();

// The hub's options from the process settings.
Options optionsFrom(const velicor::Config& config);

// The production data source: the chat service shared with the REST handlers,
// every call on the calling thread.
std::unique_ptr<GatewayData> storeData(velicor::ChatService& chat);

// Where the writes go: a chat service on its own connection, used only from
// `worker`; results come back on `home`, which must be the hub's thread
// (Gateway::hubExecutor()).
struct StorageThread {
    velicor::ChatService* chat = nullptr;
    boost::asio::any_io_executor worker;
    boost::asio::any_io_executor home;
    velicor::Metrics* metrics = nullptr;
};
std::unique_ptr<GatewayData> storeData(velicor::ChatService& chat, StorageThread writes);

}  // namespace velicor::gateway
