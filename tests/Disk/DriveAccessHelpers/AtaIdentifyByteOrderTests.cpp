/*
 * Checks that fixupByteOrder swaps byte pairs in the text ranges of a 512-byte block and leaves
 * the rest alone, that swapBytes keeps to its length, and that ErrorInt13 turns status bytes into
 * failure or success.
 */
#include "Disk/DriveAccessHelpers/AtaIdentifyByteOrder.h"

#include "Disk/Access/Int13/ErrorInt13.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <numeric>

namespace Tovra::Disk {
namespace {

TEST(AtaIdentifyByteOrderTest, TextFieldsAreSwappedAndNothingElse)
{
    std::array<std::uint8_t, 512> block{};
    std::iota(block.begin(), block.end(), 0);
    std::memcpy(block.data() + 20, "BADC", 4);
    const std::array<std::uint8_t, 512> stored = block;
    fixupByteOrder(block.data());
    EXPECT_EQ(std::memcmp(block.data() + 20, "ABCD", 4), 0);
    for (std::size_t i = 0; i < block.size(); ++i) {
        const bool text = (i >= 20 && i < 40) || (i >= 46 && i < 94);
        if (!text) {
            EXPECT_EQ(block[i], stored[i]) << "byte " << i;
        } else {
            // i ^ 1 is the other byte of the same pair: 20 and 21 trade places, as do 46 and 47.
            // Both ranges start at an even byte, so no pair straddles an edge.
            EXPECT_EQ(block[i], stored[i ^ 1]) << "byte " << i;
        }
    }
    // A swap is its own inverse, so a second run must give back the stored block.
    fixupByteOrder(block.data());
    EXPECT_EQ(block, stored);
}

TEST(AtaIdentifyByteOrderTest, SwapBytesStaysInsideTheBuffer)
{
    std::uint8_t bytes[4] = {1, 2, 3, 4};
    swapBytes(bytes, 0);
    EXPECT_EQ(bytes[0], 1);
    // An odd length leaves the last byte and never touches the one after it.
    swapBytes(bytes, 3);
    EXPECT_EQ(bytes[0], 2);
    EXPECT_EQ(bytes[1], 1);
    EXPECT_EQ(bytes[2], 3);
    EXPECT_EQ(bytes[3], 4);
}

TEST(ErrorInt13Test, OnlyNoErrorAndCorrectedEccCountAsDone)
{
    const std::pair<std::uint8_t, bool> cases[] = {{0x00, false}, {0x11, false}, {0x01, true},
                                                   {0x10, true},  {0x12, true},  {0xFF, true}};
    for (const auto& [status, failure] : cases) {
        EXPECT_EQ(ErrorInt13(status).isFailure(), failure) << int(status);
    }
}

} // namespace
} // namespace Tovra::Disk
