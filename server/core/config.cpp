#include "core/config.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <ostream>
#include <sstream>

namespace velicor {
namespace {

// Reads `text` into `field`; false (with nothing changed) on a malformed value.
using Apply = std::function<bool(Config&, const std::string& text)>;

struct Setting {
    const char* flag;
    const char* env;
    const char* arg;   // what the value looks like in --help
    const char* help;  // includes the default
    Apply apply;
};

Apply text(std::string Config::*field) {
    return [field](Config& c, const std::string& v) {
        c.*field = v;
        return true;
    };
}

template <class Int>
Apply positive(Int Config::*field, long long max = 1'000'000'000'000LL) {
    return [field, max](Config& c, const std::string& v) {
        if (v.empty() || v.size() > 15 || v.find_first_not_of("0123456789") != std::string::npos) return false;
        const long long n = std::strtoll(v.c_str(), nullptr, 10);
        if (n < 1 || n > max) return false;
        c.*field = static_cast<Int>(n);
        return true;
    };
}

const std::vector<Setting>& settings() {
    static const std::vector<Setting> table = {
        {"--listen", "VELICOR_LISTEN", "HOST:PORT", "address to listen on (default 127.0.0.1:8080; port 0 = any free)",
         [](Config& c, const std::string& v) { return splitHostPort(v, c.listenHost, c.listenPort); }},
        {"--db", "VELICOR_DB", "PATH", "SQLite database file (default ./data/velicor.db; :memory: for tests)",
         text(&Config::dbPath)},
        {"--media-dir", "VELICOR_MEDIA_DIR", "PATH", "uploaded pictures (default ./data/media)",
         text(&Config::mediaDir)},
        {"--web-root", "VELICOR_WEB_ROOT", "PATH", "built page app to serve (default ./dist)", text(&Config::webRoot)},
        {"--livekit-url", "VELICOR_LIVEKIT_URL", "URL", "media server handed to clients (default ws://127.0.0.1:7880)",
         text(&Config::livekitUrl)},
        {"--livekit-key", "VELICOR_LIVEKIT_KEY", "KEY", "media server API key (no default)", text(&Config::livekitKey)},
        {"--livekit-secret", "VELICOR_LIVEKIT_SECRET", "SECRET",
         "media server API secret (no default; prefer the variable)", text(&Config::livekitSecret)},
        {"--cors-origins", "VELICOR_CORS_ORIGINS", "A,B",
         "extra allowed browser origins (app://localhost and the server's own origin are always allowed)",
         [](Config& c, const std::string& v) {
             std::stringstream list(v);
             std::string origin;
             while (std::getline(list, origin, ',')) {
                 while (!origin.empty() && origin.front() == ' ') origin.erase(origin.begin());
                 while (!origin.empty() && (origin.back() == ' ' || origin.back() == '/')) origin.pop_back();
                 if (!origin.empty()) c.corsOrigins.push_back(origin);
             }
             return true;
         }},
        {"--public-url", "VELICOR_PUBLIC_URL", "URL", "origin used in picture URLs (default http://<listen address>)",
         [](Config& c, const std::string& v) {
             c.publicUrl = v;
             while (!c.publicUrl.empty() && c.publicUrl.back() == '/') c.publicUrl.pop_back();
             return true;
         }},
        {"--gateway-heartbeat-ms", "VELICOR_GATEWAY_HEARTBEAT_MS", "MS",
         "heartbeat interval handed to gateway clients (default 30000)", positive(&Config::gatewayHeartbeatMs)},
        {"--gateway-hello-timeout-ms", "VELICOR_GATEWAY_HELLO_TIMEOUT_MS", "MS",
         "time a gateway socket gets to sign in (default 10000)", positive(&Config::gatewayHelloTimeoutMs)},
        {"--gateway-idle-timeout-ms", "VELICOR_GATEWAY_IDLE_TIMEOUT_MS", "MS",
         "silence after which a gateway socket is closed (default two heartbeats + 15000)",
         positive(&Config::gatewayIdleTimeoutMs)},
        {"--gateway-voice-grace-ms", "VELICOR_GATEWAY_VOICE_GRACE_MS", "MS",
         "how long a voice seat outlives its last connection (default 5000)", positive(&Config::gatewayVoiceGraceMs)},
    };
    return table;
}

void printUsage(std::ostream& out) {
    out << "usage: velicor-server [options]\n";
    for (const auto& s : settings()) {
        std::string head = std::string("  ") + s.flag + " " + s.arg;
        if (head.size() < 34) head.resize(34, ' ');
        out << head << " " << s.help << " [" << s.env << "]\n";
    }
    out << "  --help                             show this text\n";
}

std::optional<std::string> envValue(const char* name, const char* const* envp) {
    if (!envp) {
        const char* v = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read once at start
        if (v) return std::string(v);
        return std::nullopt;
    }
    const std::size_t n = std::strlen(name);
    for (auto p = envp; *p; ++p)
        if (std::strncmp(*p, name, n) == 0 && (*p)[n] == '=') return std::string(*p + n + 1);
    return std::nullopt;
}

const Setting* findSetting(const std::string& flag) {
    for (const auto& s : settings())
        if (flag == s.flag) return &s;
    return nullptr;
}

}  // namespace

bool splitHostPort(const std::string& text, std::string& host, std::uint16_t& port) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
    const std::string portText = text.substr(colon + 1);
    if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos) return false;
    const long value = std::strtol(portText.c_str(), nullptr, 10);
    if (value > 65535) return false;
    host = text.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    port = static_cast<std::uint16_t>(value);
    return true;
}

ConfigOutcome parseConfig(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                          const char* const* envp) {
    // Environment first, then flags over it; each value is checked once, where it ends up.
    std::map<std::string, std::pair<std::string, std::string>> values;  // flag -> (value, where from)
    for (const auto& s : settings())
        if (auto v = envValue(s.env, envp)) values[s.flag] = {*v, s.env};
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            printUsage(out);
            return {std::nullopt, 0};
        }
        std::string value;
        bool hasValue = false;
        if (const auto eq = arg.find('='); eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasValue = true;
        }
        if (!findSetting(arg)) {
            err << "velicor-server: unknown option " << arg << "\n";
            printUsage(err);
            return {std::nullopt, 2};
        }
        if (!hasValue) {
            if (i + 1 >= argc) {
                err << "velicor-server: " << arg << " needs a value\n";
                return {std::nullopt, 2};
            }
            value = argv[++i];
        }
        values[arg] = {value, arg};
    }

    Config c;
    for (const auto& s : settings()) {
        auto it = values.find(s.flag);
        if (it == values.end()) continue;
        if (!s.apply(c, it->second.first)) {
            err << "velicor-server: " << it->second.second << " expects " << s.arg << ", got '" << it->second.first
                << "'\n";
            return {std::nullopt, 2};
        }
    }
    return {c, 0};
}

}  // namespace velicor
