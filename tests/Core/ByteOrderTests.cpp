#include "Core/ByteOrder.h"
#include "Core/Crc32.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

using namespace Tovra::Core;

namespace {

constexpr std::uint8_t kBytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88, 0xFF};

// The loads are usable in constant expressions.
static_assert(loadLittleEndian16(kBytes) == 0x0201);
static_assert(loadBigEndian32(kBytes) == 0x01020304u);
static_assert(loadLittleEndian64(kBytes + 1) == 0xFF88070605040302ull);
static_assert(byteSwap32(0x11223344u) == 0x44332211u);

constexpr std::array<std::uint8_t, 8> storedBigEndian64(std::uint64_t value)
{
    std::array<std::uint8_t, 8> bytes{};
    storeBigEndian64(bytes.data(), value);
    return bytes;
}
static_assert(storedBigEndian64(0x0102030405060708ull)[0] == 0x01);
static_assert(storedBigEndian64(0x0102030405060708ull)[7] == 0x08);

} // namespace

// Every width and order at every offset of a larger buffer (so at unaligned
// addresses): the store writes exactly its bytes, the load reads the value back.
TEST(ByteOrder, StoresWriteExactlyTheirBytesAndLoadsReadThemBack)
{
    struct Codec {
        const char* name;
        std::size_t width;
        bool big;
        void (*store)(std::uint8_t*, std::uint64_t);
        std::uint64_t (*load)(const std::uint8_t*);
    };
    const Codec codecs[] = {
        {"little 16", 2, false, [](std::uint8_t* p, std::uint64_t v) { storeLittleEndian16(p, std::uint16_t(v)); },
         [](const std::uint8_t* p) -> std::uint64_t { return loadLittleEndian16(p); }},
        {"little 32", 4, false, [](std::uint8_t* p, std::uint64_t v) { storeLittleEndian32(p, std::uint32_t(v)); },
         [](const std::uint8_t* p) -> std::uint64_t { return loadLittleEndian32(p); }},
        {"little 64", 8, false, [](std::uint8_t* p, std::uint64_t v) { storeLittleEndian64(p, v); },
         [](const std::uint8_t* p) -> std::uint64_t { return loadLittleEndian64(p); }},
        {"big 16", 2, true, [](std::uint8_t* p, std::uint64_t v) { storeBigEndian16(p, std::uint16_t(v)); },
         [](const std::uint8_t* p) -> std::uint64_t { return loadBigEndian16(p); }},
        {"big 32", 4, true, [](std::uint8_t* p, std::uint64_t v) { storeBigEndian32(p, std::uint32_t(v)); },
         [](const std::uint8_t* p) -> std::uint64_t { return loadBigEndian32(p); }},
        {"big 64", 8, true, [](std::uint8_t* p, std::uint64_t v) { storeBigEndian64(p, v); },
         [](const std::uint8_t* p) -> std::uint64_t { return loadBigEndian64(p); }},
    };
    const std::uint64_t values[] = {0,
                                    1,
                                    0x80,
                                    0xFF,
                                    0x1234,
                                    0x8000,
                                    0xFFFF,
                                    0x12345678u,
                                    0x80000000u,
                                    0xFFFFFFFFu,
                                    0x0123456789ABCDEFull,
                                    0xFFFFFFFFFFFFFFFFull};
    for (const Codec& c : codecs) {
        const std::uint64_t mask = c.width == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * c.width)) - 1;
        for (const std::uint64_t v : values) {
            for (std::size_t offset = 0; offset < 8; ++offset) {
                SCOPED_TRACE(testing::Message() << c.name << " " << std::hex << v << " offset " << offset);
                std::vector<std::uint8_t> b(24, 0xEE);
                c.store(b.data() + offset, v);
                EXPECT_EQ(c.load(b.data() + offset), v & mask);
                for (std::size_t i = 0; i < b.size(); ++i) {
                    std::uint8_t expected = 0xEE;
                    if (i >= offset && i < offset + c.width) {
                        const std::size_t k = c.big ? offset + c.width - 1 - i : i - offset;
                        expected = static_cast<std::uint8_t>(v >> (8 * k));
                    }
                    EXPECT_EQ(b[i], expected) << "byte " << i;
                }
            }
        }
    }
    EXPECT_EQ(byteSwap16(0x1234), 0x3412);
    EXPECT_EQ(byteSwap64(0x0102030405060708ull), 0x0807060504030201ull);
}

TEST(Crc32, CheckValuesAndContinuation)
{
    struct Case {
        std::string text;
        std::uint32_t crc;
    };
    const Case cases[] = {
        {"", 0},
        {"123456789", 0xCBF43926u},
        {"a", 0xE8B7BE43u},
        {std::string(1, '\0'), 0xD202EF8Du},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(crc32(c.text.data(), c.text.size()), c.crc);
        for (std::size_t cut = 0; cut <= c.text.size(); ++cut)
            EXPECT_EQ(crc32(c.text.data() + cut, c.text.size() - cut, crc32(c.text.data(), cut)), c.crc);
    }
    // Nothing more keeps what came before, also from no buffer.
    EXPECT_EQ(crc32(nullptr, 0, 0xCBF43926u), 0xCBF43926u);
}
