#include "gateway/wire_frame.h"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velicor::gateway {
namespace {

struct HeaderCase {
    const char* name;
    std::uint64_t length;
    std::vector<std::uint8_t> header;
};

class HeaderTest : public ::testing::TestWithParam<HeaderCase> {};

// Each length form at both of its edges: the client's parser reads the length
// from these bytes, so one wrong byte loses every frame after it.
TEST_P(HeaderTest, EncodesTheLengthInTheSmallestForm) {
    const auto& c = GetParam();
    std::array<std::uint8_t, kMaxFrameHeader> out{};
    const std::size_t n = encodeTextHeader(c.length, out);
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n)), c.header);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, HeaderTest,
    ::testing::Values(HeaderCase{"Empty", 0, {0x81, 0x00}},
                      HeaderCase{"LargestOneByte", 125, {0x81, 125}},
                      HeaderCase{"SmallestTwoByte", 126, {0x81, 126, 0x00, 126}},
                      HeaderCase{"LargestTwoByte", 65535, {0x81, 126, 0xFF, 0xFF}},
                      HeaderCase{"SmallestEightByte", 65536, {0x81, 127, 0, 0, 0, 0, 0, 0x01, 0x00, 0x00}},
                      HeaderCase{"BeyondFourGigabytes", 0x1'0000'0002ULL, {0x81, 127, 0, 0, 0, 0x01, 0, 0, 0, 0x02}}),
    [](const ::testing::TestParamInfo<HeaderCase>& p) { return p.param.name; });

TEST(WireFrameTest, KeepsHeaderAndTextTogetherAndReadsAsJson) {
    for (std::size_t size : {0u, 125u, 126u, 65535u, 65536u}) {
        std::string text = size < 2 ? std::string(size, ' ') : "\"" + std::string(size - 2, 'x') + "\"";
        WireFrame frame(text);
        EXPECT_EQ(frame.text(), text) << size;
        EXPECT_EQ(frame.size(), size);
        EXPECT_EQ(frame.wire().size(), frame.headerSize() + size);
        EXPECT_EQ(frame.wire().substr(frame.headerSize()), text);
        if (size >= 2) {
            EXPECT_EQ(boost::json::parse(frame).as_string().size(), size - 2);
        }
    }
}

}  // namespace
}  // namespace velicor::gateway
