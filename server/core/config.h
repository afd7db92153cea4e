#pragma once
// Settings of one backend process: command-line flags with environment fallbacks.
// Every setting is listed by --help (core/config.cpp holds the one table).
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace velicor {

// Who may create an account: anyone, people with a server's invite code (the
// new account joins that server), or nobody but `velicor-server user add`.
enum class Registration { Open, Invite, Closed };

struct Config {
    std::string listenHost = "127.0.0.1";
    std::uint16_t listenPort = 8080;
    std::string dbPath = "./data/velicor.db";
    std::string mediaDir = "./data/media";
    std::string webRoot = "./dist";
    // Update channel: latest.json and signed packages served under /updates/;
    // empty serves none.
    std::string updatesDir;
    std::string livekitUrl = "ws://127.0.0.1:7880";
    std::string livekitApiUrl;  // empty: livekitUrl read as http
    std::string livekitKey;     // no built-in default: voice tokens are refused without it
    std::string livekitSecret;  // idem
    std::vector<std::string> corsOrigins = {"app://localhost"};
    // Origin put in front of /media/ URLs; defaults to http(s)://<listen address>.
    std::string publicUrl;
    // HTTPS and WSS served by the backend itself: PEM certificate chain and key
    // (both or neither), read again on SIGHUP.
    std::string tlsCert;
    std::string tlsKey;
    // Reverse proxies whose X-Forwarded-For names the client ("A,B/24"); empty: none.
    std::string trustedProxies;
    Registration registration = Registration::Open;
    // What GET /api/info calls this server.
    std::string serverName = "Velicor";

    std::size_t maxJsonBody = 64 * 1024;
    std::size_t maxUploadBody = 2 * 1024 * 1024;
    int requestTimeoutSeconds = 30;
    int hashWorkers = 2;
    std::size_t hashQueueCap = 64;

    // Gateway timings (milliseconds). An idle timeout of 0 means two heartbeats
    // plus the client's own pong deadline.
    std::int64_t gatewayHeartbeatMs = 30'000;
    std::int64_t gatewayHelloTimeoutMs = 10'000;
    std::int64_t gatewayIdleTimeoutMs = 0;
    std::int64_t gatewayVoiceGraceMs = 5'000;

    // Storage: how long a statement waits for another connection's write lock.
    std::int64_t dbBusyTimeoutMs = 2'000;

    // Limits (see --help for why each default is what it is).
    std::size_t maxConnections = 1000;
    std::size_t maxConnectionsPerAddress = 64;
    std::size_t maxGatewayPerUser = 10;
    std::size_t maxUnauthenticatedSockets = 256;
    std::size_t signUpsPerAddressPerHour = 30;
    std::size_t signInFailuresPerAddress = 20;  // per 15 minutes
    std::size_t signInFailuresPerEmail = 5;     // per 15 minutes
    std::size_t restPerUserPerSecond = 10;
    std::size_t restPerUserBurst = 100;
    std::size_t restPerAddressPerSecond = 50;
    std::size_t restPerAddressBurst = 500;

    // Several instances: the Redis server of the shared event bus, presence, voice
    // seats and rate counters (redis://[:password@]host:port[/db]); empty: this
    // process is the only instance and needs no Redis.
    std::string redisUrl;
    // How long another instance keeps this one's users online and seated after its
    // last sign of life; renewed every fifth of it.
    std::int64_t redisExpiryMs = 5'000;
    // How long a message that arrives ahead of an earlier one of its channel waits for it.
    std::int64_t redisHoldBackMs = 250;

    // `velicor-server backup PATH`: copy the database there and stop.
    std::optional<std::string> backupPath;
    // `velicor-server user add EMAIL`: create that account and stop.
    std::optional<std::string> addUserEmail;
};

struct ConfigOutcome {
    std::optional<Config> config;  // empty: stop with exitCode
    int exitCode = 0;
};

// Flags win over VELICOR_* environment variables, which win over defaults.
// `--help` prints usage to `out`; errors go to `err` with exit code 2.
ConfigOutcome parseConfig(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                          const char* const* envp = nullptr);

// Why these settings must not serve (development media keys reachable from
// other machines); empty when they may.
std::string unsafeSettings(const Config& config);

// Splits "host:port"; false on anything malformed.
bool splitHostPort(const std::string& text, std::string& host, std::uint16_t& port);

}  // namespace velicor
