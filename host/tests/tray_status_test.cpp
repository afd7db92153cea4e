#include <gtest/gtest.h>

#include "host/tray_status.h"

namespace {

struct Case {
    const char* status;
    const char* tooltip;
};

class TrayTooltip : public ::testing::TestWithParam<Case> {};

TEST_P(TrayTooltip, FollowsVoiceStatusExactly) {
    EXPECT_STREQ(velicor::host::trayTooltipFor(GetParam().status), GetParam().tooltip);
}

INSTANTIATE_TEST_SUITE_P(Statuses, TrayTooltip,
                         ::testing::Values(Case{"muted", "Velicor — mudo"}, Case{"connected", "Velicor — em sala"},
                                           Case{"idle", "Velicor"}, Case{"", "Velicor"}, Case{"Muted", "Velicor"},
                                           Case{"connected ", "Velicor"}, Case{"deafened", "Velicor"}));

}  // namespace
