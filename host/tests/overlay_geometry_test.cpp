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
