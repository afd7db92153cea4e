#pragma once
// Uploaded pictures: recognised by their first bytes, stored under random names.
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace velicor {

struct ImageType {
    const char* extension;  // "png", "jpg", "webp", "gif"
    const char* mediaType;
};

// By magic bytes only; the declared Content-Type is not trusted.
std::optional<ImageType> sniffImage(std::string_view bytes);
// Media type for a stored file name, or none when the name is not one we could have made.
std::optional<std::string> mediaTypeOfStoredName(std::string_view fileName);
// Writes the picture atomically into `dir`; answers the new file name.
Result<std::string> storeImage(const std::string& dir, std::string_view bytes, std::size_t maxBytes);
void removeStoredImage(const std::string& dir, const std::optional<std::string>& fileName);

}  // namespace velicor
