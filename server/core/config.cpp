/*
 * Builds the server's Config from environment variables and command-line arguments. One table
 * drives it all: each row ties a flag to its variable, its help text and the function that parses
 * and stores the value. parseConfig first gathers raw texts by flag, then applies the rows to a
 * fresh Config and checks what must hold between settings. unsafeSettings is a separate check on a
 * finished Config, which the caller has to make itself.
 */
#include "core/config.h"

#include <boost/asio/ip/address.hpp>

#include "http/forwarded.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <ostream>
#include <sstream>
#include <string_view>

namespace velicor {
namespace {

// Reads `text` into `field`; false (with nothing changed) on a malformed value.
using Apply = std::function<bool(Config&, const std::string& text)>;

// A new row is enough to have a setting read from both sources and listed by --help. The flag is
// also the key under which parseConfig gathers values, so it must be unique.
struct Setting {
    const char* flag;
    const char* env;
    const char* arg;   // what the value looks like in --help
    const char* help;  // includes the default
    Apply apply;
};

// Takes any text, the empty one included: a variable that is set but empty replaces the default
// with an empty string rather than leaving it alone.
Apply text(std::string Config::*field) {
    return [field](Config& c, const std::string& v) {
        c.*field = v;
        return true;
    };
}

// Accepts plain digits only, so "+5", "-1" and " 5" are refused while "007" is 7. At most 15
// digits are let through, which strtoll can always hold, so overflow needs no check of its own.
// Zero and an empty text are refused, which means a numeric variable that is set but empty stops
// the start.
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

// Built on the first call and kept for the life of the process, so the pointers that findSetting
// returns into it stay valid.
const std::vector<Setting>& settings() {
    static const std::vector<Setting> table = {
        {"--listen", "VELICOR_LISTEN", "HOST:PORT", "address to listen on (default 127.0.0.1:8080; port 0 = any free)",
         [](Config& c, const std::string& v) { return splitHostPort(v, c.listenHost, c.listenPort); }},
        {"--db", "VELICOR_DB", "PATH|URL", "SQLite database file (default ./data/velicor.db; :memory: for tests) or postgres://... URL",
         text(&Config::dbPath)},
        {"--media-dir", "VELICOR_MEDIA_DIR", "PATH", "uploaded pictures (default ./data/media)",
         text(&Config::mediaDir)},
        {"--web-root", "VELICOR_WEB_ROOT", "PATH", "built page app to serve (default ./dist)", text(&Config::webRoot)},
        {"--updates-dir", "VELICOR_UPDATES_DIR", "PATH",
         "desktop app updates (latest.json and signed packages) served under /updates/ (default none)",
         text(&Config::updatesDir)},
        {"--livekit-url", "VELICOR_LIVEKIT_URL", "URL", "media server handed to clients (default ws://127.0.0.1:7880)",
         text(&Config::livekitUrl)},
        {"--livekit-api-url", "VELICOR_LIVEKIT_API_URL", "URL",
         "media server's room API as the backend reaches it, used to enforce moderation "
         "(default: --livekit-url with ws:// read as http://)",
         text(&Config::livekitApiUrl)},
        {"--livekit-key", "VELICOR_LIVEKIT_KEY", "KEY", "media server API key (no default)", text(&Config::livekitKey)},
        {"--livekit-secret", "VELICOR_LIVEKIT_SECRET", "SECRET",
         "media server API secret (no default; prefer the variable)", text(&Config::livekitSecret)},
        {"--cors-origins", "VELICOR_CORS_ORIGINS", "A,B",
         "extra allowed browser origins (app://localhost and the server's own origin are always allowed)",
         [](Config& c, const std::string& v) {
             // Spaces around an entry and slashes at its end are trimmed, and entries left empty
             // are skipped: "a/ , ,b" adds "a" and "b". Nothing else about an origin is checked,
             // so this setting never refuses its value.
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
             // Slashes at the end are dropped, however many, so "x//" is stored as "x".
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
        {"--db-busy-timeout-ms", "VELICOR_DB_BUSY_TIMEOUT_MS", "MS",
         "how long a write retries while another process holds the database lock, then fails that one action "
         "(default 2000)",
         positive(&Config::dbBusyTimeoutMs, 600'000)},
        {"--max-connections", "VELICOR_MAX_CONNECTIONS", "N",
         "open connections in total, HTTP and gateway (default 1000: below the usual 1024 descriptors per process)",
         positive(&Config::maxConnections)},
        {"--max-connections-per-address", "VELICOR_MAX_CONNECTIONS_PER_ADDRESS", "N",
         "open connections from one address (default 64: a household of browsers behind one router)",
         positive(&Config::maxConnectionsPerAddress)},
        {"--max-gateway-per-user", "VELICOR_MAX_GATEWAY_PER_USER", "N",
         "signed-in gateway connections of one user (default 10: desktop, browsers and spares)",
         positive(&Config::maxGatewayPerUser)},
        {"--max-unauthenticated-sockets", "VELICOR_MAX_UNAUTHENTICATED_SOCKETS", "N",
         "gateway sockets that have not signed in yet (default 256)", positive(&Config::maxUnauthenticatedSockets)},
        {"--sign-ups-per-address", "VELICOR_SIGN_UPS_PER_ADDRESS", "N",
         "accounts one address may create per hour (default 30)", positive(&Config::signUpsPerAddressPerHour)},
        {"--sign-in-failures-per-address", "VELICOR_SIGN_IN_FAILURES_PER_ADDRESS", "N",
         "sign-in attempts one address may fail per 15 minutes (default 20)",
         positive(&Config::signInFailuresPerAddress)},
        {"--sign-in-failures-per-email", "VELICOR_SIGN_IN_FAILURES_PER_EMAIL", "N",
         "sign-in attempts one e-mail may fail per 15 minutes (default 5)", positive(&Config::signInFailuresPerEmail)},
        {"--rest-per-user", "VELICOR_REST_PER_USER", "N",
         "REST requests per second one signed-in user may sustain (default 10)", positive(&Config::restPerUserPerSecond)},
        {"--rest-burst-per-user", "VELICOR_REST_BURST_PER_USER", "N",
         "REST requests one user may send at once (default 100: a start-up plus a busy minute of clicks)",
         positive(&Config::restPerUserBurst)},
        {"--rest-per-address", "VELICOR_REST_PER_ADDRESS", "N",
         "REST requests per second one address may sustain (default 50)", positive(&Config::restPerAddressPerSecond)},
        {"--rest-burst-per-address", "VELICOR_REST_BURST_PER_ADDRESS", "N",
         "REST requests one address may send at once (default 500)", positive(&Config::restPerAddressBurst)},
        {"--max-json-body", "VELICOR_MAX_JSON_BODY", "BYTES", "largest JSON request body (default 65536)",
         positive(&Config::maxJsonBody)},
        {"--max-upload-body", "VELICOR_MAX_UPLOAD_BODY", "BYTES", "largest picture upload (default 2097152)",
         positive(&Config::maxUploadBody)},
        {"--tls-cert", "VELICOR_TLS_CERT", "PATH",
         "PEM certificate chain: serve HTTPS and WSS (with --tls-key; SIGHUP re-reads both)", text(&Config::tlsCert)},
        {"--tls-key", "VELICOR_TLS_KEY", "PATH", "PEM private key of --tls-cert", text(&Config::tlsKey)},
        {"--trusted-proxy", "VELICOR_TRUSTED_PROXY", "A,B/24",
         "reverse proxies whose X-Forwarded-For names the client (default none: the TCP peer counts)",
         [](Config& c, const std::string& v) {
             // Parsed here only to refuse a malformed list at start; the parsed ranges are dropped
             // and the text itself is what Config keeps.
             if (!parseAddressRanges(v)) return false;
             c.trustedProxies = v;
             return true;
         }},
        {"--registration", "VELICOR_REGISTRATION", "open|invite|closed",
         "who may sign up: anyone, holders of a server invite, or only `user add` (default open)",
         [](Config& c, const std::string& v) {
             // The match is exact: "Open" is refused, not read as open.
             if (v == "open") c.registration = Registration::Open;
             else if (v == "invite") c.registration = Registration::Invite;
             else if (v == "closed") c.registration = Registration::Closed;
             else return false;
             return true;
         }},
        {"--redis", "VELICOR_REDIS", "URL",
         "redis://[:password@]host:port[/db]: run as one of several instances sharing events, presence, voice "
         "seats and rate limits through that Redis (default none: a single instance; prefer the variable when "
         "the URL holds a password)",
         [](Config& c, const std::string& v) {
             // Looks only at the scheme and at whether something follows its 8 characters; the
             // port and the database number are not examined here.
             if (v.rfind("redis://", 0) != 0 || v.size() <= 8) return false;
             c.redisUrl = v;
             return true;
         }},
        {"--redis-expiry-ms", "VELICOR_REDIS_EXPIRY_MS", "MS",
         "with --redis: how soon the users and voice seats of an instance that stopped answering disappear "
         "from the others (default 5000)",
         positive(&Config::redisExpiryMs, 600'000)},
        {"--redis-hold-back-ms", "VELICOR_REDIS_HOLD_BACK_MS", "MS",
         "with --redis: how long a chat message waits for an earlier one of its channel still on its way from "
         "another instance (default 250)",
         positive(&Config::redisHoldBackMs, 10'000)},
        {"--server-name", "VELICOR_SERVER_NAME", "NAME", "name clients show for this server (default Velicor)",
         text(&Config::serverName)},
    };
    return table;
}

void printUsage(std::ostream& out) {
    out << "usage: velicor-server [options]\n"
           "       velicor-server [options] backup PATH   copy the database (--db) to PATH while it is in use\n"
           "       velicor-server [options] user add EMAIL   create an account (prints a one-time password)\n";
    for (const auto& s : settings()) {
        // Flag and value are padded to 34 columns: "  --db PATH|URL" has 15 characters and gets 19
        // spaces. A longer head is not cut; its help text just starts further right.
        std::string head = std::string("  ") + s.flag + " " + s.arg;
        if (head.size() < 34) head.resize(34, ' ');
        out << head << " " << s.help << " [" << s.env << "]\n";
    }
    out << "  --help                             show this text\n";
}

// With a null envp the process environment is read; otherwise only the given block counts, which
// must end with a null pointer. A variable that is set but empty gives an empty string, not an
// empty optional.
std::optional<std::string> envValue(const char* name, const char* const* envp) {
    if (!envp) {
        const char* v = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read once at start
        if (v) return std::string(v);
        return std::nullopt;
    }
    const std::size_t n = std::strlen(name);
    // The '=' right after the name is required, or VELICOR_REDIS would also match
    // VELICOR_REDIS_EXPIRY_MS. Reading position n is within bounds because the first n characters
    // have already matched, so at worst it is the terminator.
    for (auto p = envp; *p; ++p)
        if (std::strncmp(*p, name, n) == 0 && (*p)[n] == '=') return std::string(*p + n + 1);
    return std::nullopt;
}

// Matches the whole flag; abbreviations are not found and give null.
const Setting* findSetting(const std::string& flag) {
    for (const auto& s : settings())
        if (flag == s.flag) return &s;
    return nullptr;
}

}  // namespace

// Splits at the last colon, so "[::1]:8080" gives host "::1" and port 8080. Both parts must be
// present, and port 0 is allowed. host and port are written only after all checks have passed, so
// on false the caller's values are unchanged.
bool splitHostPort(const std::string& text, std::string& host, std::uint16_t& port) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
    const std::string portText = text.substr(colon + 1);
    if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos) return false;
    const long value = std::strtol(portText.c_str(), nullptr, 10);
    // Five digits can still reach 99999, which would wrap in the 16-bit port.
    if (value > 65535) return false;
    host = text.substr(0, colon);
    // The brackets only set an IPv6 address apart from the port; the bare address is what
    // unsafeSettings later parses.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    port = static_cast<std::uint16_t>(value);
    return true;
}

// Returns a Config with code 0 when the start may go on. Without a Config the code is the exit
// status: 0 after --help, 2 after an error, whose message has gone to err.
ConfigOutcome parseConfig(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                          const char* const* envp) {
    // Environment first, then flags over it; each value is checked once, where it ends up.
    std::map<std::string, std::pair<std::string, std::string>> values;  // flag -> (value, where from)
    std::optional<std::string> backup;
    std::optional<std::string> addUser;
    // Stored under the flag's name, not the variable's, so that a flag given later replaces the
    // entry.
    for (const auto& s : settings())
        if (auto v = envValue(s.env, envp)) values[s.flag] = {*v, s.env};
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Arguments are handled from left to right, so --help wins over mistakes that come after
        // it but not over those before it. Values gathered so far are not checked, so a bad
        // variable does not keep the help from showing.
        if (arg == "--help" || arg == "-h") {
            printUsage(out);
            return {std::nullopt, 0};
        }
        if (arg == "user") {
            // The count is tested first, which keeps argv[i + 1] and argv[i + 2] within the array.
            // A second "user add" is refused rather than replacing the first.
            if (i + 2 >= argc || std::string(argv[i + 1]) != "add" || addUser) {
                err << "velicor-server: user add needs one EMAIL\n";
                return {std::nullopt, 2};
            }
            addUser = argv[i + 2];
            i += 2;
            continue;
        }
        // Seen as a command only where an option could stand: in "--db backup" the word has
        // already been consumed as the path.
        if (arg == "backup") {
            if (i + 1 >= argc || backup) {
                err << "velicor-server: backup needs one PATH\n";
                return {std::nullopt, 2};
            }
            backup = argv[++i];
            continue;
        }
        std::string value;
        bool hasValue = false;
        // Only the first '=' separates, so "--db=a=b" gives the value "a=b". hasValue is needed
        // because "--db=" carries an empty value and must not swallow the next argument.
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
            // The next argument is taken as it is, even when it starts with dashes.
            value = argv[++i];
        }
        // The last use of a flag wins. The source is kept beside the value so that a refusal can
        // name the flag or the variable it came from.
        values[arg] = {value, arg};
    }

    Config c;
    // Goes in table order, not the order of the command line, so with several bad values the one
    // whose row comes first is reported. A setting without an entry keeps the default from Config.
    for (const auto& s : settings()) {
        auto it = values.find(s.flag);
        if (it == values.end()) continue;
        if (!s.apply(c, it->second.first)) {
            // A Redis URL may hold a password: the refusal never repeats it.
            const bool secret = std::string_view(s.flag) == "--redis";
            err << "velicor-server: " << it->second.second << " expects " << s.arg;
            if (!secret) err << ", got '" << it->second.first << "'";
            err << "\n";
            return {std::nullopt, 2};
        }
    }
    // Compares whether each is empty: both or neither may be set. It has to wait until all rows
    // are applied, since one may come from a variable and the other from a flag.
    if (c.tlsCert.empty() != c.tlsKey.empty()) {
        err << "velicor-server: --tls-cert and --tls-key go together\n";
        return {std::nullopt, 2};
    }
    // Both commands may be set at once; nothing is run or ruled out here.
    c.backupPath = backup;
    c.addUserEmail = addUser;
    return {c, 0};
}

// Gives the reason to refuse the start, or an empty string when there is none. Either half of the
// development pair is enough to count, so changing only the key or only the secret does not lift
// the refusal.
std::string unsafeSettings(const Config& c) {
    // LiveKit's development mode accepts this well-known pair; anyone who can
    // reach the server could mint media tokens with it.
    const bool devKeys = c.livekitKey == "devkey" || c.livekitSecret == "secret";
    boost::system::error_code ec;
    const auto address = boost::asio::ip::make_address(c.listenHost, ec);
    const bool loopback = !ec && address.is_loopback();
    if (devKeys && !loopback)
        return "refusing to listen on " + c.listenHost +
               " with the development LiveKit key (devkey/secret): anyone could mint media tokens with it. "
               "Set VELICOR_LIVEKIT_KEY and VELICOR_LIVEKIT_SECRET to the production pair "
               "(LIVEKIT_KEYS of deploy/livekit.yaml), or listen on 127.0.0.1.";
    return {};
}

}  // namespace velicor
