#pragma once
// argon2id hashing runs on a small bounded pool so the network thread never
// stalls on it; results come back to the caller's executor. Sign-ups and sign-ins
// wait in separate lanes that the workers serve in turn, each with half the queue,
// so a flood of one kind cannot starve the other.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velicor {

// Plain functions (also used directly by tests and the store fixtures).
std::string hashPassword(const std::string& password);  // argon2id, interactive limits
bool verifyPassword(const std::string& hash, const std::string& password);

enum class HashLane { SignUp, SignIn };

class PasswordHasher {
public:
    PasswordHasher(int workers, std::size_t queueCap);
    ~PasswordHasher();
    PasswordHasher(const PasswordHasher&) = delete;
    PasswordHasher& operator=(const PasswordHasher&) = delete;

    // Empty when the lane is full: the caller answers "busy" instead of piling up work.
    boost::asio::awaitable<std::optional<std::string>> hash(std::string password, HashLane lane = HashLane::SignUp);
    // Against no account a dummy hash is checked so timing does not reveal which e-mails exist.
    boost::asio::awaitable<std::optional<bool>> verify(std::optional<std::string> hash, std::string password,
                                                       HashLane lane = HashLane::SignIn);

private:
    template <class R, class F>
    boost::asio::awaitable<std::optional<R>> run(HashLane lane, F work);
    // False when the lane is full.
    bool enqueue(HashLane lane, std::function<void()> job);
    void workerLoop();

    std::size_t laneCap_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> lanes_[2];
    std::size_t next_ = 0;  // lane served next when both wait
    bool stopping_ = false;
    std::vector<std::thread> workers_;
    std::string dummyHash_;
};

template <class R, class F>
boost::asio::awaitable<std::optional<R>> PasswordHasher::run(HashLane lane, F work) {
    namespace asio = boost::asio;
    bool accepted = true;
    // Named local rather than a temporary inside co_await: g++ 12 mishandles the latter.
    auto initiation = [this, lane, &accepted, work = std::move(work)](auto handler) mutable {
        auto home = asio::get_associated_executor(handler);
        auto guard = asio::make_work_guard(home);
        using Handler = decltype(handler);
        // Moved into a shared holder: std::function needs a copyable job.
        auto state = std::make_shared<std::pair<Handler, decltype(guard)>>(std::move(handler), std::move(guard));
        auto finish = [state](std::exception_ptr error, R value) {
            auto ex = state->second.get_executor();
            asio::post(ex, [state, error, value = std::move(value)]() mutable {
                std::move(state->first)(error, std::move(value));
            });
            state->second.reset();
        };
        const bool queued = enqueue(lane, [work = std::move(work), finish]() mutable {
            R value{};
            std::exception_ptr error;
            try {
                value = work();
            } catch (...) {
                error = std::current_exception();
            }
            finish(error, std::move(value));
        });
        if (!queued) {
            accepted = false;
            finish(nullptr, R{});
        }
    };
    R result = co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr, R)>(
        std::move(initiation), asio::use_awaitable);
    if (!accepted) co_return std::nullopt;
    co_return std::optional<R>(std::move(result));
}

}  // namespace velicor
