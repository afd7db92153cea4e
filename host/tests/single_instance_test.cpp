#include <gtest/gtest.h>

#include <set>

#include "host/single_instance.h"

using velicor::host::instanceSocketName;

namespace {

TEST(InstanceSocketName, OneNamePerUserAndDataFolder) {
    const QString home = QStringLiteral("/home/ana/.local/share/com.vorna.desktop");
    const QString a = instanceSocketName(QStringLiteral("1000"), home);
    EXPECT_EQ(a, instanceSocketName(QStringLiteral("1000"), home));
    EXPECT_EQ(a, instanceSocketName(QStringLiteral("1000"), QStringLiteral("/home/ana/.local/share/x/../com.vorna.desktop/")))
        << "the same folder written differently";
    std::set<QString> names = {a,
                               instanceSocketName(QStringLiteral("1001"), home),
                               instanceSocketName(QStringLiteral("1000"), QStringLiteral("/tmp/other/com.vorna.desktop")),
                               instanceSocketName(QStringLiteral("10"), QStringLiteral("00") + home)};
    EXPECT_EQ(names.size(), 4u) << "user and folder do not run into each other";
    EXPECT_TRUE(a.startsWith(QStringLiteral("velicor-")));
    EXPECT_LE(a.size(), 40) << "socket paths are short on Unix";
}

}  // namespace
