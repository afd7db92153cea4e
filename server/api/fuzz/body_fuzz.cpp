// libFuzzer target for what the REST handlers read from a request body: the
// JSON body and every accessor the handlers call on it, the text rules behind
// them (trim, length as the client counts it), and the picture sniffing and
// stored-name check of uploads. Nothing here touches the network or storage.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "api/body.h"
#include "media/images.h"

namespace {

using velicor::Body;

// The keys and bounds the handlers use, so the accessors see real shapes.
void readEverything(const Body& body) {
    for (const char* key : {"name", "title", "invite", "inviteCode", "targetId", "roomId", "userId", "content"}) {
        (void)body.text(key, 1, 40);
        (void)body.optText(key, 0, 64);
        (void)body.optText(key, 1, 200, false);
    }
    for (const char* key : {"categoryId", "roomId", "parentId"}) {
        (void)body.nullableId(key, false);
        (void)body.nullableId(key, true);
    }
    for (const char* key : {"done", "hoist", "mentionable"}) (void)body.optBool(key);
    for (const char* key : {"permissions", "position", "color"}) {
        (void)body.optInt(key, 0, (std::int64_t{1} << 40) - 1);
        (void)body.optInt(key, -1, 0xFFFFFF);
    }
    for (const char* key : {"roleIds", "serverIds"}) (void)body.idList(key, 50);
    (void)body.oneOf("direction", {"up", "down"});
    (void)body.oneOf("kind", {"text", "voice"});
    (void)body.oneOf("action", {"move", "disconnect", "mute", "unmute", "promote", "demote", "kick", "ban"});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(bytes), size);
    if (auto body = Body::parse(text)) {
        readEverything(body.value());
        // Trimming never makes a text longer.
        for (const auto& [key, value] : body.value().object()) {
            if (!value.is_string()) continue;
            const std::string_view s = value.as_string();
            if (velicor::utf16Length(velicor::trimText(s)) > velicor::utf16Length(s)) std::abort();
        }
    }
    (void)velicor::sniffImage(text);
    // A stored name the media route would serve never names a path.
    if (velicor::mediaTypeOfStoredName(text) &&
        (text.find('/') != std::string::npos || text.find('\\') != std::string::npos ||
         text.find('\0') != std::string::npos || text.starts_with(".")))
        std::abort();
    return 0;
}
