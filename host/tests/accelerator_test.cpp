#include <gtest/gtest.h>

#include "host/accelerator.h"

using velicor::host::Accelerator;
using velicor::host::canonicalText;
using velicor::host::parseAccelerator;

namespace {

struct Valid {
    const char* text;
    Accelerator expected;
};

class AcceleratorParses : public ::testing::TestWithParam<Valid> {};

TEST_P(AcceleratorParses, IntoModifiersAndOneKey) {
    const auto r = parseAccelerator(GetParam().text);
    ASSERT_TRUE(r) << GetParam().text << ": " << r.error();
    EXPECT_EQ(r.value(), GetParam().expected) << GetParam().text;
}

Accelerator acc(std::string key, bool ctrl = false, bool alt = false, bool shift = false, bool super = false) {
    return Accelerator{ctrl, alt, shift, super, std::move(key)};
}

INSTANTIATE_TEST_SUITE_P(
    RecordedAndHandWritten, AcceleratorParses,
    ::testing::Values(Valid{"CommandOrControl+Shift+M", acc("M", true, false, true)},
                      Valid{"CommandOrControl+Alt+K", acc("K", true, true)},
                      Valid{"Shift+F9", acc("F9", false, false, true)}, Valid{"Alt+F5", acc("F5", false, true)},
                      Valid{"F24", acc("F24")}, Valid{"Numpad5", acc("Numpad5")},
                      Valid{"NumpadAdd", acc("NumpadAdd")}, Valid{"NumpadEnter", acc("NumpadEnter")},
                      Valid{"Space", acc("Space")}, Valid{"K", acc("K")}, Valid{"k", acc("K")},
                      Valid{"Shift+!", acc("!", false, false, true)}, Valid{"Shift++", acc("+", false, false, true)},
                      Valid{"+", acc("+")}, Valid{"CommandOrControl+Plus", acc("+", true)},
                      Valid{"ArrowUp", acc("ArrowUp")}, Valid{"Up", acc("ArrowUp")}, Valid{"Enter", acc("Enter")},
                      Valid{"ctrl+shift+m", acc("M", true, false, true)}, Valid{"Control+KeyA", acc("A", true)},
                      Valid{"Digit1", acc("1")}, Valid{"Super+K", acc("K", false, false, false, true)},
                      Valid{" Alt + Home ", acc("Home", false, true)}, Valid{"Ç", acc("Ç")},
                      Valid{"CmdOrCtrl+Ctrl+M", acc("M", true)}));

struct Invalid {
    const char* text;
    const char* why;
};

class AcceleratorRejects : public ::testing::TestWithParam<Invalid> {};

TEST_P(AcceleratorRejects, WithAnError) {
    const auto r = parseAccelerator(GetParam().text);
    EXPECT_FALSE(r) << GetParam().text << " (" << GetParam().why << ")";
    if (!r) {
        EXPECT_FALSE(r.error().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Malformed, AcceleratorRejects,
                         ::testing::Values(Invalid{"", "empty"}, Invalid{"   ", "blank"},
                                           Invalid{"Shift", "modifier only"},
                                           Invalid{"CommandOrControl+Shift", "modifiers only"},
                                           Invalid{"A+B", "two keys"}, Invalid{"Ctrl++M", "empty part"},
                                           Invalid{"Ctrl+", "trailing separator"}, Invalid{"Hyper+K", "unknown modifier"},
                                           Invalid{"F25", "no such function key"}, Invalid{"F0", "no such function key"},
                                           Invalid{"Numpad10", "no such keypad key"}, Invalid{"Banana", "unknown key"},
                                           Invalid{"Ctrl+\t", "control character"}, Invalid{"Shift+++", "two plus keys"}));

TEST(AcceleratorCanonicalText, NamesEqualCombinationsTheSameWay) {
    const auto a = parseAccelerator("shift+ctrl+m");
    const auto b = parseAccelerator("CommandOrControl+Shift+M");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(canonicalText(a.value()), canonicalText(b.value()));
    EXPECT_EQ(canonicalText(b.value()), "CommandOrControl+Shift+M");
    const auto c = parseAccelerator("Alt+M");
    ASSERT_TRUE(c);
    EXPECT_NE(canonicalText(c.value()), canonicalText(b.value()));
}

}  // namespace
