// The live gateway as the server process runs it: one hub on the network
// thread, a sweep timer, and the hook the HTTP listener hands /gateway
// upgrades to.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <memory>

#include "gateway/data.h"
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
    Gateway(boost::asio::io_context& io, std::unique_ptr<GatewayData> data, Options options,
            velicor::Metrics* metrics = nullptr);
    ~Gateway();
    Gateway(const Gateway&) = delete;
    Gateway& operator=(const Gateway&) = delete;

    // What the REST handlers notify after each committed change.
    velicor::Events& events() { return hub_; }
    Hub& hub() { return hub_; }
    // Hand this to the listener; it must run on the same io_context.
    WebSocketUpgrade upgradeHook();

private:
    void scheduleSweep();

    std::unique_ptr<GatewayData> data_;
    Hub hub_;
    boost::asio::steady_timer sweepTimer_;
    std::shared_ptr<bool> alive_;
};

// The hub's options from the process settings.
Options optionsFrom(const velicor::Config& config);

// The production data source: the chat service shared with the REST handlers,
// every call on the calling thread.
std::unique_ptr<GatewayData> storeData(velicor::ChatService& chat);

// Where the writes go: a chat service on its own connection, used only from
// `worker`; results come back on `home`.
struct StorageThread {
    velicor::ChatService* chat = nullptr;
    boost::asio::any_io_executor worker;
    boost::asio::any_io_executor home;
    velicor::Metrics* metrics = nullptr;
};
std::unique_ptr<GatewayData> storeData(velicor::ChatService& chat, StorageThread writes);

}  // namespace velicor::gateway
