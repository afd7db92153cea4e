#include "cluster/channel_order.h"

#include <algorithm>
#include <vector>

namespace velicor::cluster {
namespace {

// A channel nobody wrote to for a day is forgotten; its next message waits out one hold-back.
constexpr ChannelOrder::Millis kForgetAfterMs = 24 * 60 * 60 * 1000;

}  // namespace

void ChannelOrder::arrive(const std::string& channelId, std::int64_t seq, std::int64_t prev, Deliver deliver,
                          Millis now) {
    Channel& ch = channels_[channelId];
    ch.lastSeen = now;
    // Its predecessor was delivered (or it is the channel's first message): it goes
    // now. So does one at or before the latest delivered, late after a hold-back ran
    // out. A channel seen for the first time since this instance started has no known
    // past: unless it starts there, its first message waits out the hold-back once.
    const bool known = ch.last >= 0;
    if (prev == 0 || (known && (prev <= ch.last || seq <= ch.last))) {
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
