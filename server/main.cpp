// velicor-server: settings, storage, the HTTP listener and the live gateway on one
// network thread; password hashing on its own small pool.
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <filesystem>
#include <iostream>

#include "api/services.h"
#include "core/config.h"
#include "core/events.h"
#include "gateway/gateway.h"
#include "http/server.h"
#include "store/sqlite_store.h"

int main(int argc, char** argv) {
    using namespace velicor;
    auto outcome = parseConfig(argc, argv, std::cout, std::cerr);
    if (!outcome.config) return outcome.exitCode;
    const Config& config = *outcome.config;

    try {
        std::filesystem::create_directories(config.mediaDir);
        if (config.dbPath != ":memory:") {
            const auto parent = std::filesystem::path(config.dbPath).parent_path();
            if (!parent.empty()) std::filesystem::create_directories(parent);
        }
        if (config.livekitKey.empty() || config.livekitSecret.empty())
            std::cerr << "velicor-server: no LiveKit key/secret set; voice tokens will be refused\n";

        boost::asio::io_context io{1};
        SqliteStore store(config.dbPath);
        ChatService chat(store, MediaUrls{});
        PasswordHasher hasher(config.hashWorkers, config.hashQueueCap);
        RateLimiter addressLimiter(20, 15 * 60 * 1000);
        RateLimiter emailLimiter(5, 15 * 60 * 1000);

        gateway::Gateway liveGateway(io, gateway::storeData(chat), gateway::optionsFrom(config));
        Events* events = &liveGateway.events();
        WebSocketUpgrade upgrade = liveGateway.upgradeHook();

        Services services{config, store, chat, *events, hasher, addressLimiter, emailLimiter};
        HttpServer server(io, services, upgrade);
        const auto endpoint = server.listen(config.listenHost, config.listenPort);
        std::string host = endpoint.address().to_string();
        if (endpoint.address().is_v6()) host = "[" + host + "]";
        const std::string ownOrigin = "http://" + host + ":" + std::to_string(endpoint.port());
        const bool wildcard = endpoint.address().is_unspecified();
        const std::string publicUrl = !config.publicUrl.empty() ? config.publicUrl
                                      : wildcard ? "http://127.0.0.1:" + std::to_string(endpoint.port())
                                                 : ownOrigin;
        chat.setUrls(MediaUrls(publicUrl));
        server.allowOrigin(ownOrigin);
        server.allowOrigin(publicUrl);
        if (!wildcard && endpoint.address().is_loopback())
            server.allowOrigin("http://localhost:" + std::to_string(endpoint.port()));
        server.start();

        boost::asio::signal_set signals(io, SIGINT, SIGTERM);
        signals.async_wait([&](const boost::system::error_code&, int) { io.stop(); });

        std::cout << "listening on " << ownOrigin << std::endl;
        io.run();
    } catch (const std::exception& e) {
        std::cerr << "velicor-server: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
