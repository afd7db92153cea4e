#pragma once
// Expected failures travel as values: an ApiError carries the HTTP status, the
// machine code and the Portuguese text the client shows unchanged (core/errors.h
// holds the table they come from).
#include <string>
#include <utility>
#include <variant>

namespace velicor {

struct ApiError {
    int status = 500;
    std::string code;
    std::string message;
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
    Result(ApiError error) : v_(std::move(error)) {}  // NOLINT(google-explicit-constructor)
    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(v_); }
    const T& value() const { return std::get<0>(v_); }
    T& operator*() { return value(); }
    T* operator->() { return &value(); }
    const ApiError& error() const { return std::get<1>(v_); }

private:
    std::variant<T, ApiError> v_;
};

struct Ok {};
using Status = Result<Ok>;

}  // namespace velicor
