// A physical volume on a device of 4096-byte blocks: LVM2's 512-byte
// sectors and byte offsets land in the right blocks, the bytes around the
// label and metadata stay, and what is written loads again.
#include "DiskTestDoubles.h"

#include "Disk/BlockDevice/BlockDeviceSingleExtent.h"
#include "Disk/Lvm/LvmPhysicalVolume.h"
#include "Disk/PartitionNode/PartitionNodeGeneric.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Tovra::Disk {
namespace {

constexpr std::uint64_t kBlock = 4096;
constexpr std::uint64_t kFirst = 256;   // the partition's first block on the disk
constexpr std::uint64_t kBlocks = 4096; // 16 MiB

class LvmLargeBlocks : public ::testing::Test {
protected:
    void SetUp() override { std::memset(disk->bytes().data(), 0xA5, disk->bytes().size()); }

    std::shared_ptr<DiskTest::CountingDevice> disk =
        std::make_shared<DiskTest::CountingDevice>(kFirst + kBlocks + 16, kBlock);
    PartitionNodePtr node = std::make_shared<PartitionNodeGeneric>(
        std::make_shared<BlockDeviceSingleExtent>(DiskTest::manager(), disk, kFirst, kBlocks),
        PartitionNodeRole::LvmPhysicalVolume, PartitionNodeFormat::LvmPhysicalVolume, false, false, false, "pv");

    // Bytes of the partition at a byte offset.
    std::string at(std::uint64_t offset, std::size_t length)
    {
        return std::string(reinterpret_cast<const char*>(disk->bytes().data()) + kFirst * kBlock + offset, length);
    }
};

TEST_F(LvmLargeBlocks, AVolumeMadeThereLoadsAgainWithItsDataAreaInBlocks)
{
    LvmConfig config;
    config.initNew("vg", formatLvmUuid(generateLvmUuid()), 8192);
    LvmPhysicalVolume made(node, nullptr);
    ASSERT_TRUE(made.create(config));

    // The label in 512-byte sector 1, the metadata area at byte 4096; the
    // rest of the first block is zeros up to 2048 and left as it was after.
    EXPECT_EQ(at(0, 512), std::string(512, '\0'));
    EXPECT_EQ(at(512, 8), "LABELONE");
    EXPECT_EQ(at(2048, 2048), std::string(2048, '\xA5'));
    EXPECT_EQ(at(4096 + 4, 16), " LVM2 x[5A%r0N*>");
    const std::string text = at(4096 + kLvmTextOffset, 64);
    EXPECT_EQ(text.rfind("vg {", 0), 0u) << text;
    EXPECT_EQ(made.mPeStart, kLvmPeStart * 512 / kBlock);
    const LvmConfig::Node& entry = config.pvByUuid(formatLvmUuid(made.mUuid));
    EXPECT_EQ(entry["dev_size"].asUInt64(), kBlocks * kBlock / 512);
    EXPECT_EQ(entry["pe_start"].asUInt64(), kLvmPeStart);
    EXPECT_EQ(entry["pe_count"].asUInt64(), (kBlocks * kBlock / 512 - kLvmPeStart) / 8192);

    LvmConfig read;
    LvmPhysicalVolume loaded(node, nullptr);
    ASSERT_TRUE(loaded.load(read));
    EXPECT_EQ(loaded.mUuid, made.mUuid);
    EXPECT_EQ(loaded.mPeStart, made.mPeStart);
    EXPECT_EQ(loaded.mLabelSector, 1u);
    ASSERT_EQ(loaded.mUsedExtents.size(), 1u);
    EXPECT_EQ(loaded.mUsedExtents[0].getEnd(), static_cast<std::int64_t>(loaded.mPeStart));
    std::uint64_t blocks = 0;
    EXPECT_TRUE(loaded.toBlocks(8192, blocks));
    EXPECT_EQ(blocks, 1024u);
    EXPECT_FALSE(loaded.toBlocks(8191, blocks));

    // Only the label's 512 bytes go.
    loaded.wipeLabel();
    EXPECT_EQ(at(512, 512), std::string(512, '\0'));
    EXPECT_EQ(at(2048, 2048), std::string(2048, '\xA5'));
    EXPECT_EQ(at(4096 + 4, 16), " LVM2 x[5A%r0N*>");
}

// Extents that are no whole number of blocks are not laid out there.
TEST_F(LvmLargeBlocks, ExtentsOfPartBlocksAreRefusedBeforeAnythingIsWritten)
{
    LvmConfig config;
    config.initNew("vg", formatLvmUuid(generateLvmUuid()), 4); // 2 KiB
    LvmPhysicalVolume pv(node, nullptr);
    EXPECT_FALSE(pv.create(config));
    EXPECT_TRUE(disk->writes.empty());
}

} // namespace
} // namespace Tovra::Disk
