// Range headers against a file size: what is sent, what is refused, what is ignored.
#include "byte_range.h"

#include <gtest/gtest.h>

#include <cctype>

namespace pairpile::server {
namespace {

using Kind = RangeRequest::Kind;

struct RangeCase {
    const char* header;
    std::uint64_t size;
    Kind kind;
    std::uint64_t first;
    std::uint64_t length;
};

class ByteRangeTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(ByteRangeTest, ReadsHeader) {
    const auto& c = GetParam();
    const auto range = parseRange(c.header, c.size);
    EXPECT_EQ(range.kind, c.kind) << c.header;
    if (c.kind == Kind::part) {
        EXPECT_EQ(range.range.first, c.first) << c.header;
        EXPECT_EQ(range.range.length, c.length) << c.header;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ByteRangeTest,
    ::testing::Values(
        RangeCase{"", 100, Kind::whole, 0, 0},
        RangeCase{"bytes=0-9", 100, Kind::part, 0, 10},
        RangeCase{"bytes=90-", 100, Kind::part, 90, 10},
        RangeCase{"bytes=-5", 100, Kind::part, 95, 5},
        RangeCase{"bytes=-500", 100, Kind::part, 0, 100},          // suffix longer than the file: all of it
        RangeCase{"bytes=50-5000", 100, Kind::part, 50, 50},       // end past the file is cut to the file
        RangeCase{"bytes=99-99", 100, Kind::part, 99, 1},
        RangeCase{"Bytes= 10 - 19 ", 100, Kind::part, 10, 10},
        RangeCase{"bytes=0-18446744073709551616", 100, Kind::part, 0, 100},  // end beyond 64 bits
        RangeCase{"bytes=100-", 100, Kind::unsatisfiable, 0, 0},
        RangeCase{"bytes=100-200", 100, Kind::unsatisfiable, 0, 0},
        RangeCase{"bytes=-0", 100, Kind::unsatisfiable, 0, 0},
        RangeCase{"bytes=0-", 0, Kind::unsatisfiable, 0, 0},
        RangeCase{"bytes=99999999999999999999999-", 100, Kind::unsatisfiable, 0, 0},
        RangeCase{"bytes=9-3", 100, Kind::whole, 0, 0},            // backwards: not a valid range, ignored
        RangeCase{"bytes=0-1,5-6", 100, Kind::whole, 0, 0},        // several ranges: whole file
        RangeCase{"bytes=a-b", 100, Kind::whole, 0, 0},
        RangeCase{"bytes=-", 100, Kind::whole, 0, 0},
        RangeCase{"bytes=1", 100, Kind::whole, 0, 0},
        RangeCase{"items=0-9", 100, Kind::whole, 0, 0},
        RangeCase{"bytes=+1-5", 100, Kind::whole, 0, 0}),
    [](const ::testing::TestParamInfo<RangeCase>& info) {
        std::string name = std::to_string(info.index) + "_";
        for (const char c : std::string(info.param.header) + "_of_" + std::to_string(info.param.size))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

}  // namespace
}  // namespace pairpile::server
