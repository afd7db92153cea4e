// The sign-in limiter: the window, per-key counts, what a success takes back, and
// guesses sent at once, which must not slip past the limit while their hashes run.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <future>
#include <map>
#include <optional>

#include "api/handlers.h"
#include "api/world.h"
#include "auth/rate_limit.h"
#include "core/crypto.h"

namespace velicor::testing {
namespace {

TEST(RateLimiter, CountsPerKeyWithinTheWindow) {
    RateLimiter limiter(3, 1000);
    struct Step {
        const char* name;
        const char* key;
        std::int64_t at;
        bool fail;      // record an attempt at `at` before checking
        bool blocked;   // expected answer of blocked(key, at)
    };
    const Step steps[] = {
        {"first failure", "ip:a", 0, true, false},
        {"second failure", "ip:a", 100, true, false},
        {"third failure reaches the limit", "ip:a", 200, true, true},
        {"another key is untouched", "ip:b", 200, false, false},
        {"still inside the window", "ip:a", 999, false, true},
        {"the first failure left the window", "ip:a", 1000, false, false},
        {"one more fills it again", "ip:a", 1001, true, true},
        {"all three gone", "ip:a", 2201, false, false},
    };
    for (const auto& s : steps) {
        if (s.fail) limiter.fail(s.key, s.at);
        EXPECT_EQ(limiter.blocked(s.key, s.at), s.blocked) << s.name;
    }
}

TEST(RateLimiter, ClearForgetsTheKeyAndForgiveOneTakesBackTheLatest) {
    RateLimiter limiter(2, 60'000);
    limiter.fail("email:a", 1);
    limiter.fail("email:a", 2);
    EXPECT_TRUE(limiter.blocked("email:a", 3));
    limiter.forgiveOne("email:a");
    EXPECT_FALSE(limiter.blocked("email:a", 3));
    limiter.fail("email:a", 4);
    limiter.clear("email:a");
    EXPECT_FALSE(limiter.blocked("email:a", 5));
    limiter.forgiveOne("email:unknown");  // nothing to take back: no effect, no crash
    EXPECT_FALSE(limiter.blocked("email:unknown", 5));
}

class SignIn : public ::testing::Test {
protected:
    World w;
    void SetUp() override {
        // A real account with a real argon2id hash.
        auto u = w.store.createUser("Lia", "lia@x.com", hashPassword("senha-certa-1"), 1);
        ASSERT_TRUE(u);
    }
    // Runs the sign-in attempts concurrently: all are in flight before any hash ends.
    std::vector<Reply> attempts(const std::vector<std::pair<std::string, std::string>>& creds,
                                const std::string& address = "10.0.0.9") {
        boost::asio::io_context io;
        std::vector<Request> reqs(creds.size());
        std::vector<std::future<Reply>> futures;
        for (std::size_t i = 0; i < creds.size(); ++i) {
            reqs[i].method = "POST";
            reqs[i].remoteAddress = address;
            reqs[i].body = R"({"email":")" + creds[i].first + R"(","password":")" + creds[i].second + R"("})";
            futures.push_back(boost::asio::co_spawn(io, api::signIn(w.services, reqs[i]), boost::asio::use_future));
        }
        io.run();
        std::vector<Reply> out;
        for (auto& f : futures) out.push_back(f.get());
        return out;
    }
    static int count(const std::vector<Reply>& replies, int status) {
        int n = 0;
        for (const auto& r : replies) n += r.status == status;
        return n;
    }
};

TEST_F(SignIn, ConcurrentGuessesFromOneAddressStopAtTheLimit) {
    w.addressLimiter = RateLimiter(3, 60'000);
    std::vector<std::pair<std::string, std::string>> guesses;
    for (int i = 0; i < 8; ++i) guesses.emplace_back("vitima" + std::to_string(i) + "@x.com", "chute-errado");
    const auto replies = attempts(guesses);
    EXPECT_EQ(count(replies, 401), 3);  // judged
    EXPECT_EQ(count(replies, 429), 5);  // refused before any hashing
    EXPECT_EQ(code(replies.back()), "too_many_attempts");
    // Another address is not held back by these.
    EXPECT_EQ(attempts({{"lia@x.com", "senha-certa-1"}}, "10.0.0.10").at(0).status, 200);
}

TEST_F(SignIn, ConcurrentGuessesAtOneEmailStopAtItsLimit) {
    std::vector<std::pair<std::string, std::string>> guesses(7, {"lia@x.com", "chute-errado"});
    const auto replies = attempts(guesses);
    EXPECT_EQ(count(replies, 401), 5);
    EXPECT_EQ(count(replies, 429), 2);
    // Blocked now even with the right password, until the window passes.
    EXPECT_EQ(attempts({{"lia@x.com", "senha-certa-1"}}, "10.0.0.11").at(0).status, 429);
}

TEST_F(SignIn, SuccessClearsTheEmailsCountAndTakesBackItsOwnAttemptOnly) {
    w.addressLimiter = RateLimiter(3, 60'000);
    EXPECT_EQ(attempts({{"lia@x.com", "errada-1"}, {"lia@x.com", "errada-2"}}).at(0).status, 401);
    EXPECT_EQ(attempts({{"lia@x.com", "senha-certa-1"}}).at(0).status, 200);
    // The e-mail starts over: four more failures are allowed for it...
    EXPECT_FALSE(w.emailLimiter.blocked("email:lia@x.com", nowMillis()));
    // ...but the address keeps its two failures: a success is no way to reset guessing.
    EXPECT_EQ(attempts({{"outra@x.com", "x-errada-1"}}).at(0).status, 401);
    EXPECT_EQ(attempts({{"outra@x.com", "x-errada-2"}}).at(0).status, 429);
}

}  // namespace
}  // namespace velicor::testing

namespace velicor {
namespace {

// Counters shared by every instance, in memory, that can be made to fail like an unreachable Redis.
class FakeShared final : public SharedCounters {
public:
    bool down = false;
    std::map<std::string, std::size_t> windows;
    std::map<std::string, int> tokens;

    std::optional<std::size_t> count(const std::string& key, std::int64_t) override {
        if (down) return std::nullopt;
        return windows[key];
    }
    bool add(const std::string& key, std::int64_t) override {
        if (!down) windows[key]++;
        return !down;
    }
    bool removeLatest(const std::string& key) override {
        if (!down && windows[key] > 0) windows[key]--;
        return !down;
    }
    bool clear(const std::string& key) override {
        if (!down) windows.erase(key);
        return !down;
    }
    std::optional<bool> take(const std::string& key, double, double burst) override {
        if (down) return std::nullopt;
        auto [it, fresh] = tokens.try_emplace(key, static_cast<int>(burst));
        if (it->second < 1) return false;
        --it->second;
        return true;
    }
};

// Two instances' limiters over one shared count: the limit is one for both; while the
// shared count is unreachable each goes by what it counted itself.
TEST(SharedRateLimiter, HoldsAcrossInstancesAndFallsBackToLocalCounts) {
    FakeShared shared;
    RateLimiter a(3, 1000), b(3, 1000);
    a.share(&shared, "sign-in:");
    b.share(&shared, "sign-in:");
    a.fail("ip:1", 0);
    b.fail("ip:1", 1);
    EXPECT_FALSE(a.blocked("ip:1", 2));
    a.fail("ip:1", 2);
    EXPECT_TRUE(b.blocked("ip:1", 3));  // b saw one attempt itself; the shared count has three
    EXPECT_EQ(shared.windows["sign-in:ip:1"], 3u);
    b.forgiveOne("ip:1");
    EXPECT_FALSE(a.blocked("ip:1", 4));

    shared.down = true;
    EXPECT_FALSE(a.blocked("ip:1", 5));  // a counted two itself
    a.fail("ip:1", 5);
    EXPECT_TRUE(a.blocked("ip:1", 6));
    EXPECT_FALSE(b.blocked("ip:1", 6));  // b's own one was forgiven

    shared.down = false;
    a.clear("ip:1");
    EXPECT_EQ(shared.windows.count("sign-in:ip:1"), 0u);
}

}  // namespace
}  // namespace velicor
