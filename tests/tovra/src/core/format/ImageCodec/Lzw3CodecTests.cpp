#include "tovra/src/core/format/ImageCodec/Lzw3Codec.h"

#include "CodecFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace Tovra {
namespace {

using Testing::mixedData;
using Testing::randomData;

struct Codec {
    std::vector<std::uint8_t> work = std::vector<std::uint8_t>(LZW3_WORK_SIZE);

    std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& in)
    {
        std::vector<std::uint8_t> out(in.size() + 64);
        std::uint32_t length = 0;
        EXPECT_EQ(lzw3Codec(kLzw3CommandCompress, work.data(), in.data(), static_cast<std::uint16_t>(in.size()),
                            out.data(), length),
                  1);
        out.resize(length);
        return out;
    }
    // The result code; out holds what was written.
    int decompress(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out, std::uint32_t room = 33000)
    {
        out.assign(room, 0);
        std::uint32_t length = room;
        const int result = lzw3Codec(kLzw3CommandDecompress, work.data(), in.data(),
                                     static_cast<std::uint16_t>(in.size()), out.data(), length);
        out.resize(length);
        return result;
    }
};

unsigned hashOf(const std::uint8_t* x)
{
    return ((((x[0] << 8) ^ (x[1] << 4) ^ x[2]) * 40543u) >> 4) & 0xFFFu;
}

TEST(Lzw3Codec, CommandsAndTheCopyForm)
{
    std::uint32_t length = 0;
    EXPECT_EQ(lzw3Codec(0, nullptr, nullptr, 0, nullptr, length), 1);
    EXPECT_EQ(length, 32784u);
    EXPECT_EQ(lzw3Codec(3, nullptr, nullptr, 0, nullptr, length), 0);

    Codec codec;
    // Under 6 bytes the first check already finds the output past the source.
    for (std::size_t n : {0u, 1u, 5u}) {
        const std::vector<std::uint8_t> in(n, 'q');
        std::vector<std::uint8_t> expected = {1, 0, 0, 0};
        expected.insert(expected.end(), in.begin(), in.end());
        EXPECT_EQ(codec.compress(in), expected) << n;
    }
    const std::vector<std::uint8_t> noise = randomData(33000, 3);
    const std::vector<std::uint8_t> stored = codec.compress(noise);
    ASSERT_EQ(stored.size(), 33004u);
    EXPECT_EQ(stored[0], 1);
    EXPECT_EQ(std::memcmp(stored.data() + 4, noise.data(), noise.size()), 0);
}

// Blocks built by hand from the format's tables.
TEST(Lzw3Codec, GoldenBlocksDecode)
{
    Codec codec;
    std::vector<std::uint8_t> out;
    // One group: a literal, a copy of 18 bytes from the start text (index 5),
    // the bits of the 14 missing items set.
    const std::vector<std::uint8_t> block = {0, 0, 0, 0, 0xFE, 0xFF, 'Z', 0x0F, 0x05};
    ASSERT_EQ(codec.decompress(block, out), 1);
    EXPECT_EQ(std::string(out.begin(), out.end()), "Z123456789012345678");

    // A block of 18 bytes or more that starts with "123": its first three
    // bytes are a copy from the start text; then three literals and copies.
    const std::string text = "123" + std::string(60, 'x');
    const std::vector<std::uint8_t> in(text.begin(), text.end());
    const std::vector<std::uint8_t> packed = codec.compress(in);
    ASSERT_GE(packed.size(), 12u);
    EXPECT_LT(packed.size(), in.size());
    EXPECT_EQ(packed[0], 0);
    EXPECT_EQ(packed[4] & 0x1F, 0x11); // items 1 and 5 are copies
    const unsigned index = hashOf(in.data());
    EXPECT_EQ(packed[6], ((index >> 4) & 0xF0) | 0); // length 3
    EXPECT_EQ(packed[7], index & 0xFF);
    EXPECT_EQ(std::string(packed.begin() + 8, packed.begin() + 11), "xxx");
    EXPECT_EQ(packed[11] & 0x0F, 15); // 18 bytes from the first "xxx"
    ASSERT_EQ(codec.decompress(packed, out), 1);
    EXPECT_EQ(out, in);
}

