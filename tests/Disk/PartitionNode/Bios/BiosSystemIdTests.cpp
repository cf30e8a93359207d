/*
 * Checks the plain functions on the one-byte system id of a BIOS partition: the classes an id
 * belongs to, and the maps between an id and a role and format.
 */
#include "Disk/PartitionNode/Bios/BiosSystemId.h"

#include <gtest/gtest.h>

namespace Tovra::Disk {
namespace {

using F = PartitionNodeFormat;
using R = PartitionNodeRole;

TEST(BiosSystemIdTest, Classes)
{
    // Ids without an LBA form of their own pass through unchanged; 0x06 and 0x05 move to 0x0E and
    // 0x0F.
    EXPECT_EQ(lbaSystemId(0x07), 0x07);
    EXPECT_EQ(lbaSystemId(0x0E), 0x0E);
    EXPECT_EQ(lbaSystemId(0x06), 0x0E);
    EXPECT_EQ(lbaSystemId(0x05), 0x0F);
    EXPECT_TRUE(isExtendedSystemId(0x85));
    EXPECT_FALSE(isExtendedSystemId(0x1F));
    EXPECT_TRUE(isFatSystemId(0xEF));
    EXPECT_FALSE(isDiagnosticSystemId(0xEF));
    EXPECT_FALSE(isChsSystemId(0xEF));
    EXPECT_TRUE(isChsSystemId(0x05));
    EXPECT_FALSE(isChsSystemId(0x0F));
}

TEST(BiosSystemIdTest, ExactlyTheFatIdsAndTheirTwinsAreHideable)
{
    // Counts in an int, as a one-byte counter would wrap at 255 and never end the loop. The hidden
    // twin is the id plus 0x10, such as 0x0C and 0x1C.
    for (int id = 0; id < 256; ++id) {
        const bool expected = id == 0x01 || id == 0x04 || id == 0x06 || id == 0x0B || id == 0x0C || id == 0x0E
                              || id == 0x11 || id == 0x14 || id == 0x16 || id == 0x1B || id == 0x1C || id == 0x1E;
        EXPECT_EQ(isHideableSystemId(static_cast<std::uint8_t>(id)), expected) << std::hex << id;
    }
}

TEST(BiosSystemIdTest, RoleAndFormatMaps)
{
    EXPECT_EQ(formatFromBiosSystemId(0x0F), F::BiosExtended);
    EXPECT_EQ(roleFromBiosSystemId(0x85), R::LinuxVolumeContainer);
    EXPECT_EQ(roleFromBiosSystemId(0x00), R::Volume);
    EXPECT_EQ(formatFromBiosSystemId(0x42), F::Unknown);
    // A value that none of the calls below yields, so it shows whether the output was touched: a
    // pair without an id returns false and leaves it alone.
    std::uint8_t id = 0x99;
    EXPECT_FALSE(systemIdFromRoleAndFormat(R::Volume, F::Unformatted, id));
    EXPECT_EQ(id, 0x99);
    EXPECT_TRUE(systemIdFromRoleAndFormat(R::Volume, F::Ntfs, id));
    EXPECT_EQ(id, 0x07);
    // The role decides here: with a Linux role the id is 0x83 whatever Fat32 would give.
    EXPECT_TRUE(systemIdFromRoleAndFormat(R::LinuxVolume, F::Fat32, id));
    EXPECT_EQ(id, 0x83);
    EXPECT_TRUE(systemIdFromRoleAndFormat(R::Volume, F::BiosExtended, id));
    EXPECT_EQ(id, 0x05);
}

} // namespace
} // namespace Tovra::Disk
