#pragma once
// Reading JSON request bodies against their limits. Every failure is a 400 with a
// code and a Portuguese message naming what was wrong; nothing is half-applied.
#include <boost/json/object.hpp>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/result.h"

namespace velicor {

// Length as the client counts it (UTF-16 code units) of valid UTF-8.
std::size_t utf16Length(std::string_view utf8);
// Removes the white space JavaScript's trim() removes.
std::string trimText(std::string_view utf8);
// A-Z to a-z, everything else as it is (invite codes are compared this way).
std::string lowerAscii(std::string s);

class Body {
public:
    static Result<Body> parse(const std::string& text);
    explicit Body(boost::json::object obj) : obj_(std::move(obj)) {}

    bool has(const char* key) const { return obj_.contains(key); }
    // Required string, trimmed when asked, length in [min, max].
    Result<std::string> text(const char* key, std::size_t min, std::size_t max, bool trim = true) const;
    Result<std::optional<std::string>> optText(const char* key, std::size_t min, std::size_t max,
                                               bool trim = true) const;
    // Present key holding a string or null.
    Result<std::optional<std::string>> nullableId(const char* key, bool required) const;
    Result<std::optional<bool>> optBool(const char* key) const;
    Result<std::optional<std::int64_t>> optInt(const char* key, std::int64_t min, std::int64_t max) const;
    Result<std::vector<std::string>> idList(const char* key, std::size_t maxItems) const;
    // One of the listed words.
    Result<std::string> oneOf(const char* key, std::initializer_list<const char*> allowed) const;

    const boost::json::object& object() const { return obj_; }

private:
    boost::json::object obj_;
};

ApiError invalidBody(const std::string& message);

}  // namespace velicor

// Unwraps a Result inside a handler returning Reply: on failure answers its error.
#define VELICOR_TRY(var, expr)                                   \
    auto var##_result = (expr);                                  \
    if (!var##_result) return ::velicor::Reply::error(var##_result.error()); \
    auto var = std::move(var##_result.value())

// Answers the error of a Result whose value is not needed.
#define VELICOR_CHECK(expr) \
    if (auto check_result_ = (expr); !check_result_) return ::velicor::Reply::error(check_result_.error())
