#include "core/config.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>
#include <sstream>

namespace velicor {
namespace {

const char* kUsage =
    "usage: velicor-server [options]\n"
    "  --listen HOST:PORT      address to listen on (VELICOR_LISTEN, default 127.0.0.1:8080; port 0 = any free)\n"
    "  --db PATH               SQLite database file (VELICOR_DB, default ./data/velicor.db; :memory: for tests)\n"
    "  --media-dir PATH        uploaded pictures (VELICOR_MEDIA_DIR, default ./data/media)\n"
    "  --web-root PATH         built page app to serve (VELICOR_WEB_ROOT, default ./dist)\n"
    "  --livekit-url URL       media server handed to clients (VELICOR_LIVEKIT_URL, default ws://127.0.0.1:7880)\n"
    "  --livekit-key KEY       media server API key (VELICOR_LIVEKIT_KEY, no default)\n"
    "  --livekit-secret SECRET media server API secret (VELICOR_LIVEKIT_SECRET, no default; prefer the variable)\n"
    "  --cors-origins A,B      extra allowed browser origins (VELICOR_CORS_ORIGINS; app://localhost and the\n"
    "                          server's own origin are always allowed)\n"
    "  --public-url URL        origin used in picture URLs (VELICOR_PUBLIC_URL, default http://<listen address>)\n"
    "  --help                  show this text\n";

struct Option {
    const char* flag;
    const char* env;
};
const Option kOptions[] = {
    {"--listen", "VELICOR_LISTEN"},           {"--db", "VELICOR_DB"},
    {"--media-dir", "VELICOR_MEDIA_DIR"},     {"--web-root", "VELICOR_WEB_ROOT"},
    {"--livekit-url", "VELICOR_LIVEKIT_URL"}, {"--livekit-key", "VELICOR_LIVEKIT_KEY"},
    {"--livekit-secret", "VELICOR_LIVEKIT_SECRET"}, {"--cors-origins", "VELICOR_CORS_ORIGINS"},
    {"--public-url", "VELICOR_PUBLIC_URL"},
};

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
    std::map<std::string, std::string> values;
    for (const auto& o : kOptions)
        if (auto v = envValue(o.env, envp)) values[o.flag] = *v;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            out << kUsage;
            return {std::nullopt, 0};
        }
        std::string value;
        bool hasValue = false;
        if (const auto eq = arg.find('='); eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasValue = true;
        }
        bool known = false;
        for (const auto& o : kOptions) known = known || arg == o.flag;
        if (!known) {
            err << "velicor-server: unknown option " << arg << "\n" << kUsage;
            return {std::nullopt, 2};
        }
        if (!hasValue) {
            if (i + 1 >= argc) {
                err << "velicor-server: " << arg << " needs a value\n";
                return {std::nullopt, 2};
            }
            value = argv[++i];
        }
        values[arg] = value;
    }

    Config c;
    if (auto it = values.find("--listen"); it != values.end()) {
        if (!splitHostPort(it->second, c.listenHost, c.listenPort)) {
            err << "velicor-server: --listen expects HOST:PORT, got '" << it->second << "'\n";
            return {std::nullopt, 2};
        }
    }
    auto take = [&](const char* flag, std::string& field) {
        if (auto it = values.find(flag); it != values.end()) field = it->second;
    };
    take("--db", c.dbPath);
    take("--media-dir", c.mediaDir);
    take("--web-root", c.webRoot);
    take("--livekit-url", c.livekitUrl);
    take("--livekit-key", c.livekitKey);
    take("--livekit-secret", c.livekitSecret);
    take("--public-url", c.publicUrl);
    while (!c.publicUrl.empty() && c.publicUrl.back() == '/') c.publicUrl.pop_back();
    if (auto it = values.find("--cors-origins"); it != values.end()) {
        std::stringstream list(it->second);
        std::string origin;
        while (std::getline(list, origin, ',')) {
            while (!origin.empty() && origin.front() == ' ') origin.erase(origin.begin());
            while (!origin.empty() && (origin.back() == ' ' || origin.back() == '/')) origin.pop_back();
            if (!origin.empty()) c.corsOrigins.push_back(origin);
        }
    }
    return {c, 0};
}

}  // namespace velicor
