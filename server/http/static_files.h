#pragma once
// The built page app: files under the web root, index.html for client-side routes.
#include <optional>
#include <string>
#include <string_view>

namespace velicor {

struct StaticFile {
    std::string body;
    std::string contentType;
    std::string cacheControl;
};

// None when nothing can be served (no such file, and no index.html or no fallback
// wanted). Never leaves `webRoot`.
std::optional<StaticFile> loadStatic(const std::string& webRoot, std::string_view decodedPath,
                                     bool fallBackToIndex = true);
std::string contentTypeFor(std::string_view path);

}  // namespace velicor
