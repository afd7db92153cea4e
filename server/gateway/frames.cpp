#include "gateway/frames.h"

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parse.hpp>

#include <cstdint>

#include "core/errors.h"

namespace velicor::gateway {
namespace json = boost::json;

namespace {

// Decodes one code point at `i`; the input is valid UTF-8 (checked by the
// JSON parser), so only the length matters here.
std::size_t seqLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead >> 5) == 0x6) return 2;
    if ((lead >> 4) == 0xE) return 3;
    return 4;
}

std::uint32_t codePointAt(std::string_view s, std::size_t i, std::size_t len) {
    auto b = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[i + k])); };
    switch (len) {
        case 1: return b(0);
        case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
        case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    }
}

bool isTrimSpace(std::uint32_t cp) {
    switch (cp) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
        case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F:
        case 0x3000: case 0xFEFF:
            return true;
        default:
            return cp >= 0x2000 && cp <= 0x200A;
    }
}

FrameRefusal refuse(Fault fault, std::optional<std::string> nonce = std::nullopt) {
    const FaultInfo& info = faultInfo(fault);
    return FrameRefusal{fault, info.code, info.message, std::move(nonce)};
}

FrameRefusal malformed() { return refuse(Fault::BadFrame); }

const json::string* stringField(const json::object& d, std::string_view key) {
    const json::value* v = d.if_contains(key);
    return v ? v->if_string() : nullptr;
}

const bool* boolField(const json::object& d, std::string_view key) {
    const json::value* v = d.if_contains(key);
    return v ? v->if_bool() : nullptr;
}

DecodeResult decodeMessageSend(const json::object& d) {
    std::optional<std::string> nonce;
    if (const auto* n = stringField(d, "nonce")) {
        std::size_t units = utf16Length(*n);
        if (units >= 1 && units <= kMaxNonceUnits) nonce = std::string(*n);
    }
    const auto* channel = stringField(d, "channelId");
    const auto* content = stringField(d, "content");
    if (!channel || channel->empty() || !content || !nonce) {
        return refuse(Fault::InvalidMessage, nonce);
    }
    std::string_view trimmed = trimText(*content);
    std::size_t units = utf16Length(trimmed);
    if (units == 0) return refuse(Fault::EmptyMessage, nonce);
    if (units > kMaxContentUnits) {
        return refuse(Fault::MessageTooLong, nonce);
    }
    return ClientFrame{MessageSend{std::string(*channel), std::string(trimmed), *nonce}};
}

DecodeResult decodeObject(std::string_view type, const json::object* d) {
    static const json::object empty;
    // Only "voice:leave" may come without a payload.
    if (!d) {
        if (type != "voice:leave") return malformed();
        d = &empty;
    }
    if (type == "hello") {
        const auto* token = stringField(*d, "token");
        if (!token || token->empty()) return refuse(Fault::GatewaySessionInvalid);
        return ClientFrame{Hello{std::string(*token)}};
    }
    if (type == "ping") {
        const json::value* t = d->if_contains("t");
        if (!t || !t->is_number()) return malformed();
        // Copied onto the default heap: the parsed tree lives in the caller's arena.
        return ClientFrame{Ping{json::value(*t, json::storage_ptr())}};
    }
    if (type == "message:send") return decodeMessageSend(*d);
    if (type == "voice:join") {
        const auto* room = stringField(*d, "roomId");
        if (!room || room->empty()) return malformed();
        return ClientFrame{VoiceJoin{std::string(*room)}};
    }
    if (type == "voice:leave") return ClientFrame{VoiceLeave{}};
    if (type == "voice:state") {
        const bool* muted = boolField(*d, "muted");
        const bool* deafened = boolField(*d, "deafened");
        const bool* sharing = boolField(*d, "sharing");
        if (!muted || !deafened || !sharing) return malformed();
        return ClientFrame{VoiceStateSet{*muted, *deafened, *sharing}};
    }
    if (type == "stream:watch") {
        const auto* sharer = stringField(*d, "sharerId");
        const bool* watching = boolField(*d, "watching");
        if (!sharer || sharer->empty() || !watching) return malformed();
        return ClientFrame{StreamWatch{std::string(*sharer), *watching}};
    }
    if (type == "channel:read") {
        const auto* channel = stringField(*d, "channelId");
        if (!channel || channel->empty()) return malformed();
        return ClientFrame{ChannelRead{std::string(*channel)}};
    }
    if (type == "presence:set") {
        const auto* s = stringField(*d, "status");
        if (!s) return malformed();
        if (*s == "online") return ClientFrame{PresenceSet{OwnStatus::Online}};
        if (*s == "dnd") return ClientFrame{PresenceSet{OwnStatus::Dnd}};
        if (*s == "invisible") return ClientFrame{PresenceSet{OwnStatus::Invisible}};
        return malformed();
    }
    return refuse(Fault::UnknownFrame);
}

}  // namespace

std::size_t utf16Length(std::string_view s) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t len = seqLength(static_cast<unsigned char>(s[i]));
        units += len == 4 ? 2 : 1;
        i += len;
    }
    return units;
}

std::string_view trimText(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        std::size_t len = seqLength(static_cast<unsigned char>(s[begin]));
        if (begin + len > s.size() || !isTrimSpace(codePointAt(s, begin, len))) break;
        begin += len;
    }
    std::size_t end = s.size();
    while (end > begin) {
        // Step back to the lead byte of the last code point.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        std::size_t len = end - start;
        if (len != seqLength(static_cast<unsigned char>(s[start])) || !isTrimSpace(codePointAt(s, start, len))) {
            break;
        }
        end = start;
    }
    return s.substr(begin, end - begin);
}

DecodeResult decodeClientFrame(std::string_view text) {
    // The parsed tree only lives while the frame is decoded (what is kept is
    // copied out), so it is built in a buffer on the stack instead of one heap
    // block per member; a large frame spills over to the heap.
    unsigned char buffer[2048];
    json::monotonic_resource arena(buffer, sizeof buffer);
    boost::system::error_code ec;
    json::parse_options opts;
    opts.max_depth = 16;  // frames are flat; deep nesting is only ever an attack
    json::value v = json::parse(text, ec, &arena, opts);
    if (ec) return malformed();
    const json::object* frame = v.if_object();
    if (!frame) return malformed();
    const json::value* t = frame->if_contains("t");
    if (!t || !t->is_string()) return malformed();
    const json::value* d = frame->if_contains("d");
    const json::object* payload = nullptr;
    if (d && !d->is_null()) {
        payload = d->if_object();
        if (!payload) return malformed();
    }
    return decodeObject(t->get_string(), payload);
}

const char* statusName(OwnStatus s) {
    switch (s) {
        case OwnStatus::Online: return "online";
        case OwnStatus::Dnd: return "dnd";
        case OwnStatus::Invisible: return "invisible";
    }
    return "online";
}

}  // namespace velicor::gateway
