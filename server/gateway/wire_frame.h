// One server-to-client gateway frame as it goes on the wire: the WebSocket
// header of a final, unmasked, uncompressed text message followed by the JSON
// text. Server frames carry no mask and we never compress, so these bytes are
// the same for every recipient: each event is encoded once and its buffer is
// shared by every queue it reaches, which then writes it as it stands.
// Header-only: the fuzz target builds the hub without the rest of the gateway.
#pragma once

#include <boost/json/string_view.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace velicor::gateway {

// The largest header: two bytes and a 64-bit length.
inline constexpr std::size_t kMaxFrameHeader = 10;

// Writes the header of a final unmasked text frame of `length` bytes into `out`
// and answers its size: 2 up to 125 bytes, 4 up to 65,535, 10 beyond.
inline std::size_t encodeTextHeader(std::uint64_t length, std::array<std::uint8_t, kMaxFrameHeader>& out) {
    out[0] = 0x81;  // FIN, text
    if (length <= 125) {
        out[1] = static_cast<std::uint8_t>(length);
        return 2;
    }
    if (length <= 0xFFFF) {
        out[1] = 126;
        out[2] = static_cast<std::uint8_t>(length >> 8);
        out[3] = static_cast<std::uint8_t>(length);
        return 4;
    }
    out[1] = 127;
    for (std::size_t i = 0; i < 8; ++i) out[2 + i] = static_cast<std::uint8_t>(length >> (8 * (7 - i)));
    return 10;
}

class WireFrame {
public:
    explicit WireFrame(std::string_view text) {
        std::array<std::uint8_t, kMaxFrameHeader> header{};
        header_ = static_cast<std::uint8_t>(encodeTextHeader(text.size(), header));
        wire_.reserve(header_ + text.size());
        wire_.append(reinterpret_cast<const char*>(header.data()), header_);
        wire_.append(text);
    }

    // The JSON text alone, as the client's message handler sees it.
    std::string_view text() const { return std::string_view(wire_).substr(header_); }
    // Header and text: what the socket writes.
    std::string_view wire() const { return wire_; }
    std::size_t size() const { return wire_.size() - header_; }
    std::size_t headerSize() const { return header_; }
    // Lets tests and tools hand a frame straight to boost::json::parse.
    operator boost::json::string_view() const {  // NOLINT(google-explicit-constructor)
        auto t = text();
        return {t.data(), t.size()};
    }

private:
    std::string wire_;
    std::uint8_t header_ = 0;
};

// One encoded frame, shared by every recipient's queue.
using Buffer = std::shared_ptr<const WireFrame>;

inline Buffer wireFrame(std::string_view text) { return std::make_shared<const WireFrame>(text); }

}  // namespace velicor::gateway
