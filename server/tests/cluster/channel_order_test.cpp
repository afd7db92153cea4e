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
        std::vector<std::int64_t> delivered;
        for (const auto& s : c.steps) {
            if (s.seq == 0) {
                order.expire(s.at);
            } else {
                order.arrive("c", s.seq, s.prev, [&delivered, seq = s.seq] { delivered.push_back(seq); }, s.at);
            }
        }
        EXPECT_EQ(delivered, c.delivered);
    }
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
