#include "Core/Hex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace Tovra::Core;

TEST(Hex, FixedWidthValues)
{
    struct Case {
        std::string actual;
        const char* expected;
    };
    const Case cases[] = {
        {uintToHex(0x1F, false), "0x0000001f"},
        {uintToHex(0xDEADBEEF, true), "deadbeef"},
        {uintToHex(0, false), "0x00000000"},
        {byteToHex(10, true), "0a"},
        {byteToHex(0xFF, false), "0xff"},
        {ushortToHex(0xABC, false), "0x0abc"},
        {ushortToHex(0xFFFF, true), "ffff"},
        {uint64ToHex(0x0123456789ABCDEFull, false), "0x0123456789abcdef"},
        {uint64ToHex(0x1Full, true), "000000000000001f"},
        {uint64ToHex(0xFFFFFFFF00000000ull, false), "0xffffffff00000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected);
}

TEST(Hex, BytesLayout)
{
    std::vector<std::uint8_t> bytes(40);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7);

    EXPECT_EQ(bytesToHex(bytes.data(), 3, true), "00070e");
    EXPECT_EQ(bytesToHex(bytes.data(), 0, true), "");
    EXPECT_EQ(bytesToHex(bytes.data(), 0, false), "\n");

    const std::uint8_t eight[] = {0, 1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(bytesToHex(eight, 8, false), "00010203 04050607 \n");

    const std::string text = bytesToHex(bytes.data(), 33, false);
    std::string expected;
    for (std::size_t i = 0; i < 33; ++i) {
        expected += byteToHex(bytes[i], true);
        if (i + 1 == 32)
            expected += '\n';
        else if ((i + 1) % 4 == 0)
            expected += ' ';
    }
    expected += '\n';
    EXPECT_EQ(text, expected);
    EXPECT_EQ(std::count(text.begin(), text.end(), ' '), 7);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
}
