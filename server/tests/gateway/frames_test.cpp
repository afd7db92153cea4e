#include "gateway/frames.h"

#include <gtest/gtest.h>

#include <string>

namespace velicor::gateway {
namespace {

std::string repeat(std::string_view unit, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += unit;
    return s;
}

std::string sendFrame(const std::string& content, const std::string& nonce = "n-1") {
    return R"({"t":"message:send","d":{"channelId":"c1","content":")" + content + R"(","nonce":")" + nonce + "\"}}";
}

struct Accepted {
    const char* name;
    std::string text;
    std::size_t index;  // alternative of ClientFrame
};

class AcceptedFrames : public ::testing::TestWithParam<Accepted> {};

TEST_P(AcceptedFrames, DecodeToTheirType) {
    DecodeResult r = decodeClientFrame(GetParam().text);
    ASSERT_TRUE(std::holds_alternative<ClientFrame>(r)) << std::get<FrameRefusal>(r).code;
    EXPECT_EQ(std::get<ClientFrame>(r).index(), GetParam().index);
}

INSTANTIATE_TEST_SUITE_P(
    Gateway, AcceptedFrames,
    ::testing::Values(
        Accepted{"hello", R"({"t":"hello","d":{"token":"abc"}})", 0},
        Accepted{"ping", R"({"t":"ping","d":{"t":1734300000000}})", 1},
        Accepted{"message", sendFrame("oi"), 2},
        Accepted{"voice_join", R"({"t":"voice:join","d":{"roomId":"r1"}})", 3},
        Accepted{"voice_leave_without_d", R"({"t":"voice:leave"})", 4},
        Accepted{"voice_leave_null_d", R"({"t":"voice:leave","d":null})", 4},
        Accepted{"voice_leave_empty", R"({"t":"voice:leave","d":{}})", 4},
        Accepted{"voice_state", R"({"t":"voice:state","d":{"muted":true,"deafened":false,"sharing":false}})", 5},
        Accepted{"stream_watch", R"({"t":"stream:watch","d":{"sharerId":"u2","watching":true}})", 6},
        Accepted{"channel_read", R"({"t":"channel:read","d":{"channelId":"d1"}})", 7},
        Accepted{"presence_invisible", R"({"t":"presence:set","d":{"status":"invisible"}})", 8},
        Accepted{"extra_members_ignored", R"({"t":"voice:join","d":{"roomId":"r1","x":1},"y":[1,2]})", 3}),
    [](const auto& param) { return std::string(param.param.name); });

struct Refused {
    const char* name;
    std::string text;
    const char* code;
    bool nonceKept;
};

class RefusedFrames : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedFrames, ExplainWhy) {
    DecodeResult r = decodeClientFrame(GetParam().text);
    ASSERT_TRUE(std::holds_alternative<FrameRefusal>(r));
    const auto& refusal = std::get<FrameRefusal>(r);
    EXPECT_EQ(refusal.code, GetParam().code);
    EXPECT_FALSE(refusal.message.empty());
    EXPECT_EQ(refusal.nonce.has_value(), GetParam().nonceKept);
}

INSTANTIATE_TEST_SUITE_P(
    Gateway, RefusedFrames,
    ::testing::Values(
        Refused{"not_json", "{nope", "bad_frame", false},
        Refused{"not_an_object", "[1,2]", "bad_frame", false},
        Refused{"type_not_string", R"({"t":5,"d":{}})", "bad_frame", false},
        Refused{"payload_not_object", R"({"t":"voice:join","d":"r1"})", "bad_frame", false},
        Refused{"missing_payload", R"({"t":"voice:join"})", "bad_frame", false},
        Refused{"unknown_type", R"({"t":"voice:teleport","d":{}})", "unknown_frame", false},
        Refused{"ping_text_clock", R"({"t":"ping","d":{"t":"now"}})", "bad_frame", false},
        Refused{"state_missing_flag", R"({"t":"voice:state","d":{"muted":true,"deafened":false}})", "bad_frame",
                false},
        Refused{"status_offline_is_not_choosable", R"({"t":"presence:set","d":{"status":"offline"}})", "bad_frame",
                false},
        Refused{"hello_without_token", R"({"t":"hello","d":{"token":""}})", "unauthorized", false},
        Refused{"content_only_spaces", sendFrame(" \\t\\n\u00a0 "), "empty_message", true},
        Refused{"content_2001_units", sendFrame(repeat("a", 2001)), "message_too_long", true},
        Refused{"content_1001_emoji", sendFrame(repeat("\xF0\x9F\x98\x80", 1001)), "message_too_long", true},
        Refused{"content_not_string", R"({"t":"message:send","d":{"channelId":"c","content":1,"nonce":"n"}})",
                "invalid_message", true},
        Refused{"nonce_65_units", sendFrame("oi", repeat("x", 65)), "invalid_message", false},
        Refused{"nonce_empty", sendFrame("oi", ""), "invalid_message", false},
        Refused{"deep_nesting", R"({"t":"hello","d":{"token":"a","x":)" + repeat("[", 100) + repeat("]", 100) + "}}",
                "bad_frame", false}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(GatewayFrames, MessageContentIsTrimmedAndCountedInUtf16Units) {
    // 1000 emoji are 2000 UTF-16 units: the longest acceptable message.
    std::string emoji = repeat("\xF0\x9F\x98\x80", 1000);
    auto r = decodeClientFrame(sendFrame("  " + emoji + "\\n "));
    ASSERT_TRUE(std::holds_alternative<ClientFrame>(r));
    const auto& m = std::get<MessageSend>(std::get<ClientFrame>(r));
    EXPECT_EQ(m.content, emoji);
    EXPECT_EQ(m.nonce, "n-1");
    EXPECT_EQ(m.channelId, "c1");

    auto spaced = decodeClientFrame(sendFrame("\u3000 ol\u00e1 mundo \u2003"));
    ASSERT_TRUE(std::holds_alternative<ClientFrame>(spaced));
    EXPECT_EQ(std::get<MessageSend>(std::get<ClientFrame>(spaced)).content, "ol\xC3\xA1 mundo");
}

TEST(GatewayFrames, PingKeepsTheClockValue) {
    for (const char* t : {"1734300000000", "1734300000000.5", "-3", "0"}) {
        auto r = decodeClientFrame(std::string(R"({"t":"ping","d":{"t":)") + t + "}}");
        ASSERT_TRUE(std::holds_alternative<ClientFrame>(r)) << t;
        const auto& ping = std::get<Ping>(std::get<ClientFrame>(r));
        EXPECT_DOUBLE_EQ(ping.t.to_number<double>(), std::stod(t)) << t;
    }
}

TEST(GatewayFrames, TrimAndLengthFollowThePageRules) {
    struct Case {
        std::string in, trimmed;
        std::size_t units;
    };
    for (const auto& c : std::vector<Case>{
             {"", "", 0},
             {"   ", "", 0},
             {"\xEF\xBB\xBF" "a" "\xE2\x80\xA8", "a", 1},          // BOM and line separator
             {" \xC3\xA9t\xC3\xA9 ", "\xC3\xA9t\xC3\xA9", 3},      // é t é
             {"\xF0\x9F\x8E\xAE", "\xF0\x9F\x8E\xAE", 2},          // one astral code point
             {"a\xE2\x80\x8B", "a\xE2\x80\x8B", 2},                // zero-width space is not trimmed
         }) {
        EXPECT_EQ(trimText(c.in), c.trimmed) << c.in;
        EXPECT_EQ(utf16Length(trimText(c.in)), c.units) << c.in;
    }
}

}  // namespace
}  // namespace velicor::gateway
