#include <gtest/gtest.h>

#include "host/updater/manifest.h"

using namespace velicor::host::updater;

namespace {

struct ParseCase {
    const char* name;
    const char* body;
    bool valid;
};

const ParseCase kParse[] = {
    {"platforms", R"({"version":"0.1.35","notes":"n","pub_date":"2026-12-16T12:00:00Z","platforms":{}})", true},
    {"top-level url", R"({"version":"0.1.35","url":"https://x/p","signature":"c2ln"})", true},
    {"offset and fraction", R"({"version":"0.1.35","pub_date":"2026-12-16T12:00:00.123+02:00"})", true},
    {"no date", R"({"version":"0.1.35"})", true},
    {"not JSON", "<html>502</html>", false},
    {"JSON, not an object", R"(["0.1.35"])", false},
    {"empty body", "", false},
    {"version missing", R"({"notes":"n"})", false},
    {"version not text", R"({"version":35})", false},
    {"version not semantic", R"({"version":"0.1"})", false},
    {"date without zone", R"({"version":"0.1.35","pub_date":"2026-12-16T12:00:00"})", false},
    {"date that does not exist", R"({"version":"0.1.35","pub_date":"2026-02-30T12:00:00Z"})", false},
    {"date in words", R"({"version":"0.1.35","pub_date":"yesterday"})", false},
    {"platforms not an object", R"({"version":"0.1.35","platforms":[]})", false},
    {"notes not text", R"({"version":"0.1.35","notes":{}})", false},
};

TEST(ManifestParse, AcceptsOnlyWellFormedManifests) {
    for (const auto& c : kParse) {
        const auto m = parseManifest(QByteArray(c.body));
        EXPECT_EQ(static_cast<bool>(m), c.valid) << c.name << ": " << (m ? "" : m.error());
    }
}

TEST(ManifestParse, KeepsTheFieldsForThePage) {
    const auto m = parseManifest(R"({"version":"0.1.35","notes":"novidades","pub_date":"2026-12-16T12:00:00Z"})");
    ASSERT_TRUE(m);
    EXPECT_EQ(m.value().versionText, "0.1.35");
    EXPECT_EQ(m.value().notes, "novidades");
    EXPECT_EQ(m.value().pubDate, "2026-12-16T12:00:00Z");
    EXPECT_EQ(m.value().raw.value("version").toString(), "0.1.35");
}

struct ChooseCase {
    const char* name;
    const char* body;
    const char* packageType;
    const char* url;  // nullptr: fails
};

const ChooseCase kChoose[] = {
    {"package type first",
     R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"g","signature":"s"},"linux-x86_64-tarball":{"url":"t","signature":"s"}}})",
     "tarball", "t"},
    {"general key without the package-type entry",
     R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"g","signature":"s"},"linux-x86_64-deb":{"url":"d","signature":"s"}}})",
     "tarball", "g"},
    {"no package type: general key",
     R"({"version":"1.0.0","platforms":{"linux-x86_64-deb":{"url":"d","signature":"s"},"linux-x86_64":{"url":"g","signature":"s"}}})",
     "", "g"},
    {"only other systems", R"({"version":"1.0.0","platforms":{"windows-x86_64":{"url":"w","signature":"s"}}})", "deb",
     nullptr},
    {"entry without signature", R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"g"}}})", "", nullptr},
    {"entry not an object", R"({"version":"1.0.0","platforms":{"linux-x86_64":"g"}})", "", nullptr},
    {"top level", R"({"version":"1.0.0","url":"u","signature":"s"})", "deb", "u"},
    {"top level without url", R"({"version":"1.0.0","signature":"s"})", "", nullptr},
    {"top level without signature", R"({"version":"1.0.0","url":"u"})", "", nullptr},
};

TEST(ManifestChoose, PicksTheMostSpecificEntry) {
    for (const auto& c : kChoose) {
        const auto m = parseManifest(QByteArray(c.body));
        ASSERT_TRUE(m) << c.name;
        const auto p = choosePackage(m.value(), targetKeys("linux", "x86_64", c.packageType));
        if (!c.url) {
            EXPECT_FALSE(p) << c.name;
            continue;
        }
        ASSERT_TRUE(p) << c.name << ": " << p.error();
        EXPECT_EQ(p.value().url, QString::fromUtf8(c.url)) << c.name;
    }
}

TEST(ManifestChoose, MissingFieldsNameTheField) {
    const auto m = parseManifest(R"({"version":"1.0.0","signature":"s"})");
    EXPECT_EQ(choosePackage(m.value(), {"linux-x86_64"}).error(), "the `url` field was not set on the updater response");
    const auto n = parseManifest(R"({"version":"1.0.0","url":"u"})");
    EXPECT_EQ(choosePackage(n.value(), {"linux-x86_64"}).error(),
              "the `signature` field was not set on the updater response");
}

TEST(ManifestEndpoint, FillsPlainAndEncodedPlaceholders) {
    const EndpointValues v{"0.1.34", "linux", "x86_64", "tarball"};
    EXPECT_EQ(fillEndpoint("https://h/u/{{target}}/{{arch}}/{{current_version}}?t={{bundle_type}}", v),
              "https://h/u/linux/x86_64/0.1.34?t=tarball");
    EXPECT_EQ(fillEndpoint("https://h/u/%7B%7Btarget%7D%7D-%7b%7barch%7d%7d", v), "https://h/u/linux-x86_64");
    EXPECT_EQ(fillEndpoint("https://h/updates/latest.json", v), "https://h/updates/latest.json");
}

}  // namespace
