#include "cluster/channel_order.h"

#include <algorithm>
#include <vector>

namespace velicor::cluster {
namespace {

// A channel nobody wrote to for a day is forgotten.
constexpr ChannelOrder::Millis kForgetAfterMs = 24 * 60 * 60 * 1000;

}  // namespace

void ChannelOrder::arrive(const std::string& channelId, std::int64_t seq, std::int64_t prev, Deliver deliver,
                          Millis now) {
    Channel& ch = channels_[channelId];
    ch.lastSeen = now;
    ++counts_.ordered;
    // Its predecessor was delivered (or it is the channel's first message): it goes
    // now. So does one at or before the latest delivered, late after a hold-back ran
    // out, and one whose predecessor is history (stored before this instance listened,
    // or so long ago that its publication has come and gone). Otherwise its
    // predecessor may still be on its way: it waits, at most the hold-back, and no
    // longer than until the predecessor would be history.
    const bool known = ch.last >= 0;
    const bool past = prev <= historySeq_;
    if (prev == 0 || (known && (prev <= ch.last || seq <= ch.last)) || (past && now >= historyUntil_)) {
        if (seq > ch.last) ch.last = seq;
        deliver();
        drain(ch);
        return;
    }
    const Millis until = past ? std::min(now + holdBackMs_, historyUntil_) : now + holdBackMs_;
    ch.byPrev.insert_or_assign(prev, Held{seq, std::move(deliver), until});
}

void ChannelOrder::history(std::int64_t latestSeq, Millis storedBy) {
    historySeq_ = std::max(historySeq_, latestSeq);
    historyUntil_ = storedBy + holdBackMs_;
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
            ++counts_.heldOut;
            ch.last = std::max(ch.last, held.seq);
            held.deliver();
            drain(ch);
        }
        if (ch.byPrev.empty() && now - ch.lastSeen > kForgetAfterMs) {
            // Its messages were stored a day ago, and so was every message numbered
            // before them: whatever follows them needs no hold-back.
            historySeq_ = std::max(historySeq_, ch.last);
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
