#include <gtest/gtest.h>

#include <set>
#include <string>

#include "host/allowed_ops.h"

using velicor::host::allowedOperations;
using velicor::host::isAllowedOperation;

namespace {

class PageMayCall : public ::testing::TestWithParam<const char*> {};
TEST_P(PageMayCall, Operation) { EXPECT_TRUE(isAllowedOperation(GetParam())); }
INSTANTIATE_TEST_SUITE_P(
    WhatThePageUses, PageMayCall,
    ::testing::Values("set_tray_status", "toggle_overlay", "window.minimize", "window.toggle_maximize", "window.close",
                      "window.set_focus", "window.start_dragging", "shortcut.register", "shortcut.unregister",
                      "shortcut.is_registered", "notification.is_permission_granted",
                      "notification.request_permission", "notification.show", "store.load", "store.entries",
                      "store.set", "store.delete", "store.save", "updater.check", "updater.download_and_install",
                      "process.restart", "process.exit", "app.version"));

class PageMayNotCall : public ::testing::TestWithParam<const char*> {};
TEST_P(PageMayNotCall, Operation) { EXPECT_FALSE(isAllowedOperation(GetParam())); }
INSTANTIATE_TEST_SUITE_P(Refused, PageMayNotCall,
                         ::testing::Values("shortcut.register_all", "shortcut.unregister_all", "tray.new",
                                           "window.create", "window.set_size", "fs.read_file", "shell.open", "",
                                           "set_tray_status ", "SET_TRAY_STATUS", "store.load\n", "window."));

TEST(AllowedOperations, ListHasNoDuplicates) {
    std::set<std::string> seen;
    for (auto op : allowedOperations()) EXPECT_TRUE(seen.insert(std::string(op)).second) << op;
}

}  // namespace
