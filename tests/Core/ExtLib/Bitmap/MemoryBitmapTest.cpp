#include "Core/ExtLib/Bitmap/MemoryBitmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

using Tovra::ExtLib::MemoryBitmap;

namespace {

constexpr std::uint64_t kNone = MemoryBitmap::kNotFound;

std::vector<bool> snapshot(const MemoryBitmap& bitmap, std::uint64_t bits)
{
    std::vector<bool> out(bits);
    for (std::uint64_t i = 0; i < bits; ++i)
        out[i] = (bitmap.getBits()[i / 32] >> (i % 32)) & 1u;
    return out;
}

} // namespace

TEST(MemoryBitmapTest, OwnedArrayPadsTailUnlessAskedNotTo)
{
    MemoryBitmap padded(33, false);
    EXPECT_TRUE(padded.isOwned());
    EXPECT_EQ(padded.getBits()[0], 0u);
    EXPECT_EQ(padded.getBits()[1], 0xFFFFFFFEu);
    EXPECT_EQ(padded.findNextClear(32), 32u);
    EXPECT_EQ(padded.findNextClear(33), kNone);
    EXPECT_EQ(padded.countSetBits(), 0u);
    std::uint64_t start = 0;
    EXPECT_EQ(padded.findClearRun(0, start, MemoryBitmap::kNoLimit), 33u);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(padded.findNextSet(0), kNone);

    MemoryBitmap clear(33, true);
    EXPECT_EQ(clear.getBits()[1], 0u);

    MemoryBitmap whole(64, false);
    EXPECT_EQ(whole.getBits()[1], 0u);

    MemoryBitmap empty(0, false);
    EXPECT_EQ(empty.findClearRun(0, start, MemoryBitmap::kNoLimit), 0u);
    EXPECT_EQ(start, kNone);
    EXPECT_EQ(empty.findNextSet(0), kNone);
    EXPECT_EQ(empty.countSetBits(), 0u);
}

TEST(MemoryBitmapTest, CallersBufferIsUsedInPlace)
{
    std::uint32_t words[2] = {0x0000000Fu, 0xFFFFFFFFu};
    {
        MemoryBitmap bitmap(words, 40);
        EXPECT_FALSE(bitmap.isOwned());
        EXPECT_EQ(bitmap.countSetBits(), 4u + 8u); // stops at bit 40
        bitmap.clearBitRange(2, 33);
        EXPECT_EQ(bitmap.findNextSet(0), 0u);
        EXPECT_EQ(bitmap.findNextSet(2), 35u);
    }
    EXPECT_EQ(words[0], 0x00000003u); // the bitmap left the buffer alone at destruction
    EXPECT_EQ(words[1], 0xFFFFFFF8u);
}

TEST(MemoryBitmapTest, FillChangesExactlyTheRange)
{
    struct Case {
        std::uint64_t first;
        std::uint64_t count;
    };
    const Case cases[] = {
        {5, 100}, {0, 0}, {31, 1}, {31, 2}, {0, 32}, {32, 32}, {1, 31}, {0, 160},
        {7, 0}, {63, 65}, {159, 1}, {30, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "first " << c.first << " count " << c.count);
        MemoryBitmap bitmap(160, true);
        bitmap.setBitRange(c.first, c.count);
        for (std::uint64_t i = 0; i < 160; ++i) {
            const bool inside = i >= c.first && i < c.first + c.count;
            ASSERT_EQ(bitmap.testBitRangeSet(i, 1), inside) << "bit " << i;
        }
        EXPECT_EQ(bitmap.countSetBits(), c.count);

        MemoryBitmap ones(160, true);
        ones.setBitRange(0, 160);
        ones.clearBitRange(c.first, c.count);
        EXPECT_EQ(ones.countSetBits(), 160 - c.count);
        EXPECT_TRUE(ones.testBitRangeClear(c.first, c.count));
        if (c.first > 0) {
            EXPECT_TRUE(ones.testBitRangeSet(c.first - 1, 1));
        }
        if (c.first + c.count < 160) {
            EXPECT_TRUE(ones.testBitRangeSet(c.first + c.count, 1));
        }
    }
}

