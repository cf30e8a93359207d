#include "Disk/PartitionNode/Bios/BiosBootRecord.h"

#include "DiskTestSupport.h"

#include <gtest/gtest.h>

#include <array>

namespace Tovra::Disk {
namespace {

using Sector = std::array<std::uint8_t, 512>;

Sector signedSector()
{
    Sector s{};
    s[510] = 0x55;
    s[511] = 0xAA;
    return s;
}

TEST(BootSectorClassificationTest, Cases)
{
    Sector empty = signedSector();
    EXPECT_EQ(classifyBootSector(empty.data()), 1);

    Sector unsignedTable = empty;
    unsignedTable[511] = 0;
    EXPECT_EQ(classifyBootSector(unsignedTable.data()), 0);

    Sector fatBoot = empty;
    fatBoot[446] = 0x33; // code bytes where the first status byte would be
    EXPECT_EQ(classifyBootSector(fatBoot.data()), 2);
    EXPECT_TRUE(isBootSector(fatBoot.data()));

    Sector badStatus = empty;
    badStatus[446 + 32] = 0x01;
    EXPECT_EQ(classifyBootSector(badStatus.data()), 2);

    Sector halfChs = empty;
    halfChs[446 + 2] = 0x01; // start (0, 0, 1), end all zero
    EXPECT_EQ(classifyBootSector(halfChs.data()), 2);

    Sector active = empty;
    active[446] = 0x8F;
    EXPECT_TRUE(isPartitionTableSector(active.data()));
}

class BiosBootRecordTest : public ::testing::Test {
protected:
    DiskTest::LiveSettings live;
};

TEST_F(BiosBootRecordTest, ChsOfABlockIsCappedFromCylinder1024)
{
    bool maxed = true;
    EXPECT_EQ(computeChs(16064, 255, 63, 0x07, maxed), (ChsAddress{0, 254, 63}));
    EXPECT_FALSE(maxed);
    EXPECT_EQ(computeChs(1024ull * 16065, 255, 63, 0x06, maxed), (ChsAddress{1022, 254, 63}));
    EXPECT_TRUE(maxed);
    EXPECT_EQ(computeChs(1024ull * 16065, 255, 63, 0x07, maxed), (ChsAddress{1023, 254, 63}));
    live.settings().setInt("BiosBootRecord::MaxoutCylinder", 1000);
    EXPECT_EQ(computeChs(1024ull * 16065, 255, 63, 0x07, maxed), (ChsAddress{1000, 254, 63}));
}

TEST_F(BiosBootRecordTest, SetSlotWritesTheEntryInactiveWithTheLbaTwinOfACappedFatId)
{
    BiosBootRecord record(true, 4);
    record.setSlot(1, 16450560, 2048, 0x06, 255, 63);
    EXPECT_EQ(record.getSystemId(1), 0x0E);
    EXPECT_EQ(record.getStartChs(1), (ChsAddress{1022, 254, 63}));
    EXPECT_EQ(record.getStartLba(1), 16450560u);
    EXPECT_EQ(record.getSectorCount(1), 2048u);

    record.setSlot(2, 16450560, 2048, 0x07, 255, 63);
    EXPECT_EQ(record.getSystemId(2), 0x07);
    EXPECT_EQ(record.getStartChs(2), (ChsAddress{1023, 254, 63}));

    // As sfdisk writes it for 2048,4096,83 on an 8 MiB image (255 heads, 63 sectors)
    record.setSlot(0, 2048, 4096, 0x83, 255, 63);
    const std::uint8_t* e = record.getSectorData() + 446;
    const std::uint8_t expected[16] = {0x00, 0x20, 0x21, 0x00, 0x83, 0x61, 0x21, 0x00,
                                       0x00, 0x08, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00};
    EXPECT_TRUE(std::equal(e, e + 16, expected));

    ASSERT_TRUE(record.setActive(0));
    record.setSlot(0, 2048, 4096, 0x83, 255, 63);
    EXPECT_FALSE(record.isActive(0));
}

TEST_F(BiosBootRecordTest, ActiveMarksAndDiskIds)
{
    BiosBootRecord master(true, 4);
    master.setSlot(0, 63, 100, 0x07, 255, 63);
    master.setSlot(3, 200, 100, 0x07, 255, 63);
    ASSERT_TRUE(master.setActive(0));
    ASSERT_TRUE(master.setActive(2));
    EXPECT_FALSE(master.isActive(0));
    EXPECT_TRUE(master.isActive(2));
    EXPECT_EQ(master.getSectorData()[446 + 48], 0x00);

    BiosBootRecord extended(false, 2);
    EXPECT_FALSE(extended.setActive(0));
    EXPECT_EQ(extended.getSectorData()[446], 0x00);
    EXPECT_EQ(extended.getBootCodeSize(), 0u);

    master.setWindowsNtId(0x1A2B3C4D);
    EXPECT_EQ(master.getSectorData()[440], 0x4D);
    master.setWindows9xId(0x12345678);
    EXPECT_EQ(master.getWindows9xId(), 0u);
    master.clearSlot(3);
    EXPECT_FALSE(master.isSlotUsed(3));
}

} // namespace
} // namespace Tovra::Disk