TEST(Lzw3Codec, RoundTripsEveryKindOfBlock)
{
    Codec codec;
    std::vector<std::vector<std::uint8_t>> blocks = {
        std::vector<std::uint8_t>(33000, 'a'),         // overlapping copies
        std::vector<std::uint8_t>(33000, 0),
        mixedData(33000, 1),
        mixedData(4097, 2),
        mixedData(17, 3),
        mixedData(18, 4),
        mixedData(19, 5),
        mixedData(300, 6),
    };
    // The last 17 bytes repeat earlier data and still are literals.
    std::vector<std::uint8_t> tail = mixedData(1000, 7);
    tail.insert(tail.end(), tail.begin(), tail.begin() + 17);
    blocks.push_back(tail);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const std::vector<std::uint8_t> packed = codec.compress(blocks[i]);
        EXPECT_LE(packed.size(), blocks[i].size() + 4 + 34) << i;
        std::vector<std::uint8_t> out;
        ASSERT_EQ(codec.decompress(packed, out), 1) << i;
        EXPECT_EQ(out, blocks[i]) << i;
    }
    const std::vector<std::uint8_t> run = codec.compress(blocks[0]);
    EXPECT_LT(run.size(), 33000u / 8);
    EXPECT_EQ(run[6], 'a');
    std::vector<std::uint8_t> same = codec.compress(blocks[2]);
    EXPECT_LT(same.size(), 33000u * 3 / 4);
    EXPECT_EQ(codec.compress(blocks[2]), same); // the table is reset per block
}

TEST(Lzw3Codec, DamagedBlocksFailWithinTheirBounds)
{
    Codec codec;
    const std::vector<std::uint8_t> good = codec.compress(mixedData(33000, 9));
    std::vector<std::uint8_t> out;
    const struct {
        const char* what;
        std::vector<std::uint8_t> block;
        std::uint32_t room;
    } cases[] = {
        {"under 4 bytes", {0, 0, 0}, 33000},
        {"flag 2", {2, 0, 0, 0, 'x'}, 33000},
        {"flag bytes 1-3", {0, 1, 0, 0}, 33000},
        {"half a control word", {0, 0, 0, 0, 0xFF}, 33000},
        {"half a copy item", {0, 0, 0, 0, 0xFF, 0xFF, 0x0F}, 33000},
        {"copy past the room", {0, 0, 0, 0, 0xFF, 0xFF, 0x0F, 0x05}, 17},
        {"literal past the room", {0, 0, 0, 0, 0x00, 0x00, 'a', 'b'}, 1},
        {"stored past the room", {1, 0, 0, 0, 'a', 'b'}, 1},
        {"whole block, small room", good, 32999},
    };
    for (const auto& c : cases)
        EXPECT_NE(codec.decompress(c.block, out, c.room), 1) << c.what;
    // Rooms about the last group's longest form: only the whole one does.
    for (const auto& block : {mixedData(33000, 10), std::vector<std::uint8_t>(33000, 'b')}) {
        const std::vector<std::uint8_t> packed = codec.compress(block);
        ASSERT_EQ(codec.decompress(packed, out, 33000), 1);
        EXPECT_EQ(out, block);
        for (std::uint32_t room = 33000 - 300; room < 33000; ++room)
            EXPECT_NE(codec.decompress(packed, out, room), 1) << room;
    }
    // Random damage: the decoder stays within its input and its room.
    std::mt19937 random(5);
    for (int i = 0; i < 200; ++i) {
        std::vector<std::uint8_t> damaged = good;
        damaged[4 + random() % (damaged.size() - 4)] ^= static_cast<std::uint8_t>(1 + random() % 255);
        codec.decompress(damaged, out);
        EXPECT_LE(out.size(), 33000u);
    }
}

} // namespace
} // namespace Tovra
