#pragma once
#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velicor::host::updater {

// A semantic version: major.minor.patch, an optional pre-release after "-"
// and build data after "+" (which never counts in the order).
struct SemVer {
    unsigned long long major = 0;
    unsigned long long minor = 0;
    unsigned long long patch = 0;
    std::vector<std::string> pre;

    std::string text() const;
};

// Accepts an optional leading "v"; anything else that is not a whole
// version gives nothing.
std::optional<SemVer> parseSemVer(std::string_view text);

// Semantic-version precedence: numbers compared as numbers, a pre-release
// sorts below its release, pre-release fields compared one by one.
std::strong_ordering compare(const SemVer& a, const SemVer& b);

}  // namespace velicor::host::updater
