#include "Utilities/Properties/Uuid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace Tovra::Utilities;

const UUID kSample = {0x3808876B, 0xC176, 0x4E48, {0xB7, 0xAE, 0x04, 0x04, 0x6E, 0x6C, 0xC7, 0x52}};

std::vector<std::uint8_t> bytesOf(const UUID& uuid)
{
    const auto* first = reinterpret_cast<const std::uint8_t*>(&uuid);
    return std::vector<std::uint8_t>(first, first + sizeof uuid);
}

TEST(UuidTest, Text)
{
    EXPECT_EQ(uuidToString(kSample), "3808876b-c176-4e48-b7ae-04046e6cc752");
    EXPECT_EQ(uuidToBracedString(kSample), "{3808876b-c176-4e48-b7ae-04046e6cc752}");
    const UUID small = {0x1, 0x2, 0x3, {0, 0x0A, 0, 0, 0, 0, 0, 0x0F}};
    EXPECT_EQ(uuidToString(small), "00000001-0002-0003-000a-00000000000f");
}

TEST(UuidTest, ParseAcceptsEitherCaseAndFillsEveryField)
{
    for (const char* text : {"3808876B-C176-4E48-B7AE-04046E6CC752", "3808876b-c176-4e48-b7ae-04046e6cc752"})
        EXPECT_TRUE(uuidEqual(uuidFromString(text), kSample)) << text;

    // All-ones fields: each lands in its own field without touching the next.
    const UUID ones = uuidFromString("ffffffff-ffff-ffff-ffff-ffffffffffff");
    EXPECT_EQ(ones.Data1, 0xFFFFFFFFu);
    EXPECT_EQ(ones.Data2, 0xFFFF);
    EXPECT_EQ(ones.Data3, 0xFFFF);
    for (std::uint8_t byte : ones.Data4)
        EXPECT_EQ(byte, 0xFF);

    const UUID mixed = uuidFromString("00000001-0000-ffff-0000-000000000000");
    EXPECT_EQ(mixed.Data1, 1u);
    EXPECT_EQ(mixed.Data2, 0);
    EXPECT_EQ(mixed.Data3, 0xFFFF);

    // Round trip through the text.
    EXPECT_TRUE(uuidEqual(uuidFromString(uuidToString(kSample)), kSample));
}

TEST(UuidTest, MalformedTextLeavesUnsuppliedFieldsZero)
{
    const UUID partial = uuidFromString("12345678-9abc");
    EXPECT_EQ(partial.Data1, 0x12345678u);
    EXPECT_EQ(partial.Data2, 0x9ABC);
    EXPECT_EQ(partial.Data3, 0);
    EXPECT_TRUE(uuidEqual(uuidFromString("not a uuid"), UUID{}));
    EXPECT_TRUE(uuidEqual(uuidFromString(""), UUID{}));
}

TEST(UuidTest, ByteLayouts)
{
    const std::vector<std::uint8_t> little = {0x6B, 0x87, 0x08, 0x38, 0x76, 0xC1, 0x48, 0x4E,
                                              0xB7, 0xAE, 0x04, 0x04, 0x6E, 0x6C, 0xC7, 0x52};
    const std::vector<std::uint8_t> big = {0x38, 0x08, 0x87, 0x6B, 0xC1, 0x76, 0x4E, 0x48,
                                           0xB7, 0xAE, 0x04, 0x04, 0x6E, 0x6C, 0xC7, 0x52};
    EXPECT_EQ(bytesOf(uuidToLittleEndian(kSample)), little);
    EXPECT_EQ(bytesOf(uuidToBigEndian(kSample)), big);

    UUID stored{};
    std::memcpy(&stored, little.data(), 16);
    EXPECT_TRUE(uuidEqual(uuidFromLittleEndian(stored), kSample));
    std::memcpy(&stored, big.data(), 16);
    EXPECT_TRUE(uuidEqual(uuidFromBigEndian(stored), kSample));
}

} // namespace
