// A disk grows to what its partition table needs where its drive's capacity
// can be set (a memory disk smaller than its maximum), and never past the end
// of a drive whose capacity cannot be set.
#include "Disk/PartitionNode/PartitionNodeDisk.h"

#include "Disk/BlockDevice/BlockDeviceDisk.h"
#include "Disk/MemoryDisk/DiskDriveMemory.h"
#include "Disk/VirtualDisk/DiskDriveVirtual.h"
#include "PartitionNode/GraphTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Tovra::Disk {
namespace {

using GraphTest::treeText;

constexpr std::uint64_t kImageSectors = 16384;

class DiskCapacityTest : public GraphTest::GraphFixture {
protected:
    // A memory disk holding the image's sectors, then cut to total sectors
    // of its maximum (the sectors past the cut are kept).
    DiskDriveRef memoryDisk(const std::filesystem::path& image, std::int64_t total, std::int64_t maximum)
    {
        const std::vector<std::uint8_t> bytes = GraphTest::readBytes(image, 0, kImageSectors * 512);
        auto memory = std::make_unique<DiskDriveMemory>(Corvane::CorvaneMgr::getStaticHandle(), 60 + mNextDriveId,
                                                        maximum, 0, maximum);
        const std::vector<std::uint8_t> zeros(512, 0);
        for (std::uint64_t s = 0; s < kImageSectors && s < static_cast<std::uint64_t>(maximum); ++s) {
            if (std::memcmp(bytes.data() + s * 512, zeros.data(), 512) != 0) {
                EXPECT_EQ(memory->writeDevice(s, 1, bytes.data() + s * 512), nullptr);
            }
        }
        EXPECT_TRUE(memory->setTotalSectors(static_cast<std::uint64_t>(total)));
        auto drive = std::make_shared<DiskDriveVirtual>(std::move(memory), 60 + mNextDriveId++, "[MEMDISK]",
                                                        std::string("MemoryDisk"));
        live.addFixedDrive(drive);
        return drive;
    }

    PartitionNodePtr loadDrive(const DiskDriveRef& drive)
    {
        return load(std::make_shared<BlockDeviceDisk>(Corvane::CorvaneMgr::getStaticHandle(), drive));
    }
};

TEST_F(DiskCapacityTest, TheProbeRaisesASettableDriveAndNothingElse)
{
    const auto image = folder.image("blank.img", kImageSectors * 512);
    struct Case {
        const char* name;
        bool memory;
        bool raise;
        bool addCylinders;
        std::uint64_t after;
    } cases[] = {
        {"settable, raised", true, true, true, 1100},
        {"settable, not raised", true, false, true, 1000},
        // No blocks lie past the end of a drive here: no cylinders are added.
        {"fixed size", false, true, true, kImageSectors},
    };
    for (const Case& c : cases) {
        const DiskDriveRef drive = c.memory ? memoryDisk(image, 1000, 1100) : GraphTest::imageDrive(image);
        auto device = std::make_shared<BlockDeviceDisk>(Corvane::CorvaneMgr::getStaticHandle(), drive);
        PartitionNodeDisk disk(device);
        const std::uint64_t before = device->getBlockCount();
        EXPECT_EQ(disk.probeBlockCount(c.raise, false, c.addCylinders), before) << c.name;
        EXPECT_EQ(device->getBlockCount(), c.after) << c.name;
        EXPECT_EQ(device->keepsDriveCapacity(), !c.memory) << c.name;
        // The drive's own capacity is left alone when not asked to follow.
        EXPECT_EQ(drive->getBlockCount(), before) << c.name;
        disk.extentDisk();
        EXPECT_EQ(treeText(disk), "Disk[0+" + std::to_string(c.after) + "]{Unformatted[0+" + std::to_string(c.after) +
                                      "]}")
            << c.name;
    }
}

// A table written for 16,384 sectors on a drive that reports fewer: a memory
// disk that can take them grows to what the table needs, its drive with it;
// one whose maximum is too small, or a drive of fixed size, does not.
TEST_F(DiskCapacityTest, ATableForALargerDiskGrowsADriveThatCanTakeIt)
{
    const auto gpt = folder.image("gpt.img", kImageSectors * 512);
    GraphTest::sgdisk(gpt, "-n 1:2048:+2M -t 1:8300 -n 2:0:0 -t 2:0700");
    const auto mbr = folder.image("mbr.img", kImageSectors * 512);
    GraphTest::sfdisk(mbr, "label: dos\\nstart=2048, size=4096, type=83\\nstart=6144, type=7\\n");
    const std::string gptTree =
        "Disk[0+16384]{GptDisk[0+16384]{BiosBootRecord[0+1] GuidPartitionTableHeader[1+1] GuidPartitionTable[2+32] "
        "GuidVolumeDataArea[34+16317]{Unformatted[0+2014] Unknown[2014+4096] Unknown[6110+10207]} "
        "GuidPartitionTable[16351+32] GuidPartitionTableHeader[16383+1]}}";
    struct Case {
        const char* name;
        std::filesystem::path image;
        std::int64_t total;
        std::int64_t maximum;
        bool recognised;
        std::uint64_t blocks;
    } cases[] = {
        {"GPT, memory disk that can take it", gpt, 16000, 16384, true, 16384},
        {"GPT, memory disk too small", gpt, 16000, 16000, false, 16000},
        {"MBR, memory disk that can take it", mbr, 12000, 16384, true, 16384},
    };
    for (const Case& c : cases) {
        const DiskDriveRef drive = memoryDisk(c.image, c.total, c.maximum);
        const PartitionNodePtr root = loadDrive(drive);
        ASSERT_NE(root, nullptr) << c.name;
        EXPECT_EQ(drive->getBlockCount(), c.blocks) << c.name;
        EXPECT_EQ(root->getBlockCount(), c.blocks) << c.name;
        const PartitionNodePtr table = root->getChild(0);
        const PartitionNodeFormat format = c.image == gpt ? PartitionNodeFormat::GptDisk : PartitionNodeFormat::BiosDisk;
        EXPECT_EQ(table->getFormat() == format, c.recognised) << c.name << ": " << treeText(*root);
        if (c.image == gpt && c.recognised) {
            EXPECT_EQ(treeText(*root), gptTree) << c.name;
        }
        if (c.image == mbr) {
            // The last partition is whole: it ends at the disk's last block.
            EXPECT_EQ(table->getBlockCount(), 16384) << treeText(*root);
        }
    }

    // An image file of fewer sectors than its GPT names is no GPT, and the
    // disk keeps its size.
    GraphTest::run("truncate -s " + std::to_string(16000 * 512) + " '" + gpt.string() + "'");
    const PartitionNodePtr root = reload(gpt);
    EXPECT_EQ(root->getBlockCount(), 16000);
    EXPECT_NE(root->getChild(0)->getFormat(), PartitionNodeFormat::GptDisk) << treeText(*root);
}

} // namespace
} // namespace Tovra::Disk
