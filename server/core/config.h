#pragma once
// Settings of one backend process: command-line flags with environment fallbacks.
// Every setting is listed by --help (core/config.cpp holds the one table).
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace velicor {

struct Config {
    std::string listenHost = "127.0.0.1";
    std::uint16_t listenPort = 8080;
    std::string dbPath = "./data/velicor.db";
    std::string mediaDir = "./data/media";
    std::string webRoot = "./dist";
    std::string livekitUrl = "ws://127.0.0.1:7880";
    std::string livekitKey;     // no built-in default: voice tokens are refused without it
    std::string livekitSecret;  // idem
    std::vector<std::string> corsOrigins = {"app://localhost"};
    // Origin put in front of /media/ URLs; defaults to http://<listen address>.
    std::string publicUrl;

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
};

struct ConfigOutcome {
    std::optional<Config> config;  // empty: stop with exitCode
    int exitCode = 0;
};

// Flags win over VELICOR_* environment variables, which win over defaults.
// `--help` prints usage to `out`; errors go to `err` with exit code 2.
ConfigOutcome parseConfig(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                          const char* const* envp = nullptr);

// Splits "host:port"; false on anything malformed.
bool splitHostPort(const std::string& text, std::string& host, std::uint16_t& port);

}  // namespace velicor
