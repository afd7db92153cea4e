#include "cluster/channel_order.h"

#include <algorithm>
#include <vector>

namespace velicor::cluster {
namespace {

// A channel nobody wrote to for this long starts over with whatever comes next.
constexpr ChannelOrder::Millis kForgetAfterMs = 10 * 60 * 1000;

}  // namespace

void ChannelOrder::arrive(const std::string& channelId, std::int64_t seq, std::int64_t prev, Deliver deliver,
                          Millis now) {
    auto [it, fresh] = channels_.try_emplace(channelId);
    Channel& ch = it->second;
    ch.lastSeen = now;
    // A channel first seen here has no known past: its first message goes at once.
    // So does one at or before the latest delivered (late after a hold-back ran out),
    // and one that follows it.
    if (fresh || prev == ch.last || seq <= ch.last || prev < ch.last) {
        if (seq > ch.last) ch.last = seq;
        deliver();
        drain(ch);
        return;
    }
    ch.byPrev.insert_or_assign(prev, Held{seq, std::move(deliver), now + holdBackMs_});
}

void ChannelOrder::drain(Channel& ch) {
    for (auto next = ch.byPrev.find(ch.last); next != ch.byPrev.end(); next = ch.byPrev.find(ch.last)) {
        Held held = std::move(next->second);
        ch.byPrev.erase(next);
        ch.last = std::max(ch.last, held.seq);
        held.deliver();
    }
}

void ChannelOrder::expire(Millis now) {
    for (auto it = channels_.begin(); it != channels_.end();) {
        Channel& ch = it->second;
        // The oldest waiting message whose time ran out goes; those after it follow in turn.
        while (!ch.byPrev.empty()) {
            auto first = std::min_element(ch.byPrev.begin(), ch.byPrev.end(),
                                          [](const auto& a, const auto& b) { return a.second.seq < b.second.seq; });
            if (first->second.until > now) break;
            Held held = std::move(first->second);
            ch.byPrev.erase(first);
            ch.last = std::max(ch.last, held.seq);
            held.deliver();
            drain(ch);
        }
        if (ch.byPrev.empty() && now - ch.lastSeen > kForgetAfterMs) {
            it = channels_.erase(it);
        } else {
            ++it;
        }
    }
}

std::size_t ChannelOrder::waiting() const {
    std::size_t n = 0;
    for (const auto& [id, ch] : channels_) n += ch.byPrev.size();
    return n;
}

}  // namespace velicor::cluster
