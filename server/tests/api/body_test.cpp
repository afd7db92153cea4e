#include <gtest/gtest.h>

#include "api/body.h"

namespace velicor {
namespace {

TEST(Text, LengthCountsUtf16UnitsAndTrimMatchesJavaScript) {
    EXPECT_EQ(utf16Length("abc"), 3u);
    EXPECT_EQ(utf16Length("ção"), 3u);
    EXPECT_EQ(utf16Length("🎮"), 2u);  // outside the BMP: a surrogate pair
    EXPECT_EQ(trimText("  \t oi \n"), "oi");
    EXPECT_EQ(trimText("\xC2\xA0nbsp\xE3\x80\x80"), "nbsp");  // U+00A0 and U+3000 are white space too
    EXPECT_EQ(trimText("   "), "");
    EXPECT_EQ(trimText("a b"), "a b");
}

struct LimitCase {
    const char* name;
    std::string body;
    bool ok;
    std::string value;
};

class ServerName : public ::testing::TestWithParam<LimitCase> {};

TEST_P(ServerName, TrimmedOneToSixty) {
    const auto& c = GetParam();
    auto body = Body::parse(c.body);
    ASSERT_TRUE(body);
    auto name = body->text("name", 1, 60);
    EXPECT_EQ(name.ok(), c.ok);
    if (c.ok) EXPECT_EQ(*name, c.value);
    else EXPECT_EQ(name.error().code, "invalid_body");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerName,
    ::testing::Values(LimitCase{"sixtyWithSpaces", "{\"name\":\"  " + std::string(60, 'a') + "  \"}", true, std::string(60, 'a')},
                      LimitCase{"sixtyOne", "{\"name\":\"" + std::string(61, 'a') + "\"}", false, ""},
                      LimitCase{"onlySpaces", R"({"name":"    "})", false, ""},
                      LimitCase{"emojiCountsDouble", "{\"name\":\"" + std::string(59, 'a') + "🎮\"}", false, ""},
                      LimitCase{"number", R"({"name":42})", false, ""},
                      LimitCase{"missing", R"({})", false, ""}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Body, MalformedJsonAndNonObjectsAreRefusedWithTheirOwnCodes) {
    EXPECT_EQ(Body::parse("{oops").error().code, "invalid_json");
    EXPECT_EQ(Body::parse("").error().code, "invalid_json");
    EXPECT_EQ(Body::parse("[1,2]").error().code, "invalid_body");
    EXPECT_EQ(Body::parse("\"x\"").error().code, "invalid_body");
}

TEST(Body, TypedFieldsAndLists) {
    auto b = *Body::parse(R"({"p":63,"big":64,"neg":-1,"frac":1.5,"t":true,"ids":["a","b"],"mixed":["a",1],"k":"voice","n":null})");
    EXPECT_EQ(*b.optInt("p", 0, 63).value(), 63);
    EXPECT_FALSE(b.optInt("big", 0, 63));
    EXPECT_FALSE(b.optInt("neg", 0, 63));
    EXPECT_FALSE(b.optInt("frac", 0, 63));
    EXPECT_FALSE(b.optInt("t", 0, 63));
    EXPECT_FALSE(b.optInt("absent", 0, 63).value().has_value());
    EXPECT_EQ(*b.optBool("t").value(), true);
    EXPECT_FALSE(b.optBool("p"));
    EXPECT_EQ(b.idList("ids", 2).value().size(), 2u);
    EXPECT_FALSE(b.idList("ids", 1));
    EXPECT_FALSE(b.idList("mixed", 5));
    EXPECT_EQ(*b.oneOf("k", {"text", "voice"}), "voice");
    EXPECT_FALSE(b.oneOf("p", {"text", "voice"}));
    EXPECT_FALSE(b.nullableId("n", true).value().has_value());
    EXPECT_FALSE(b.nullableId("absent", true));
    EXPECT_FALSE(b.nullableId("p", false));
}

}  // namespace
}  // namespace velicor