TEST(MemoryBitmapTest, RangeTestsAndTestAndModify)
{
    MemoryBitmap bitmap(128, true);
    EXPECT_TRUE(bitmap.testBitRangeSet(10, 0));
    EXPECT_TRUE(bitmap.testBitRangeClear(10, 0));
    EXPECT_TRUE(bitmap.testBitRangeClear(0, 128));

    EXPECT_FALSE(bitmap.testAndSetBitRange(20, 50)); // was clear
    EXPECT_TRUE(bitmap.testBitRangeSet(20, 50));
    EXPECT_FALSE(bitmap.testBitRangeSet(19, 51));
    EXPECT_FALSE(bitmap.testBitRangeSet(20, 51));
    EXPECT_FALSE(bitmap.testBitRangeClear(0, 21));
    EXPECT_TRUE(bitmap.testBitRangeClear(0, 20));
    EXPECT_TRUE(bitmap.testBitRangeClear(70, 58));

    bitmap.clearBitRange(0, 128);
    bitmap.setBitRange(100, 1);
    EXPECT_TRUE(bitmap.testAndSetBitRange(64, 64)); // one bit was set
    EXPECT_TRUE(bitmap.testBitRangeSet(64, 64));

    EXPECT_TRUE(bitmap.testAndClearBitRange(64, 64)); // fully set
    EXPECT_TRUE(bitmap.testBitRangeClear(0, 128));
    bitmap.setBitRange(30, 10);
    EXPECT_FALSE(bitmap.testAndClearBitRange(29, 11)); // bit 29 was clear
    EXPECT_TRUE(bitmap.testBitRangeClear(0, 128));
}

TEST(MemoryBitmapTest, RunSearches)
{
    // Clear runs: 4 bits at 10..13, then 20 bits at 40..59, the rest set.
    MemoryBitmap bitmap(100, false);
    bitmap.setBitRange(0, 100);
    bitmap.clearBitRange(10, 4);
    bitmap.clearBitRange(40, 20);

    std::uint64_t s = 0;
    EXPECT_EQ(bitmap.findClearRun(0, s, 8), 0u); // first run too short, later run ignored
    EXPECT_EQ(s, kNone);
    EXPECT_EQ(bitmap.findClearRun(0, s, 4), 4u);
    EXPECT_EQ(s, 10u);
    EXPECT_EQ(bitmap.findClearRun(0, s, 3), 3u); // cut to the asked length
    EXPECT_EQ(s, 10u);
    EXPECT_EQ(bitmap.findClearRun(0, s, MemoryBitmap::kNoLimit), 4u);
    EXPECT_EQ(s, 10u);
    EXPECT_EQ(bitmap.findClearRun(12, s, MemoryBitmap::kNoLimit), 2u);
    EXPECT_EQ(s, 12u);
    EXPECT_EQ(bitmap.findClearRun(14, s, 20), 20u);
    EXPECT_EQ(s, 40u);
    EXPECT_EQ(bitmap.findClearRun(14, s, 21), 0u);
    EXPECT_EQ(bitmap.findClearRun(14, s, MemoryBitmap::kNoLimit - 1), 0u); // huge limit, no overflow
    EXPECT_EQ(s, kNone);
    EXPECT_EQ(bitmap.findClearRun(60, s, MemoryBitmap::kNoLimit), 0u);
    EXPECT_EQ(s, kNone);
    EXPECT_EQ(bitmap.findClearRun(100, s, MemoryBitmap::kNoLimit), 0u);
    EXPECT_EQ(bitmap.findClearRun(0, s, 0), 0u);
    EXPECT_EQ(s, kNone);

    EXPECT_EQ(bitmap.findSetRun(0, s, MemoryBitmap::kNoLimit), 10u);
    EXPECT_EQ(s, 0u);
    EXPECT_EQ(bitmap.findSetRun(10, s, MemoryBitmap::kNoLimit), 26u);
    EXPECT_EQ(s, 14u);
    EXPECT_EQ(bitmap.findSetRun(60, s, MemoryBitmap::kNoLimit), 40u); // ends at the bit count
    EXPECT_EQ(s, 60u);
    EXPECT_EQ(bitmap.findSetRun(99, s, MemoryBitmap::kNoLimit), 1u); // the last bit
    EXPECT_EQ(s, 99u);

    EXPECT_EQ(bitmap.findNextClear(0), 10u);
    EXPECT_EQ(bitmap.findNextClear(13), 13u);
    EXPECT_EQ(bitmap.findNextClear(14), 40u);
    EXPECT_EQ(bitmap.findNextClear(60), kNone);
    EXPECT_EQ(bitmap.findNextSet(10), 14u);
    EXPECT_EQ(bitmap.findNextSet(99), 99u);
    EXPECT_EQ(bitmap.findNextSet(100), kNone);
    EXPECT_EQ(bitmap.countSetBits(), 76u);

    MemoryBitmap ones(70, true);
    ones.setBitRange(0, 70);
    EXPECT_EQ(ones.findClearRun(0, s, MemoryBitmap::kNoLimit), 0u);
    EXPECT_EQ(s, kNone);
    MemoryBitmap zeros(70, true);
    EXPECT_EQ(zeros.findClearRun(0, s, MemoryBitmap::kNoLimit), 70u);
    EXPECT_EQ(s, 0u);
    EXPECT_EQ(zeros.findClearRun(0, s, 70), 70u);
    EXPECT_EQ(zeros.findClearRun(1, s, 70), 0u);
}

