#include "http/forwarded.h"

#include <charconv>

namespace velicor {
namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::optional<boost::asio::ip::address> parseAddress(std::string_view text) {
    text = trim(text);
    if (text.size() > 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
    boost::system::error_code ec;
    auto a = boost::asio::ip::make_address(std::string(text), ec);
    if (ec) return std::nullopt;
    // An IPv4 peer reached over an IPv6 socket reads ::ffff:a.b.c.d; it is the same client.
    if (a.is_v6() && a.to_v6().is_v4_mapped())
        return boost::asio::ip::address(boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, a.to_v6()));
    return a;
}

}  // namespace

bool AddressRange::contains(const boost::asio::ip::address& a) const {
    if (a.is_v4() != base.is_v4()) return false;
    const auto bytesOf = [](const boost::asio::ip::address& x) {
        std::vector<unsigned char> out;
        if (x.is_v4()) {
            auto b = x.to_v4().to_bytes();
            out.assign(b.begin(), b.end());
        } else {
            auto b = x.to_v6().to_bytes();
            out.assign(b.begin(), b.end());
        }
        return out;
    };
    const auto want = bytesOf(base);
    const auto have = bytesOf(a);
    unsigned left = prefix;
    for (std::size_t i = 0; i < want.size() && left > 0; ++i) {
        const unsigned bits = left >= 8 ? 8 : left;
        const auto mask = static_cast<unsigned char>(0xFF << (8 - bits));
        if ((want[i] & mask) != (have[i] & mask)) return false;
        left -= bits;
    }
    return true;
}

std::optional<std::vector<AddressRange>> parseAddressRanges(std::string_view text) {
    std::vector<AddressRange> out;
    while (!text.empty()) {
        const auto comma = text.find(',');
        std::string_view item = trim(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        if (item.empty()) continue;
        std::string_view addressText = item;
        std::optional<unsigned> prefix;
        if (const auto slash = item.find('/'); slash != std::string_view::npos) {
            addressText = item.substr(0, slash);
            const std::string_view bits = item.substr(slash + 1);
            unsigned n = 0;
            auto [end, ec] = std::from_chars(bits.data(), bits.data() + bits.size(), n);
            if (ec != std::errc() || end != bits.data() + bits.size() || bits.empty()) return std::nullopt;
            prefix = n;
        }
        auto address = parseAddress(addressText);
        if (!address) return std::nullopt;
        const unsigned full = address->is_v4() ? 32 : 128;
        if (prefix && *prefix > full) return std::nullopt;
        out.push_back(AddressRange{*address, prefix.value_or(full)});
    }
    return out;
}

bool TrustedProxies::trusts(std::string_view address) const {
    auto a = parseAddress(address);
    if (!a) return false;
    for (const auto& r : ranges_)
        if (r.contains(*a)) return true;
    return false;
}

std::string TrustedProxies::clientAddress(const std::string& peer, std::string_view forwardedFor) const {
    if (forwardedFor.empty() || !trusts(peer)) return peer;
    std::string_view rest = forwardedFor;
    for (;;) {
        const auto comma = rest.rfind(',');
        const std::string_view entry = trim(comma == std::string_view::npos ? rest : rest.substr(comma + 1));
        auto address = parseAddress(entry);
        // A hop a trusted proxy wrote that is not an address: nothing sound to go by.
        if (!address) return peer;
        if (!trusts(entry) || comma == std::string_view::npos) return address->to_string();
        rest = rest.substr(0, comma);
    }
}

}  // namespace velicor
