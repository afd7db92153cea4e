#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "host/bridge_commands.h"

using velicor::host::bridgeCommands;
using velicor::host::findBridgeCommand;

namespace {

// Everything a page may ask of the host, written out once more on purpose:
// adding an operation to the table (say one that writes files or runs
// programs) fails here until it is added below, in review.
const std::set<std::string> kExpected = {
    "set_tray_status", "toggle_overlay",
    "window.close", "window.hide", "window.show", "window.minimize", "window.toggle_maximize", "window.set_focus",
    "window.start_dragging", "window.is_visible", "window.is_focused", "window.is_maximized", "window.is_minimized",
    "window.inner_size", "window.outer_position", "window.scale_factor", "window.title", "window.label",
    "shortcut.register", "shortcut.unregister", "shortcut.is_registered",
    "notification.is_permission_granted", "notification.request_permission", "notification.permission_state",
    "notification.show",
    "store.load", "store.get", "store.set", "store.has", "store.delete", "store.clear", "store.keys", "store.values",
    "store.entries", "store.length", "store.reload", "store.save",
    "updater.check", "updater.download_and_install",
    "process.exit", "process.restart",
    "app.version", "app.name", "app.identifier",
};

TEST(BridgeCommands, AllowExactlyThePinnedOperations) {
    std::set<std::string> actual;
    for (const auto& c : bridgeCommands()) {
        EXPECT_TRUE(actual.insert(std::string(c.name)).second) << "listed twice: " << c.name;
        EXPECT_NE(c.handler, nullptr) << c.name;
    }
    EXPECT_EQ(actual, kExpected);
}

TEST(BridgeCommands, EveryNameFindsItsOwnEntry) {
    for (const auto& c : bridgeCommands()) {
        const auto* found = findBridgeCommand(c.name);
        ASSERT_NE(found, nullptr) << c.name;
        EXPECT_EQ(found->name, c.name);
        EXPECT_EQ(found->handler, c.handler) << c.name;
    }
}

TEST(BridgeCommands, NamesFollowTheHostCommandStyle) {
    const std::regex style("[a-z]+(_[a-z]+)*(\\.[a-z]+(_[a-z]+)*)?");
    for (const auto& c : bridgeCommands()) EXPECT_TRUE(std::regex_match(std::string(c.name), style)) << c.name;
}

class Refused : public ::testing::TestWithParam<const char*> {};
TEST_P(Refused, IsNotInTheTable) { EXPECT_EQ(findBridgeCommand(GetParam()), nullptr) << GetParam(); }
INSTANTIATE_TEST_SUITE_P(
    OutsideTheList, Refused,
    ::testing::Values("shortcut.register_all", "shortcut.unregister_all", "tray.new", "window.create", "window.set_size",
                      "fs.read_file", "shell.open", "", "set_tray_status ", "SET_TRAY_STATUS", "store.load\n", "window.",
                      "store", "window"));

}  // namespace
