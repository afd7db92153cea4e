#include <gtest/gtest.h>

#include <limits>

#include "host/overlay_geometry.h"

using velicor::host::LogicalPoint;
using velicor::host::MonitorInfo;
using velicor::host::overlayPosition;

namespace {

struct Case {
    const char* name;
    int physicalWidth;
    double scale;
    int expectedX;
};

class OverlayPosition : public ::testing::TestWithParam<Case> {};

TEST_P(OverlayPosition, SitsNearTheTopRightOfThePrimaryMonitor) {
    const Case& c = GetParam();
    const auto pos = overlayPosition(MonitorInfo{c.physicalWidth, c.scale});
    ASSERT_TRUE(pos.has_value());
    EXPECT_EQ(*pos, (LogicalPoint{c.expectedX, 64}));
}

INSTANTIATE_TEST_SUITE_P(
    Monitors, OverlayPosition,
    ::testing::Values(Case{"FullHdAt150", 1920, 1.5, 964}, Case{"FullHdAt100", 1920, 1.0, 1604},
                      Case{"FourKAt200", 3840, 2.0, 1604}, Case{"ExactlyTheOverlayPlusMargin", 316, 1.0, 0},
                      Case{"OnePixelWider", 317, 1.0, 1}, Case{"NarrowerThanTheOverlay", 300, 1.0, 0},
                      Case{"NarrowAfterScaling", 600, 2.0, 0}, Case{"ZeroScaleReadsAsOne", 1920, 0.0, 1604},
                      Case{"NaNScaleReadsAsOne", 1920, std::numeric_limits<double>::quiet_NaN(), 1604}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(OverlayPosition, WithoutAPrimaryMonitorTheSystemPlacesTheWindow) {
    EXPECT_FALSE(overlayPosition(std::nullopt).has_value());
    EXPECT_FALSE(overlayPosition(MonitorInfo{0, 1.0}).has_value());
}

}  // namespace

namespace {

using velicor::host::LogicalRect;
using velicor::host::overlayPlacement;

struct PlacementCase {
    const char* name;
    std::optional<LogicalPoint> saved;
    std::vector<LogicalRect> screens;
    LogicalPoint expected;
};

class OverlayPlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(OverlayPlacement, KeepsWhereTheUserLeftItWhileItsHeaderCanBeReached) {
    const PlacementCase& c = GetParam();
    const auto pos = overlayPlacement(c.saved, c.screens, MonitorInfo{1920, 1.0});
    ASSERT_TRUE(pos.has_value());
    EXPECT_EQ(*pos, c.expected);
}

const std::vector<LogicalRect> kOneScreen{{0, 0, 1920, 1080}};
const std::vector<LogicalRect> kTwoScreens{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};

INSTANTIATE_TEST_SUITE_P(
    Saved, OverlayPlacement,
    ::testing::Values(
        PlacementCase{"NothingSavedOpensAtTheDefault", std::nullopt, kOneScreen, {1604, 64}},
        PlacementCase{"SavedOnScreen", LogicalPoint{100, 500}, kOneScreen, {100, 500}},
        PlacementCase{"SavedOnTheSecondScreen", LogicalPoint{2500, 300}, kTwoScreens, {2500, 300}},
        PlacementCase{"SecondScreenUnplugged", LogicalPoint{2500, 300}, kOneScreen, {1604, 64}},
        PlacementCase{"MostlyOffTheRightEdgeButGrabbable", LogicalPoint{1870, 10}, kOneScreen, {1870, 10}},
        PlacementCase{"HeaderAboveTheScreen", LogicalPoint{100, -20}, kOneScreen, {1604, 64}},
        PlacementCase{"OnlyASliverLeft", LogicalPoint{1890, 10}, kOneScreen, {1604, 64}},
        PlacementCase{"HeaderAtTheBottomEdge", LogicalPoint{100, 1070}, kOneScreen, {1604, 64}},
        PlacementCase{"FarAway", LogicalPoint{2147483000, 2147483000}, kOneScreen, {1604, 64}},
        PlacementCase{"NoScreensKnown", LogicalPoint{100, 100}, {}, {1604, 64}}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
