#include "http/static_files.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace velicor {
namespace {

bool safeRelative(std::string_view path) {
    if (path.find('\0') != std::string_view::npos || path.find('\\') != std::string_view::npos) return false;
    std::size_t i = 0;
    while (i <= path.size()) {
        const std::size_t j = path.find('/', i);
        const std::string_view seg = path.substr(i, (j == std::string_view::npos ? path.size() : j) - i);
        if (seg == ".." || seg == ".") return false;
        if (j == std::string_view::npos) break;
        i = j + 1;
    }
    return true;
}

std::optional<std::string> readFile(const fs::path& p) {
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) return std::nullopt;
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace

std::string contentTypeFor(std::string_view path) {
    const auto dot = path.rfind('.');
    const std::string_view ext = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
    if (ext == "html") return "text/html; charset=utf-8";
    if (ext == "js" || ext == "mjs") return "text/javascript; charset=utf-8";
    if (ext == "css") return "text/css; charset=utf-8";
    if (ext == "json" || ext == "map") return "application/json";
    if (ext == "svg") return "image/svg+xml";
    if (ext == "png") return "image/png";
    if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
    if (ext == "webp") return "image/webp";
    if (ext == "gif") return "image/gif";
    if (ext == "ico") return "image/x-icon";
    if (ext == "woff2") return "font/woff2";
    if (ext == "woff") return "font/woff";
    if (ext == "ttf") return "font/ttf";
    if (ext == "wasm") return "application/wasm";
    if (ext == "txt") return "text/plain; charset=utf-8";
    if (ext == "webmanifest") return "application/manifest+json";
    return "application/octet-stream";
}

std::optional<StaticFile> loadStatic(const std::string& webRoot, std::string_view decodedPath, bool fallBackToIndex) {
    std::string_view rel = decodedPath;
    while (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
    std::error_code ec;
    fs::path root = fs::weakly_canonical(fs::path(webRoot), ec);
    if (ec) root = fs::path(webRoot);
    if (!rel.empty() && safeRelative(rel)) {
        // Over-long or odd names fail here without throwing; they fall through to index.html.
        const fs::path wanted = fs::weakly_canonical(root / fs::path(std::string(rel)), ec);
        // Symlinks must not lead out of the web root either.
        const bool inside =
            !ec && std::mismatch(root.begin(), root.end(), wanted.begin(), wanted.end()).first == root.end();
        if (inside) {
            if (auto body = readFile(wanted)) {
                const bool hashed = rel.substr(0, 7) == "assets/";
                return StaticFile{std::move(*body), contentTypeFor(rel),
                                  hashed ? "public, max-age=31536000, immutable" : "no-cache"};
            }
        }
    }
    if (!fallBackToIndex && !rel.empty()) return std::nullopt;
    if (auto index = readFile(root / "index.html"))
        return StaticFile{std::move(*index), contentTypeFor("index.html"), "no-cache"};
    return std::nullopt;
}

}  // namespace velicor
