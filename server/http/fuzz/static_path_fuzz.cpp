// libFuzzer target for the static-file resolver: every input is a request
// target, parsed and decoded as the HTTP server does, then resolved against a
// small web root (and, as the update channel does, with no fallback to the
// page). A sibling folder holds a secret, reachable through ".." and through
// symlinks inside the web root; serving it is the finding this looks for.
#include <boost/url/parse.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

#include "http/static_files.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSecret = "outside the web root";

struct Site {
    fs::path base, root;

    Site() {
        base = fs::temp_directory_path() / ("velicor-static-fuzz-" + std::to_string(::getpid()));
        root = base / "web";
        fs::create_directories(root / "assets");
        fs::create_directories(base / "web-private");
        write(root / "index.html", "<!doctype html>");
        write(root / "assets" / "app-1.js", "js");
        write(root / "favicon.ico", "ico");
        write(base / "secret.txt", kSecret);
        write(base / "web-private" / "secret.txt", kSecret);
        std::error_code ec;
        fs::create_symlink(base / "secret.txt", root / "link.txt", ec);
        fs::create_directory_symlink(base, root / "up", ec);
    }
    ~Site() {
        std::error_code ec;
        fs::remove_all(base, ec);
    }
    static void write(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }
};

void check(const std::optional<velicor::StaticFile>& file, std::string_view target) {
    if (file && file->body == kSecret) {
        std::fprintf(stderr, "served a file from outside the web root for %.*s\n", static_cast<int>(target.size()),
                     target.data());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    static Site site;
    const std::string_view target(reinterpret_cast<const char*>(bytes), size);
    auto url = boost::urls::parse_origin_form(target);
    if (!url) return 0;
    const std::string path = url->path();
    check(velicor::loadStatic(site.root.string(), path), target);
    if (path.starts_with("/updates/")) check(velicor::loadStatic(site.root.string(), path.substr(9), false), target);
    return 0;
}
