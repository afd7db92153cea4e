#include <gtest/gtest.h>

#include "host/updater/semver.h"

using velicor::host::updater::compare;
using velicor::host::updater::parseSemVer;

namespace {

struct OrderCase {
    const char* name;
    const char* a;
    const char* b;
    int expected;  // sign of compare(a, b)
};

const OrderCase kOrder[] = {
    {"equal", "0.1.34", "0.1.34", 0},
    {"lower patch", "0.1.33", "0.1.34", -1},
    {"higher patch", "0.1.35", "0.1.34", 1},
    {"numbers, not text", "0.1.100", "0.1.34", 1},
    {"minor beats patch", "0.2.0", "0.1.99", 1},
    {"major beats minor", "1.0.0", "0.99.99", 1},
    {"release above its pre-release", "0.1.35", "0.1.35-rc.1", 1},
    {"pre-release below the release before it is not", "0.1.35-rc.1", "0.1.34", 1},
    {"numeric pre-release fields as numbers", "1.0.0-rc.10", "1.0.0-rc.9", 1},
    {"numeric field below text", "1.0.0-1", "1.0.0-alpha", -1},
    {"longer pre-release above its prefix", "1.0.0-alpha.1", "1.0.0-alpha", 1},
    {"build data ignored", "0.1.34+build.7", "0.1.34", 0},
    {"leading v", "v0.1.35", "0.1.34", 1},
};

TEST(SemVerOrder, ComparesByPrecedence) {
    for (const auto& c : kOrder) {
        const auto a = parseSemVer(c.a), b = parseSemVer(c.b);
        ASSERT_TRUE(a && b) << c.name;
        const auto r = compare(*a, *b);
        const int sign = r < 0 ? -1 : (r > 0 ? 1 : 0);
        EXPECT_EQ(sign, c.expected) << c.name << ": " << c.a << " vs " << c.b;
    }
}

TEST(SemVerParse, RejectsWhatIsNotAWholeVersion) {
    for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.x", "1.2.3-", "1.2.3-a..b",
                            "1.2.3+", "-1.2.3", " 1.2.3", "1.2.3 ", "99999999999999999999.0.0", "1.2.3-01"}) {
        EXPECT_FALSE(parseSemVer(bad).has_value()) << '"' << bad << '"';
    }
    EXPECT_EQ(parseSemVer("1.2.3-rc.1+b")->text(), "1.2.3-rc.1");
}

}  // namespace
