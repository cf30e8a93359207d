#include "TovraImageFile/TovraImageFileCommon/Crc32.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace Tovra {
namespace {

TEST(Crc32, CheckValuesAndTheOwnEntryZero)
{
    const struct {
        std::string data;
        std::uint32_t crc;
    } cases[] = {
        {"abc", 0x2C17398Cu},
        {std::string(1, '\0'), 0x04C11DB7u},
        {std::string(2, '\0'), 0xD219C1DCu},
    };
    for (const auto& c : cases)
        EXPECT_EQ(crc32Update(0, c.data.data(), static_cast<std::int32_t>(c.data.size())), c.crc);
    EXPECT_EQ(crc32Update(0x12345678u, "x", 0), 0x12345678u);
    EXPECT_EQ(crc32TableEntry(0), 0x04C11DB7u);
    EXPECT_EQ(crc32TableEntry(1), 0x04C11DB7u);
    // Entries 1 to 255: the plain most-significant-bit-first table.
    for (unsigned i = 1; i < 256; ++i) {
        std::uint32_t r = i << 24;
        for (int bit = 0; bit < 8; ++bit)
            r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04C11DB7u : r << 1;
        EXPECT_EQ(crc32TableEntry(static_cast<std::uint8_t>(i)), r) << i;
    }
}

TEST(Crc32, PiecesContinueAndTheAccumulator)
{
    std::vector<std::uint8_t> data(1000);
    std::mt19937 random(7);
    for (auto& b : data)
        b = static_cast<std::uint8_t>(random());
    data[0] = 0;
    const std::uint32_t whole = crc32Update(0, data.data(), 1000);
    for (int cut : {0, 1, 333, 999, 1000})
        EXPECT_EQ(crc32Update(crc32Update(0, data.data(), cut), data.data() + cut, 1000 - cut), whole) << cut;

    Crc32Accumulator on(false);
    on.update(data.data(), 400);
    on.update(data.data() + 400, 600);
    EXPECT_EQ(on.value(), whole);
    Crc32Accumulator off(true);
    off.update(data.data(), 1000);
    EXPECT_EQ(off.value(), 0u);
}

// Without a zero table index on the way the register is the textbook one,
// which cksum computes over the data and its length.
TEST(Crc32, MatchesCksumWhereNoIndexIsZero)
{
    std::mt19937 random(11);
    for (int attempt = 0;; ++attempt) {
        ASSERT_LT(attempt, 100);
        std::vector<std::uint8_t> data(200);
        for (auto& b : data)
            b = static_cast<std::uint8_t>(random());
        std::vector<std::uint8_t> withLength = data;
        for (std::size_t n = data.size(); n != 0; n >>= 8)
            withLength.push_back(static_cast<std::uint8_t>(n));
        bool zeroIndex = false;
        std::uint32_t r = 0;
        for (std::uint8_t b : withLength) {
            const std::uint8_t index = static_cast<std::uint8_t>((r >> 24) ^ b);
            zeroIndex = zeroIndex || index == 0;
            r = (r << 8) ^ (index == 0 ? 0 : crc32TableEntry(index));
        }
        if (zeroIndex)
            continue;

        const auto path = std::filesystem::temp_directory_path() /
                          ("tovra-crc32-" + std::to_string(::getpid()) + ".bin");
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), 200);
        const std::string command = "cksum < " + path.string();
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        unsigned long expected = 0;
        ASSERT_EQ(std::fscanf(pipe, "%lu", &expected), 1);
        ::pclose(pipe);
        std::filesystem::remove(path);
        const std::uint32_t ours =
            crc32Update(0, withLength.data(), static_cast<std::int32_t>(withLength.size()));
        EXPECT_EQ(~ours, static_cast<std::uint32_t>(expected));
        return;
    }
}

} // namespace
} // namespace Tovra
