// Hashing lanes: a flood of sign-ups fills only its own lane, and the worker
// alternates, so a sign-in queued behind it is neither refused nor served last.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <algorithm>
#include <future>

#include "auth/password_hasher.h"

namespace velicor {
namespace {

TEST(PasswordHasher, SignUpsCannotStarveSignIns) {
    PasswordHasher hasher(1, 8);  // one worker, four places per lane
    boost::asio::io_context io;
    std::vector<std::string> finished;
    auto track = [&](std::string name, auto awaitable) {
        return boost::asio::co_spawn(
            io,
            [](std::vector<std::string>& log, std::string n, auto a) -> boost::asio::awaitable<bool> {
                auto r = co_await std::move(a);
                if (r) log.push_back(n);
                co_return r.has_value();
            }(finished, std::move(name), std::move(awaitable)),
            boost::asio::use_future);
    };
    std::vector<std::future<bool>> signUps;
    for (int i = 0; i < 6; ++i)
        signUps.push_back(track("up" + std::to_string(i), hasher.hash("senha-" + std::to_string(i), HashLane::SignUp)));
    auto signIn = track("in", hasher.verify(std::nullopt, "qualquer", HashLane::SignIn));
    io.run();

    int accepted = 0;
    for (auto& f : signUps) accepted += f.get();
    // The lane holds four waiting jobs; the worker may or may not have taken the
    // first one out of it before the others arrived, so four or five get in and
    // the rest are told the server is busy.
    EXPECT_GE(accepted, 4);
    EXPECT_LE(accepted, 5) << "the sign-up lane holds four besides the job in hand";
    EXPECT_TRUE(signIn.get()) << "the sign-in lane still had room";
    const auto at = std::find(finished.begin(), finished.end(), "in") - finished.begin();
    EXPECT_LE(at, 2) << "the sign-in waited for at most the job in hand and one turn of the other lane";
}

}  // namespace
}  // namespace velicor
