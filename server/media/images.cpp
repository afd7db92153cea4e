#include "media/images.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "core/crypto.h"
#include "core/errors.h"

namespace fs = std::filesystem;

namespace velicor {

std::optional<ImageType> sniffImage(std::string_view b) {
    auto starts = [&](std::string_view magic, std::size_t at = 0) {
        return b.size() >= at + magic.size() && b.substr(at, magic.size()) == magic;
    };
    if (starts("\x89PNG\r\n\x1a\n")) return ImageType{"png", "image/png"};
    if (starts("\xFF\xD8\xFF")) return ImageType{"jpg", "image/jpeg"};
    if (starts("RIFF") && starts("WEBP", 8)) return ImageType{"webp", "image/webp"};
    if (starts("GIF87a") || starts("GIF89a")) return ImageType{"gif", "image/gif"};
    return std::nullopt;
}

std::optional<std::string> mediaTypeOfStoredName(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot > 64) return std::nullopt;
    for (char c : name.substr(0, dot))
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return std::nullopt;
    const std::string_view ext = name.substr(dot + 1);
    if (ext == "png") return "image/png";
    if (ext == "jpg") return "image/jpeg";
    if (ext == "webp") return "image/webp";
    if (ext == "gif") return "image/gif";
    return std::nullopt;
}

Result<std::string> storeImage(const std::string& dir, std::string_view bytes, std::size_t maxBytes) {
    if (bytes.size() > maxBytes)
        return apiError(Fault::TooLarge, "Imagem grande demais (máximo " + std::to_string(maxBytes / (1024 * 1024)) +
                                              " MB).");
    auto type = sniffImage(bytes);
    if (!type) return apiError(Fault::InvalidImage);
    fs::create_directories(dir);
    const std::string name = newId() + "." + type->extension;
    const fs::path final = fs::path(dir) / name;
    const fs::path temp = fs::path(dir) / ("." + name + ".part");
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::error_code ec;
            fs::remove(temp, ec);
            throw std::runtime_error("cannot write media file");
        }
    }
    fs::rename(temp, final);
    return name;
}

void removeStoredImage(const std::string& dir, const std::optional<std::string>& fileName) {
    if (!fileName || !mediaTypeOfStoredName(*fileName)) return;
    std::error_code ec;
    fs::remove(fs::path(dir) / *fileName, ec);  // a leftover file is harmless
}

}  // namespace velicor
