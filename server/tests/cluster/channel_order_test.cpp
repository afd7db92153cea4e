#include "cluster/channel_order.h"

#include <gtest/gtest.h>

#include <vector>

namespace velicor::cluster {
namespace {

// One step: a message (named by its seq, following `prev`) arriving at `at`, or
// with seq 0 the timer running at `at`.
struct Step {
    std::int64_t at;
    std::int64_t seq;
    std::int64_t prev;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::int64_t> delivered;
};

// The messages delivered, in the order they went.
std::vector<std::int64_t> play(ChannelOrder& order, const std::vector<Step>& steps) {
    std::vector<std::int64_t> delivered;
    for (const auto& s : steps) {
        if (s.seq == 0) {
            order.expire(s.at);
        } else {
            order.arrive("c", s.seq, s.prev, [&delivered, seq = s.seq] { delivered.push_back(seq); }, s.at);
        }
    }
    return delivered;
}

TEST(ChannelOrder, DeliversEachChannelInItsDatabaseOrder) {
    const std::vector<Case> cases = {
        {"in order, at once", {{0, 1, 0}, {1, 2, 1}, {2, 5, 2}}, {1, 2, 5}},
        {"a later one waits for the one it follows", {{0, 1, 0}, {1, 3, 2}, {2, 2, 1}}, {1, 2, 3}},
        {"a chain arriving backwards", {{0, 1, 0}, {1, 4, 3}, {2, 3, 2}, {3, 2, 1}}, {1, 2, 3, 4}},
        {"not before the hold-back ran out", {{0, 1, 0}, {100, 3, 2}, {349, 0, 0}}, {1}},
        {"a lost predecessor: late, never lost", {{0, 1, 0}, {10, 3, 2}, {300, 0, 0}}, {1, 3}},
        {"the straggler after a hold-back still arrives", {{0, 1, 0}, {0, 3, 2}, {260, 0, 0}, {400, 2, 1}}, {1, 3, 2}},
        {"the oldest waiting goes first", {{0, 1, 0}, {0, 4, 3}, {200, 3, 2}, {260, 0, 0}}, {1}},
        {"then the rest follow it", {{0, 1, 0}, {0, 4, 3}, {200, 3, 2}, {460, 0, 0}}, {1, 3, 4}},
        {"first seen mid-way: waits once, then in order", {{0, 8, 7}, {10, 7, 6}, {300, 0, 0}}, {7, 8}},
        {"first seen mid-way and followed at once", {{0, 7, 6}, {5, 8, 7}, {100, 0, 0}}, {}},
        {"first seen at its very start goes at once", {{0, 1, 0}}, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChannelOrder order(250);
        EXPECT_EQ(play(order, c.steps), c.delivered);
    }
}

constexpr std::int64_t kDay = 24 * 60 * 60 * 1000;

// Each case starts with messages up to 5 stored by time 0, while the instance was
// already listening (as its start reads them): their publications, if any, have
// all arrived by the end of the hold-back, 250. Before that was known, a channel's
// first message after a start waited out the whole hold-back, and the ones behind
// it with it, however long ago its predecessor was stored.
TEST(ChannelOrder, WaitsOnlyForAPredecessorThatMayStillBeOnItsWay) {
    const std::vector<Case> cases = {
        {"first seen after start, following a stored message: at once", {{300, 6, 5}, {301, 7, 6}}, {6, 7}},
        {"first seen while stored ones may still come: not before they would", {{100, 6, 5}, {249, 0, 0}}, {}},
        {"nor any longer than that", {{100, 6, 5}, {250, 0, 0}}, {6}},
        {"a stored one published after start keeps its place", {{100, 6, 5}, {150, 5, 4}, {250, 0, 0}}, {5, 6}},
        {"a predecessor stored after start is waited for", {{300, 7, 6}, {310, 6, 5}}, {6, 7}},
        {"one that never comes: the hold-back, no less", {{300, 7, 6}, {549, 0, 0}}, {}},
        {"one that never comes: then it goes", {{300, 7, 6}, {550, 0, 0}}, {7}},
        {"a known channel does not wait for a stored one that never came", {{0, 1, 0}, {300, 4, 3}}, {1, 4}},
        {"a channel quiet for a day, then written again: at once",
         {{300, 10, 0}, {300 + kDay + 1, 0, 0}, {300 + kDay + 2, 11, 10}},
         {10, 11}},
        {"so is every message numbered before its last",
         {{300, 10, 0}, {300 + kDay + 1, 0, 0}, {300 + kDay + 2, 12, 9}},
         {10, 12}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChannelOrder order(250);
        order.history(5, 0);
        EXPECT_EQ(play(order, c.steps), c.delivered);
    }
}

TEST(ChannelOrder, CountsTheMessagesThatWaitedOutTheHoldBack) {
    ChannelOrder order(250);
    order.arrive("c", 1, 0, [] {}, 0);
    order.arrive("c", 3, 2, [] {}, 0);  // 2 is lost
    order.arrive("c", 4, 3, [] {}, 1);  // follows 3 once it goes: waited, but not for a lost one
    order.expire(250);
    EXPECT_EQ(order.counts().ordered, 3u);
    EXPECT_EQ(order.counts().heldOut, 1u);
}

TEST(ChannelOrder, ChannelsWaitIndependently) {
    ChannelOrder order(250);
    std::vector<std::string> delivered;
    order.arrive("a", 1, 0, [&] { delivered.push_back("a1"); }, 0);
    order.arrive("b", 1, 0, [&] { delivered.push_back("b1"); }, 0);
    order.arrive("a", 3, 2, [&] { delivered.push_back("a3"); }, 0);  // waits for a2
    order.arrive("b", 2, 1, [&] { delivered.push_back("b2"); }, 0);  // not held up by channel a
    EXPECT_EQ(delivered, (std::vector<std::string>{"a1", "b1", "b2"}));
    order.arrive("a", 2, 1, [&] { delivered.push_back("a2"); }, 5);
    EXPECT_EQ(delivered, (std::vector<std::string>{"a1", "b1", "b2", "a2", "a3"}));
    EXPECT_EQ(order.waiting(), 0u);
}

}  // namespace
}  // namespace velicor::cluster
