#pragma once
// Keeps each channel's messages in the order the database gave them when they
// reach this instance by different roads (its own commits at once, others'
// through Redis a moment later). Each message names the one before it in its
// channel; one whose predecessor has not been delivered yet waits, up to a
// short hold-back, then goes anyway: a message whose predecessor was lost
// (its instance died between commit and publish) is late, never lost.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>

namespace velicor::cluster {

class ChannelOrder {
public:
    using Deliver = std::function<void()>;
    using Millis = std::int64_t;

    explicit ChannelOrder(Millis holdBackMs) : holdBackMs_(holdBackMs) {}

    // `seq` of the message and `prev` of its channel's previous one (0: none).
    // Runs `deliver` now or once its turn comes (in arrive or expire).
    void arrive(const std::string& channelId, std::int64_t seq, std::int64_t prev, Deliver deliver, Millis now);
    // Lets go whatever waited past the hold-back, in order; forgets quiet channels.
    void expire(Millis now);
    // Every message up to `latestSeq` was stored by `storedBy`, while this instance
    // was already listening: one published after it started listening has arrived
    // by `storedBy` plus the hold-back, and the others never will. So from then on a
    // message following one of those is not held for it, even in a channel this
    // instance has not seen yet.
    void history(std::int64_t latestSeq, Millis storedBy);

    std::size_t waiting() const;
    std::size_t channels() const { return channels_.size(); }

    // Messages ordered so far, and how many of them waited out the whole hold-back.
    struct Counts {
        std::uint64_t ordered = 0;
        std::uint64_t heldOut = 0;
    };
    const Counts& counts() const { return counts_; }

private:
    struct Held {
        std::int64_t seq;
        Deliver deliver;
        Millis until;
    };
    struct Channel {
        std::int64_t last = -1;               // the latest delivered message; -1: none yet
        std::map<std::int64_t, Held> byPrev;  // waiting, keyed by the message they follow
        Millis lastSeen = 0;
    };
    void drain(Channel& ch);

    Millis holdBackMs_;
    std::int64_t historySeq_ = 0;  // messages up to here are past waiting for...
    Millis historyUntil_ = 0;      // ...from this moment on
    Counts counts_;
    std::unordered_map<std::string, Channel> channels_;
};

}  // namespace velicor::cluster
