// velicor-server: settings, storage, the HTTP listener and the gateway's hub on the
// main network thread, gateway sockets spread over it and one more thread per
// further core; REST handlers and chat writes on the storage thread; password
// hashing on its own small pool.
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

#include "api/services.h"
#include "cluster/cluster.h"
#include "cluster/redis_bus.h"
#include "cluster/redis_counters.h"
#include "core/config.h"
#include "core/events.h"
#include "core/posting_events.h"
#include "gateway/gateway.h"
#include "http/forwarded.h"
#include "http/server.h"
#include "http/tls.h"
#include "ops/housekeeping.h"
#include "ops/metrics.h"
#include "ops/storage_worker.h"
#include "ops/user_command.h"
#include "store/open_store.h"
#include "store/sqlite_backup.h"
#include "voice/media_moderation.h"
#include "voice/room_service.h"

int main(int argc, char** argv) {
    using namespace velicor;
    auto outcome = parseConfig(argc, argv, std::cout, std::cerr);
    if (!outcome.config) return outcome.exitCode;
    const Config& config = *outcome.config;

    if (config.backupPath) {
        if (isPostgresUrl(config.dbPath)) {
            std::cerr << "velicor-server: backup copies a SQLite file; back PostgreSQL up with pg_dump\n";
            return 2;
        }
        try {
            backupSqlite(config.dbPath, *config.backupPath);
            std::cout << "backup written to " << *config.backupPath << std::endl;
            return 0;
        } catch (const std::exception& e) {
            std::cerr << "velicor-server: backup failed: " << e.what() << "\n";
            return 1;
        }
    }
    if (config.addUserEmail) {
        try {
            auto store = openStore(config.dbPath, config.dbBusyTimeoutMs);
            return addUser(*store, *config.addUserEmail, std::cout, std::cerr);
        } catch (const std::exception& e) {
            std::cerr << "velicor-server: user add failed: " << e.what() << "\n";
            return 1;
        }
    }
    std::optional<cluster::RedisTarget> redis;
    if (!config.redisUrl.empty() && !(redis = cluster::parseRedisUrl(config.redisUrl))) {
        std::cerr << "velicor-server: --redis expects redis://[:password@]host:port[/db]\n";
        return 2;
    }
    if (const std::string why = unsafeSettings(config); !why.empty()) {
        std::cerr << "velicor-server: " << why << "\n";
        return 2;
    }

    try {
        std::filesystem::create_directories(config.mediaDir);
        if (config.dbPath != ":memory:" && !isPostgresUrl(config.dbPath)) {
            const auto parent = std::filesystem::path(config.dbPath).parent_path();
            if (!parent.empty()) std::filesystem::create_directories(parent);
        }
        if (config.livekitKey.empty() || config.livekitSecret.empty())
            std::cerr << "velicor-server: no LiveKit key/secret set; voice tokens will be refused\n";

        boost::asio::io_context io{1};
        Metrics metrics;
        // The network thread reads through its own connection; writes and REST handlers
        // use the storage thread's. An in-memory database cannot be shared between
        // connections, so there everything stays on the network thread.
        const bool separateStorage = config.dbPath != ":memory:";
        auto networkStore = openStore(config.dbPath, config.dbBusyTimeoutMs);
        Store& store = *networkStore;
        ChatService chat(store, MediaUrls{});
        std::unique_ptr<Store> workerStore;
        std::optional<ChatService> workerChat;
        if (separateStorage) {
            workerStore = openStore(config.dbPath, config.dbBusyTimeoutMs);
            workerChat.emplace(*workerStore, MediaUrls{});
        }
        // Serialised server records shared by "ready" and GET /bootstrap; the gateway's
        // change events empty it.
        ServerRecordCache serverRecords;
        chat.useRecordCache(&serverRecords);
        if (workerChat) workerChat->useRecordCache(&serverRecords);
        PasswordHasher hasher(config.hashWorkers, config.hashQueueCap);
        RateLimiter addressLimiter(config.signInFailuresPerAddress, 15 * 60 * 1000);
        RateLimiter emailLimiter(config.signInFailuresPerEmail, 15 * 60 * 1000);
        RequestLimits limits(config);
        StorageWorker worker;

        auto data = separateStorage ? gateway::storeData(chat, {&*workerChat, worker.executor(), io.get_executor(), &metrics})
                                    : gateway::storeData(chat);
        gateway::Gateway liveGateway(io, std::move(data), gateway::optionsFrom(config), &metrics,
                                     gateway::defaultNetworkThreads());
        PostingEvents toGateway(io.get_executor(), liveGateway.events());
        Events& toClients = separateStorage ? static_cast<Events&>(toGateway) : liveGateway.events();
        // Several instances: events, presence and seats through Redis; the limits that
        // hold per user or address counted there.
        std::optional<cluster::RedisBus> bus;
        std::optional<cluster::Cluster> peers;
        std::optional<cluster::RedisCounters> sharedCounts;
        if (redis) {
            bus.emplace(*redis, io.get_executor());
            peers.emplace(*bus, liveGateway.hub(), io.get_executor(),
                          cluster::ClusterOptions{config.redisExpiryMs, config.redisHoldBackMs});
            sharedCounts.emplace(*redis);
            addressLimiter.share(&*sharedCounts, "sign-in:");
            emailLimiter.share(&*sharedCounts, "sign-in:");
            limits.signUps.share(&*sharedCounts, "sign-up:");
            limits.shared = &*sharedCounts;
            peers->start([&store] { return store.latestMessageSeq(); });
            std::cout << "cluster: instance " << peers->nodeId() << " on " << redis->describe() << std::endl;
        }
        Events& shared = peers ? peers->events(toClients) : toClients;
        RoomService mediaRooms(io.get_executor(),
                               config.livekitApiUrl.empty() ? roomServiceUrlFor(config.livekitUrl) : config.livekitApiUrl,
                               config.livekitKey, config.livekitSecret);
        if (!mediaRooms.enabled())
            std::cerr << "velicor-server: moderation not enforced in the media server: " << mediaRooms.disabledReason()
                      << "\n";
        MediaModeration events(shared, separateStorage ? static_cast<Store&>(*workerStore) : store, mediaRooms);

        Services services{config,  separateStorage ? static_cast<Store&>(*workerStore) : store,
                          separateStorage ? *workerChat : chat,
                          events,  hasher, addressLimiter, emailLimiter, limits};
        HttpServer server(io, services, liveGateway.upgradeHook(), &metrics);
        if (separateStorage) server.runHandlersOn(worker.executor());
        if (!config.trustedProxies.empty())
            server.trustProxies(TrustedProxies(parseAddressRanges(config.trustedProxies).value_or(std::vector<AddressRange>{})));
        // With TLS the front takes the public address and the plain listener
        // only its relayed connections, on an internal loopback port.
        std::optional<TlsFront> tls;
        if (!config.tlsCert.empty()) {
            tls.emplace(io, config.tlsCert, config.tlsKey);
            if (const std::string why = tls->reload(); !why.empty()) {
                std::cerr << "velicor-server: " << why << "\n";
                return 2;
            }
        }
        const auto plainEndpoint = tls ? server.listen("127.0.0.1", 0) : server.listen(config.listenHost, config.listenPort);
        const auto endpoint = tls ? tls->listen(config.listenHost, config.listenPort) : plainEndpoint;
        if (tls) server.resolveClientsWith([&tls](const boost::asio::ip::tcp::endpoint& ep) { return tls->clientOf(ep); });
        const std::string scheme = tls ? "https://" : "http://";
        std::string host = endpoint.address().to_string();
        if (endpoint.address().is_v6()) host = "[" + host + "]";
        const std::string ownOrigin = scheme + host + ":" + std::to_string(endpoint.port());
        const bool wildcard = endpoint.address().is_unspecified();
        const std::string publicUrl = !config.publicUrl.empty() ? config.publicUrl
                                      : wildcard ? scheme + "127.0.0.1:" + std::to_string(endpoint.port())
                                                 : ownOrigin;
        chat.setUrls(MediaUrls(publicUrl));
        if (workerChat) workerChat->setUrls(MediaUrls(publicUrl));
        server.allowOrigin(ownOrigin);
        server.allowOrigin(publicUrl);
        if (!wildcard && endpoint.address().is_loopback())
            server.allowOrigin(scheme + "localhost:" + std::to_string(endpoint.port()));
        server.start();
        if (tls) tls->start(plainEndpoint);

        // SIGHUP: read the certificate and key again (a renewal); a broken pair is
        // refused and the one in use stays.
        boost::asio::signal_set hangups(io, SIGHUP);
        std::function<void()> onHangup = [&] {
            hangups.async_wait([&](const boost::system::error_code& ec, int) {
                if (ec) return;
                if (!tls) {
                    std::cout << "SIGHUP: nothing to reload without --tls-cert" << std::endl;
                } else if (const std::string why = tls->reload(); !why.empty()) {
                    std::cerr << "velicor-server: certificate not reloaded, the old one stays: " << why << "\n";
                } else {
                    std::cout << "certificate reloaded" << std::endl;
                }
                onHangup();
            });
        };
        onHangup();

        SessionPurge purge(io, separateStorage ? worker.executor() : io.get_executor(),
                           separateStorage ? *workerStore : store);
        purge.start();

        // SIGTERM/SIGINT: stop accepting, tell every gateway client we are going away,
        // let answers in flight finish, then stop (bounded: a stuck peer cannot hold us).
        boost::asio::signal_set signals(io, SIGINT, SIGTERM);
        boost::asio::steady_timer drain(io);
        auto deadline = std::chrono::steady_clock::now();
        std::function<void()> waitForDrain = [&] {
            const bool idle = liveGateway.hub().connectionCount() == 0 && server.busy() == 0;
            if (idle || std::chrono::steady_clock::now() >= deadline) {
                io.stop();
                return;
            }
            drain.expires_after(std::chrono::milliseconds(20));
            drain.async_wait([&](const boost::system::error_code&) { waitForDrain(); });
        };
        signals.async_wait([&](const boost::system::error_code& ec, int) {
            if (ec) return;
            std::cout << "shutting down" << std::endl;
            deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            server.stop();
            if (tls) tls->stop();
            hangups.cancel();
            purge.stop();
            liveGateway.hub().shutdown();
            waitForDrain();
        });

        std::cout << "listening on " << ownOrigin << std::endl;
        io.run();
        const auto wire = liveGateway.totals();
        std::cout << "gateway: " << wire.frames << " frames in " << wire.writes << " socket writes over "
                  << liveGateway.threadCount() << " network threads, " << wire.batches << " hand-overs, " << wire.reads
                  << " messages read" << std::endl;
        if (peers) peers->stop();  // the others see our users go now, not after the expiry
        worker.stop();  // storage work already posted finishes before the stores close
    } catch (const std::exception& e) {
        std::cerr << "velicor-server: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
