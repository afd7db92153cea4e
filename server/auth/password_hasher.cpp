#include "auth/password_hasher.h"

#include <sodium.h>

#include <stdexcept>

namespace velicor {

std::string hashPassword(const std::string& password) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium init failed");
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("password hashing ran out of memory");
    return out;
}

bool verifyPassword(const std::string& hash, const std::string& password) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium init failed");
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

PasswordHasher::PasswordHasher(int workers, std::size_t queueCap)
    : laneCap_(queueCap / 2 > 0 ? queueCap / 2 : 1), dummyHash_(hashPassword("x")) {
    for (int i = 0; i < (workers < 1 ? 1 : workers); ++i) workers_.emplace_back([this] { workerLoop(); });
}

PasswordHasher::~PasswordHasher() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : workers_) t.join();
}

bool PasswordHasher::enqueue(HashLane lane, std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        auto& queue = lanes_[static_cast<std::size_t>(lane)];
        if (queue.size() >= laneCap_) return false;
        queue.push_back(std::move(job));
    }
    wake_.notify_one();
    return true;
}

void PasswordHasher::workerLoop() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            // Queued work still runs at shutdown: each job owes its caller an answer.
            wake_.wait(lock, [this] { return stopping_ || !lanes_[0].empty() || !lanes_[1].empty(); });
            if (lanes_[0].empty() && lanes_[1].empty()) return;
            // Turns alternate between the lanes; an empty lane gives its turn away.
            std::size_t pick = lanes_[next_].empty() ? 1 - next_ : next_;
            next_ = 1 - pick;
            job = std::move(lanes_[pick].front());
            lanes_[pick].pop_front();
        }
        job();
    }
}

namespace {

struct HashJob {
    std::string password;
    std::string operator()() const { return hashPassword(password); }
};

struct VerifyJob {
    std::string hash;
    std::string password;
    bool real;
    bool operator()() const { return verifyPassword(hash, password) && real; }
};

}  // namespace

// Plain functions returning the awaitable (not coroutines themselves): g++ 12
// mis-destroys lambdas captured in coroutine frames.
boost::asio::awaitable<std::optional<std::string>> PasswordHasher::hash(std::string password, HashLane lane) {
    return run<std::string>(lane, HashJob{std::move(password)});
}

boost::asio::awaitable<std::optional<bool>> PasswordHasher::verify(std::optional<std::string> hash,
                                                                   std::string password, HashLane lane) {
    const bool real = hash.has_value();
    return run<bool>(lane, VerifyJob{real ? std::move(*hash) : dummyHash_, std::move(password), real});
}

}  // namespace velicor