// Random operations against a plain bool array, over ranges that cross word
// boundaries and end at the last bit.
TEST(MemoryBitmapTest, AgreesWithBoolArrayModel)
{
    std::mt19937_64 random(12345);
    for (std::uint64_t bits : {1u, 31u, 32u, 33u, 95u, 257u}) {
        SCOPED_TRACE(testing::Message() << bits << " bits");
        MemoryBitmap bitmap(bits, false);
        std::vector<bool> model(bits, false);
        for (int step = 0; step < 400; ++step) {
            const std::uint64_t first = random() % bits;
            const std::uint64_t count = random() % (bits - first + 1);
            const bool expectAllSet = [&] {
                for (std::uint64_t i = first; i < first + count; ++i)
                    if (!model[i])
                        return false;
                return true;
            }();
            const bool expectAllClear = [&] {
                for (std::uint64_t i = first; i < first + count; ++i)
                    if (model[i])
                        return false;
                return true;
            }();
            ASSERT_EQ(bitmap.testBitRangeSet(first, count), expectAllSet);
            ASSERT_EQ(bitmap.testBitRangeClear(first, count), expectAllClear);
            const bool value = (random() & 1) != 0;
            if (value)
                ASSERT_EQ(bitmap.testAndSetBitRange(first, count), !expectAllClear);
            else
                ASSERT_EQ(bitmap.testAndClearBitRange(first, count), expectAllSet);
            for (std::uint64_t i = first; i < first + count; ++i)
                model[i] = value;
            ASSERT_EQ(snapshot(bitmap, bits), model);

            std::uint64_t expectedCount = 0;
            for (bool b : model)
                expectedCount += b;
            ASSERT_EQ(bitmap.countSetBits(), expectedCount);

            const std::uint64_t from = random() % bits;
            std::uint64_t nextSet = kNone, nextClear = kNone;
            for (std::uint64_t i = from; i < bits; ++i) {
                if (model[i] && nextSet == kNone)
                    nextSet = i;
                if (!model[i] && nextClear == kNone)
                    nextClear = i;
            }
            ASSERT_EQ(bitmap.findNextSet(from), nextSet);
            ASSERT_EQ(bitmap.findNextClear(from), nextClear);

            std::uint64_t runStart = 0;
            const std::uint64_t runLength = bitmap.findSetRun(from, runStart, MemoryBitmap::kNoLimit);
            if (nextSet == kNone) {
                ASSERT_EQ(runLength, 0u);
                ASSERT_EQ(runStart, kNone);
            } else {
                std::uint64_t end = nextSet;
                while (end < bits && model[end])
                    ++end;
                ASSERT_EQ(runStart, nextSet);
                ASSERT_EQ(runLength, end - nextSet);
            }
        }
        // The tail bits of the owned array stay set throughout.
        if (bits % 32 != 0) {
            EXPECT_EQ(bitmap.getBits()[bits / 32] >> (bits % 32), 0xFFFFFFFFu >> (bits % 32));
        }
    }
}
