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
    : pool_(static_cast<std::size_t>(workers < 1 ? 1 : workers)), cap_(queueCap), dummyHash_(hashPassword("x")) {}

PasswordHasher::~PasswordHasher() { pool_.join(); }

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
boost::asio::awaitable<std::optional<std::string>> PasswordHasher::hash(std::string password) {
    return run<std::string>(HashJob{std::move(password)});
}

boost::asio::awaitable<std::optional<bool>> PasswordHasher::verify(std::optional<std::string> hash,
                                                                   std::string password) {
    const bool real = hash.has_value();
    return run<bool>(VerifyJob{real ? std::move(*hash) : dummyHash_, std::move(password), real});
}

}  // namespace velicor
