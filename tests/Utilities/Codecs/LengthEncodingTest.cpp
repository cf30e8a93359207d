#include "Utilities/Codecs/LengthEncoding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

using Tovra::Utilities::ContiguousLengthEncoding;
using Tovra::Utilities::RunLengthEncoding;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes encodeRun(std::int64_t offset, std::uint64_t length, bool sparse)
{
    RunLengthEncoding run(offset, length);
    run.setSparse(sparse);
    Bytes out(32, 0xCC);
    std::uint8_t* cursor = out.data();
    if (!run.encode(cursor, static_cast<std::uint16_t>(out.size())))
        return {};
    out.resize(static_cast<std::size_t>(cursor - out.data()));
    return out;
}

} // namespace

TEST(RunLengthEncodingTest, DecodesPairs)
{
    struct Case {
        Bytes bytes;
        std::uint16_t available;
        std::uint64_t length;
        std::int64_t offset;
        bool sparse;
        std::size_t consumed;
    };
    const Case cases[] = {
        {{0x21, 0x18, 0x34, 0x56, 0x00}, 5, 0x18, 0x5634, false, 4},
        {{0x11, 0x30, 0xE0}, 3, 0x30, -32, false, 3},
        {{0x01, 0x40}, 2, 0x40, 0, true, 2},
        {{0x31, 0x01, 0x00, 0x00, 0x80}, 5, 1, -0x800000, false, 5},
        {{0x21, 0x01, 0xFF, 0x7F}, 4, 1, 0x7FFF, false, 4},
        {{0x12, 0xFF, 0x00, 0x00}, 4, 0xFF, 0, false, 4},
        {{0x81, 0x02, 1, 2, 3, 4, 5, 6, 7, 0x80}, 10, 2, std::numeric_limits<std::int64_t>::min() + 0x07060504030201,
         false, 10},
        {{0x18, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x05}, 10, 0x7FFFFFFFFFFFFFFFull, 5, false, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        RunLengthEncoding run;
        const std::uint8_t* cursor = c.bytes.data();
        ASSERT_TRUE(run.decode(cursor, c.available));
        EXPECT_EQ(run.getLength(), c.length);
        EXPECT_EQ(run.isSparse(), c.sparse);
        if (!c.sparse) {
            EXPECT_EQ(run.getOffset(), c.offset);
        }
        EXPECT_EQ(static_cast<std::size_t>(cursor - c.bytes.data()), c.consumed);
    }
}

TEST(RunLengthEncodingTest, RefusesDamagedPairs)
{
    struct Case {
        Bytes bytes;
        std::uint16_t available;
    };
    const Case cases[] = {
        {{0x21, 0x18, 0x34}, 3},          // offset runs past the array
        {{0x21, 0x18, 0x34, 0x56}, 3},    // ...as the caller counts it
        {{0x04, 0x01, 0x02}, 3},          // length runs past the array
        {{0x11}, 1},
        {{0x11, 0x30, 0xE0}, 0},          // nothing available
        {{0x91, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 11}, // nibble above 8
        {{0x19, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1}, 11},
        {{0x00}, 1},                      // the end marker is no run
        {{0x10, 0x05}, 2},                // no length bytes: length zero
        {{0x11, 0x00, 0x05}, 3},          // length zero
        {{0x21, 0x00, 0x00, 0x00}, 4},
        {{0x11, 0x80, 0x05}, 3},          // negative length
        {{0x12, 0x00, 0xFF, 0x05}, 4},
        {{0x08, 0, 0, 0, 0, 0, 0, 0, 0x80}, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        RunLengthEncoding run(7, 9);
        const std::uint8_t* cursor = c.bytes.data();
        EXPECT_FALSE(run.decode(cursor, c.available));
        EXPECT_EQ(cursor, c.bytes.data());
    }
}

TEST(RunLengthEncodingTest, EncodesMinimalPairs)
{
    struct Case {
        std::int64_t offset;
        std::uint64_t length;
        bool sparse;
        Bytes expected;
    };
    const Case cases[] = {
        {-1, 0x18, false, {0x11, 0x18, 0xFF}},
        {0x80, 0x80, false, {0x22, 0x80, 0x00, 0x80, 0x00}},
        {0, 0x100, true, {0x02, 0x00, 0x01}},
        {0, 1, false, {0x11, 0x01, 0x00}},
        {0x7F, 1, false, {0x11, 0x01, 0x7F}},
        {0x7FFF, 1, false, {0x21, 0x01, 0xFF, 0x7F}},
        {0x8000, 1, false, {0x31, 0x01, 0x00, 0x80, 0x00}},
        {-128, 1, false, {0x11, 0x01, 0x80}},
        {-129, 1, false, {0x21, 0x01, 0x7F, 0xFF}},
        {-32768, 1, false, {0x21, 0x01, 0x00, 0x80}},
        {-32769, 1, false, {0x31, 0x01, 0xFF, 0x7F, 0xFF}},
        {0x5634, 0x18, false, {0x21, 0x18, 0x34, 0x56}},
        {std::numeric_limits<std::int64_t>::min(), 1, false, {0x81, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        EXPECT_EQ(encodeRun(c.offset, c.length, c.sparse), c.expected);
        RunLengthEncoding run(c.offset, c.length);
        run.setSparse(c.sparse);
        EXPECT_EQ(run.getEncodedLength(), c.expected.size());
    }

    RunLengthEncoding one(0x1234, 1);
    EXPECT_EQ(one.getEncodedLength(), 4u);
    one.setSparse(true);
    EXPECT_EQ(one.getEncodedLength(), 2u);
}

TEST(RunLengthEncodingTest, EncodeRefusesWhatCannotBeWritten)
{
    Bytes out(16, 0xCC);
    const Bytes untouched = out;

    RunLengthEncoding run(0x5634, 0x18); // needs 4 bytes
    std::uint8_t* cursor = out.data();
    EXPECT_FALSE(run.encode(cursor, 3));
    EXPECT_FALSE(run.encode(cursor, 0));
    EXPECT_TRUE(run.encode(cursor, 4));
    EXPECT_EQ(cursor, out.data() + 4);

    cursor = out.data() + 8;
    for (std::uint64_t length : {std::uint64_t(0), std::uint64_t(1) << 63, ~std::uint64_t(0)}) {
        RunLengthEncoding bad(1, length);
        EXPECT_FALSE(bad.encode(cursor, 16 - 8));
        EXPECT_EQ(cursor, out.data() + 8);
    }
    EXPECT_TRUE(std::equal(out.begin() + 4, out.end(), untouched.begin() + 4));
}

// A run list written pair by pair reads back the same, zero byte and all.
TEST(RunLengthEncodingTest, RunListRoundTrip)
{
    std::mt19937_64 random(77);
    for (int list = 0; list < 200; ++list) {
        struct Run {
            std::int64_t offset;
            std::uint64_t length;
            bool sparse;
        };
        std::vector<Run> runs;
        Bytes bytes(512, 0);
        std::uint8_t* cursor = bytes.data();
        const int count = 1 + static_cast<int>(random() % 12);
        for (int i = 0; i < count; ++i) {
            const unsigned lengthBits = 1 + random() % 62;
            const unsigned offsetBits = random() % 63;
            Run run{static_cast<std::int64_t>(random() >> (64 - offsetBits - 1)) >> 1,
                    1 + (random() >> (64 - lengthBits)), random() % 4 == 0};
            if (random() & 1)
                run.offset = -run.offset;
            RunLengthEncoding encoder(run.offset, run.length);
            encoder.setSparse(run.sparse);
            const std::uint8_t* before = cursor;
            const std::size_t left = static_cast<std::size_t>(bytes.data() + bytes.size() - cursor);
            ASSERT_TRUE(encoder.encode(cursor, static_cast<std::uint16_t>(left)));
            ASSERT_EQ(static_cast<std::uint32_t>(cursor - before), encoder.getEncodedLength());
            runs.push_back(run);
        }
        *cursor++ = 0; // end of the run list
        const std::uint8_t* const end = cursor;

        const std::uint8_t* reader = bytes.data();
        for (const Run& expected : runs) {
            RunLengthEncoding decoder;
            ASSERT_NE(*reader, 0);
            ASSERT_TRUE(decoder.decode(reader, static_cast<std::uint16_t>(end - reader)));
            EXPECT_EQ(decoder.getLength(), expected.length);
            EXPECT_EQ(decoder.isSparse(), expected.sparse);
            if (!expected.sparse) {
                EXPECT_EQ(decoder.getOffset(), expected.offset);
            }
        }
        EXPECT_EQ(*reader, 0);
        EXPECT_EQ(reader + 1, end);
    }
}

TEST(ContiguousLengthEncodingTest, EncodesAndDecodesUnsignedPairs)
{
    struct Case {
        std::uint64_t first;
        std::uint64_t second;
        bool secondAbsent;
        Bytes bytes;
    };
    const Case cases[] = {
        {0x18, 0x5634, false, {0x12, 0x18, 0x34, 0x56}},
        {0x80, 0xE0, false, {0x22, 0x80, 0x00, 0xE0, 0x00}}, // unsigned: no sign extension
        {0x100, 0, true, {0x20, 0x00, 0x01}},
        {0, 0, false, {0x11, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        ContiguousLengthEncoding pair(c.first, c.second);
        pair.setSecondAbsent(c.secondAbsent);
        EXPECT_EQ(pair.getEncodedLength(), c.bytes.size());
        Bytes out(16, 0);
        std::uint8_t* cursor = out.data();
        ASSERT_TRUE(pair.encode(cursor, 16));
        out.resize(static_cast<std::size_t>(cursor - out.data()));
        EXPECT_EQ(out, c.bytes);

        ContiguousLengthEncoding decoded;
        const std::uint8_t* reader = c.bytes.data();
        ASSERT_TRUE(decoded.decode(reader, static_cast<std::uint16_t>(c.bytes.size())));
        EXPECT_EQ(decoded.getFirst(), c.first);
        EXPECT_EQ(decoded.isSecondAbsent(), c.secondAbsent);
        if (!c.secondAbsent) {
            EXPECT_EQ(decoded.getSecond(), c.second);
        }
        EXPECT_EQ(reader, c.bytes.data() + c.bytes.size());
    }

    const Bytes zero = {0x00};
    const std::uint8_t* reader = zero.data();
    ContiguousLengthEncoding decoded(5, 6);
    EXPECT_TRUE(decoded.decode(reader, 1));
    EXPECT_EQ(decoded.getFirst(), 0u);
    EXPECT_TRUE(decoded.isSecondAbsent());

    const Bytes cut = {0x12, 0x18, 0x34};
    reader = cut.data();
    EXPECT_FALSE(decoded.decode(reader, 3));
    EXPECT_EQ(reader, cut.data());

    ContiguousLengthEncoding huge(std::uint64_t(1) << 63, 1);
    Bytes out(16, 0);
    std::uint8_t* cursor = out.data();
    EXPECT_FALSE(huge.encode(cursor, 16));
    EXPECT_EQ(cursor, out.data());
}
