#include <gtest/gtest.h>

#include "host/render_path.h"

using velicor::host::browserSwitchesFor;
using velicor::host::chooseRenderPath;
using velicor::host::RenderFacts;
using velicor::host::RenderPath;

namespace {

struct Case {
    const char* name;
    RenderFacts facts;
    RenderPath path;
};

class Choice : public ::testing::TestWithParam<Case> {};

TEST_P(Choice, FollowsTheFacts) { EXPECT_EQ(chooseRenderPath(GetParam().facts), GetParam().path); }

INSTANTIATE_TEST_SUITE_P(
    Cases, Choice,
    ::testing::Values(
        Case{"GpuDevice", {false, false, true}, RenderPath::Gpu},
        Case{"NoGpuDevice", {false, false, false}, RenderPath::Software},
        Case{"SoftwareGlForcedOnAGpu", {false, true, true}, RenderPath::Software},
        Case{"BackendNamedInTheEnvironmentWins", {true, true, false}, RenderPath::AsSet},
        Case{"BackendNamedOnAGpu", {true, false, true}, RenderPath::AsSet}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(BrowserSwitches, OneRendererAndInProcessAudioAlwaysGpuOffOnlyInSoftware) {
    for (RenderPath p : {RenderPath::Gpu, RenderPath::Software, RenderPath::AsSet}) {
        const QByteArray s = browserSwitchesFor(p);
        EXPECT_TRUE(s.contains("--renderer-process-limit=1"));
        EXPECT_TRUE(s.contains("--disable-features=AudioServiceOutOfProcess"));
        EXPECT_EQ(s.contains("--disable-gpu"), p == RenderPath::Software);
        // The sandbox is never touched here.
        EXPECT_FALSE(s.contains("sandbox"));
    }
}

}  // namespace
