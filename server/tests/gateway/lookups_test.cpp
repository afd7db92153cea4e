// The hub's remembered reads: one read per key however many callers wait, callers run
// in arrival order, a change forgets without disturbing the read in flight, a failed
// read is retried by the next caller.
#include "gateway/lookups.h"

#include <gtest/gtest.h>

#include <deque>

namespace velicor::gateway {
namespace {

struct Reads {
    std::deque<std::pair<std::string, std::function<void(std::optional<int>)>>> pending;
    int value = 1;
    void answer(bool ok = true) {
        auto [key, got] = std::move(pending.front());
        pending.pop_front();
        got(ok ? std::optional<int>(value) : std::nullopt);
    }
};

TEST(Lookup, OneReadPerKeyCallersInOrderForgetAndFailure) {
    Reads reads;
    Lookup<int> lookup([&](const std::string& key, std::function<void(std::optional<int>)> got) {
        reads.pending.emplace_back(key, std::move(got));
    });
    std::vector<std::string> log;
    auto note = [&](std::string who) {
        return [&log, who](const int* v) { log.push_back(who + "=" + (v ? std::to_string(*v) : "failed")); };
    };

    lookup.with("k", note("a"));
    lookup.with("k", note("b"));
    EXPECT_EQ(reads.pending.size(), 1u) << "one read for both";
    reads.answer();
    lookup.with("k", note("c"));  // known now: at once
    EXPECT_EQ(log, (std::vector<std::string>{"a=1", "b=1", "c=1"}));
    EXPECT_TRUE(reads.pending.empty());

    // A change arrives while a new read is in flight: the caller before it gets that
    // read, the caller after it a read of its own.
    log.clear();
    lookup.forget("k");
    lookup.with("k", note("d"));
    reads.value = 2;
    lookup.forget("k");
    lookup.with("k", note("e"));
    ASSERT_EQ(reads.pending.size(), 2u);
    reads.answer();
    reads.value = 3;
    reads.answer();
    lookup.with("k", note("f"));
    EXPECT_EQ(log, (std::vector<std::string>{"d=2", "e=3", "f=3"}));

    // A failed read tells its callers and is not remembered.
    log.clear();
    lookup.forget("k");
    lookup.with("k", note("g"));
    reads.answer(false);
    lookup.with("k", note("h"));
    ASSERT_EQ(reads.pending.size(), 1u);
    reads.answer();
    EXPECT_EQ(log, (std::vector<std::string>{"g=failed", "h=3"}));

    // A copy keeps what is known and reads the rest itself.
    Lookup<int> copy(lookup);
    log.clear();
    copy.with("k", note("i"));
    copy.with("other", note("j"));
    reads.answer();
    EXPECT_EQ(log, (std::vector<std::string>{"i=3", "j=3"}));
}

}  // namespace
}  // namespace velicor::gateway
