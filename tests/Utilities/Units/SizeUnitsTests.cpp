/*
 * Checks the list of size units that a formatter divides by, from bytes up to exabytes in steps of
 * 1024. The tests look at the fields of each unit, at the choice of unit on both sides of each
 * boundary, and at whether a caller can alter the list that later callers get.
 */
#include "Utilities/Units/SizeUnits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using Tovra::Utilities::generateTwoPowerOfXSizes;
using Tovra::Utilities::SizeUnit;

namespace {

// The unit a formatter shows a value in: the largest that still fits it.
std::size_t unitFor(const std::vector<SizeUnit>& units, std::uint64_t value)
{
    // No divisor fits the value 0, as the smallest is 1, so this start value makes zero show in
    // bytes.
    std::size_t chosen = 0;
    for (std::size_t i = 0; i < units.size(); ++i) {
        // The last match wins, which gives the largest unit only while the divisors ascend. For
        // 1536 the divisors 1 and 1024 fit and 1048576 does not, so the result is index 1.
        if (units[i].divisor <= value)
            chosen = i;
    }
    return chosen;
}

TEST(SizeUnitsTest, PowersOf1024FromBytesToExabytes)
{
    const std::vector<SizeUnit> units = generateTwoPowerOfXSizes();
    const char* const texts[] = {"B", "KB", "MB", "GB", "TB", "PB", "EB"};
    // Must stop the test on a mismatch, because the loop indexes the seven texts by the position
    // in the list.
    ASSERT_EQ(units.size(), 7u);
    for (std::size_t i = 0; i < units.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        EXPECT_EQ(units[i].divisor, std::uint64_t{1} << (10 * i));
        EXPECT_EQ(units[i].text, texts[i]);
        EXPECT_EQ(units[i].proportionalFraction, i != 0) << "only bytes have no fraction";
        EXPECT_FALSE(units[i].subUnitFraction);
        EXPECT_EQ(units[i].separator, '.');
        EXPECT_EQ(units[i].fill, '0');
    }
    EXPECT_EQ(units.back().divisor, 1152921504606846976ull);
}

TEST(SizeUnitsTest, EveryBoundaryPicksTheNextUnit)
{
    const std::vector<SizeUnit> units = generateTwoPowerOfXSizes();
    EXPECT_EQ(unitFor(units, 0), 0u);
    for (std::size_t i = 1; i < units.size(); ++i) {
        const std::uint64_t boundary = std::uint64_t{1} << (10 * i);
        SCOPED_TRACE(units[i].text);
        EXPECT_EQ(unitFor(units, boundary - 1), i - 1);
        EXPECT_EQ(unitFor(units, boundary), i);
        // Just below the boundary the quotient is 1023 of the smaller unit.
        EXPECT_EQ((boundary - 1) / units[i - 1].divisor, 1023u);
    }
    const std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(unitFor(units, largest), 6u);
    // The largest 64-bit value is 2^64 - 1 and the last divisor is 2^60, so the quotient is 15 and
    // no larger unit is needed.
    EXPECT_EQ(largest / units.back().divisor, 15u);
}

TEST(SizeUnitsTest, EachCallGivesAFreshList)
{
    std::vector<SizeUnit> first = generateTwoPowerOfXSizes();
    // If the function handed out shared data, the changed text or the removed entry would show up
    // in the second list.
    first[1].text = "changed";
    first.pop_back();
    const std::vector<SizeUnit> second = generateTwoPowerOfXSizes();
    ASSERT_EQ(second.size(), 7u);
    EXPECT_EQ(second[1].text, "KB");
}

} // namespace
