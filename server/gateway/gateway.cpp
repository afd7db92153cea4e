#include "gateway/gateway.h"

#include <algorithm>
#include <iostream>

#include "core/config.h"
#include "gateway/session.h"

namespace velicor::gateway {

Options optionsFrom(const Config& config) {
    Options o;
    o.heartbeatMs = config.gatewayHeartbeatMs;
    o.helloTimeoutMs = config.gatewayHelloTimeoutMs;
    o.idleTimeoutMs = config.gatewayIdleTimeoutMs > 0 ? config.gatewayIdleTimeoutMs : 2 * o.heartbeatMs + 15'000;
    o.voiceGraceMs = config.gatewayVoiceGraceMs;
    o.maxPerUser = config.maxGatewayPerUser;
    o.maxUnauthenticated = config.maxUnauthenticatedSockets;
    // The sweep must be fine enough to honour the shortest of these deadlines.
    o.sweepMs = std::max<Millis>(50, std::min<Millis>({o.sweepMs, o.helloTimeoutMs / 2, o.voiceGraceMs / 2}));
    return o;
}

Gateway::Gateway(boost::asio::io_context& io, std::unique_ptr<GatewayData> data, Options options, Metrics* metrics)
    : data_(std::move(data)), hub_(*data_, options, metrics), sweepTimer_(io), alive_(std::make_shared<bool>(true)) {
    scheduleSweep();
}

Gateway::~Gateway() {
    *alive_ = false;
    sweepTimer_.cancel();
}

void Gateway::scheduleSweep() {
    sweepTimer_.expires_after(std::chrono::milliseconds(hub_.options().sweepMs));
    sweepTimer_.async_wait([this, alive = alive_](boost::system::error_code ec) {
        if (ec || !*alive) return;
        try {
            hub_.sweep(steadyNow());
        } catch (const std::exception& e) {
            std::cerr << "velicor-server: gateway sweep failed: " << e.what() << "\n";
        }
        scheduleSweep();
    });
}

WebSocketUpgrade Gateway::upgradeHook() {
    return [this, alive = alive_](boost::beast::tcp_stream stream,
                                  boost::beast::http::request<boost::beast::http::string_body> req,
                                  ConnectionTicket ticket) {
        if (!*alive) return;
        std::make_shared<Session>(std::move(stream), hub_, std::move(ticket))->start(std::move(req));
    };
}

}  // namespace velicor::gateway
