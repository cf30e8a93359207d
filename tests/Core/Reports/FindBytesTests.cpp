#include "Core/Reports/FindBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using Tovra::Core::FindBytes;

namespace {

const auto* bytes(const std::string& text)
{
    return reinterpret_cast<const std::uint8_t*>(text.data());
}

struct SearchCase {
    const char* name;
    std::string buffer;
    int start;
    int end;
    std::string pattern;
    int expected;
};

void PrintTo(const SearchCase& c, std::ostream* out)
{
    *out << c.name;
}

class FindBytesCases : public testing::TestWithParam<SearchCase> {};

TEST_P(FindBytesCases, GivesTheOffsetOfTheFirstOccurrence)
{
    const SearchCase& c = GetParam();
    EXPECT_EQ(FindBytes(c.start, bytes(c.buffer), c.end, bytes(c.pattern), static_cast<int>(c.pattern.size())),
              c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FindBytesCases,
    testing::Values(SearchCase{"AtStart", "NTLDR...", 0, 8, "NTLDR", 0},
                    SearchCase{"Middle", "xxCMLDRxx", 0, 9, "CMLDR", 2},
                    SearchCase{"FirstOfSeveral", "abXYabXYab", 0, 10, "XY", 2},
                    SearchCase{"StartSkipsEarlierOnes", "abXYabXYab", 3, 10, "XY", 6},
                    SearchCase{"StartOnTheMatch", "abXYab", 2, 6, "XY", 2},
                    SearchCase{"Overlapping", "aaaaa", 1, 5, "aaa", 1},
                    SearchCase{"FirstByteAloneIsNoMatch", "NTLxNTLDRx", 0, 10, "NTLDR", 4},
                    SearchCase{"OneBeforeTheEndIsFound", "....ab.", 0, 7, "ab", 4},
                    // An occurrence that ends exactly at end is not found.
                    SearchCase{"EndingAtEndIsNotFound", ".....ab", 0, 7, "ab", -1},
                    SearchCase{"EndCutsTheBuffer", "abcdXYef", 0, 5, "XY", -1},
                    SearchCase{"Absent", "abcdef", 0, 6, "zz", -1},
                    SearchCase{"PatternLongerThanRange", "ab", 0, 2, "abc", -1},
                    SearchCase{"EmptyPatternAtStart", "abc", 1, 3, "", 1},
                    SearchCase{"EmptyPatternEmptyRange", "abc", 3, 3, "", -1},
                    SearchCase{"NegativeStart", "abcabc", -1, 6, "abc", -1}),
    [](const testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.name); });

TEST(FindBytes, BootSectorRangeEndsSixBytesBeforeTheEnd)
{
    const std::string loader = "NTLDR";
    for (const auto& [offset, expected] : {std::pair{0, 0}, std::pair{300, 300}, std::pair{506, 506},
                                            std::pair{507, -1}}) {
        std::vector<std::uint8_t> sector(512, 0);
        std::memcpy(sector.data() + offset, loader.data(), loader.size());
        EXPECT_EQ(FindBytes(0, sector.data(), 512, bytes(loader), 5), expected) << "offset " << offset;
    }
}

TEST(FindBytes, EmptyRangeReadsNothing)
{
    const std::string pattern = "ab";
    // A null buffer: any read would crash.
    EXPECT_EQ(FindBytes(10, nullptr, 12, bytes(pattern), 2), -1);
    EXPECT_EQ(FindBytes(10, nullptr, 11, bytes(pattern), 2), -1);
    EXPECT_EQ(FindBytes(0, nullptr, 0, nullptr, 0), -1);
}

} // namespace
