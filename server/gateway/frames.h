// Wire format of the live gateway: client frames decoded into typed values,
// and the small text rules (trimming, UTF-16 length) the frames depend on.
#pragma once

#include <boost/json/value.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/errors.h"

namespace velicor::gateway {

enum class OwnStatus { Online, Dnd, Invisible };

struct Hello {
    std::string token;
};
struct Ping {
    // Kept as parsed so the pong carries the very same number back.
    boost::json::value t;
};
struct MessageSend {
    std::string channelId;
    std::string content;  // already trimmed, 1..2000 UTF-16 units
    std::string nonce;
};
struct VoiceJoin {
    std::string roomId;
};
struct VoiceLeave {};
struct VoiceStateSet {
    bool muted = false;
    bool deafened = false;
    bool sharing = false;
};
struct StreamWatch {
    std::string sharerId;
    bool watching = false;
};
struct ChannelRead {
    std::string channelId;
};
struct PresenceSet {
    OwnStatus status = OwnStatus::Online;
};

using ClientFrame = std::variant<Hello, Ping, MessageSend, VoiceJoin, VoiceLeave, VoiceStateSet, StreamWatch,
                                 ChannelRead, PresenceSet>;

// Why a frame was not accepted. `nonce` is set when the frame was a chat
// message whose nonce could be read, so the sender can match the refusal.
// The code and text point into the fault table, so a refusal costs no
// allocation: a client (or a fuzzer) sending garbage is the common case.
struct FrameRefusal {
    Fault fault;
    std::string_view code;
    std::string_view message;
    std::optional<std::string> nonce;
};

using DecodeResult = std::variant<ClientFrame, FrameRefusal>;

constexpr std::size_t kMaxContentUnits = 2000;
constexpr std::size_t kMaxNonceUnits = 64;

// Parses one text message from a client. Never throws.
DecodeResult decodeClientFrame(std::string_view text);

// Length in UTF-16 code units of valid UTF-8 text.
std::size_t utf16Length(std::string_view utf8);

// Removes leading and trailing white space the way the page's String.trim
// does (ASCII and Unicode spaces, line terminators, BOM).
std::string_view trimText(std::string_view utf8);

const char* statusName(OwnStatus s);

}  // namespace velicor::gateway
