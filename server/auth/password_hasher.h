#pragma once
// argon2id hashing runs on a small bounded pool so the network thread never
// stalls on it; results come back to the caller's executor.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <atomic>
#include <exception>
#include <optional>
#include <string>

namespace velicor {

// Plain functions (also used directly by tests and the store fixtures).
std::string hashPassword(const std::string& password);  // argon2id, interactive limits
bool verifyPassword(const std::string& hash, const std::string& password);

class PasswordHasher {
public:
    PasswordHasher(int workers, std::size_t queueCap);
    ~PasswordHasher();
    PasswordHasher(const PasswordHasher&) = delete;
    PasswordHasher& operator=(const PasswordHasher&) = delete;

    // Empty when the queue is full: the caller answers "busy" instead of piling up work.
    boost::asio::awaitable<std::optional<std::string>> hash(std::string password);
    // Against no account a dummy hash is checked so timing does not reveal which e-mails exist.
    boost::asio::awaitable<std::optional<bool>> verify(std::optional<std::string> hash, std::string password);

private:
    template <class R, class F>
    boost::asio::awaitable<std::optional<R>> run(F work);

    boost::asio::thread_pool pool_;
    std::size_t cap_;
    std::atomic<std::size_t> pending_{0};
    std::string dummyHash_;
};

template <class R, class F>
boost::asio::awaitable<std::optional<R>> PasswordHasher::run(F work) {
    namespace asio = boost::asio;
    if (pending_.fetch_add(1) >= cap_) {
        pending_.fetch_sub(1);
        co_return std::nullopt;
    }
    struct Done {
        std::atomic<std::size_t>& pending;
        ~Done() { pending.fetch_sub(1); }
    } done{pending_};
    // Named local rather than a temporary inside co_await: g++ 12 mishandles the latter.
    auto initiation = [this, work = std::move(work)](auto handler) mutable {
            auto home = asio::get_associated_executor(handler);
            auto guard = asio::make_work_guard(home);
            asio::post(pool_, [work = std::move(work), handler = std::move(handler), guard = std::move(guard)]() mutable {
                R value{};
                std::exception_ptr error;
                try {
                    value = work();
                } catch (...) {
                    error = std::current_exception();
                }
                auto ex = guard.get_executor();
                asio::post(ex, [handler = std::move(handler), error, value = std::move(value)]() mutable {
                    std::move(handler)(error, std::move(value));
                });
                guard.reset();
            });
        };
    R result = co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr, R)>(
        std::move(initiation), asio::use_awaitable);
    co_return std::optional<R>(std::move(result));
}

}  // namespace velicor
