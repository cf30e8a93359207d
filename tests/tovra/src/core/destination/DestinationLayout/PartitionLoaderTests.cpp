#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/destination/DestinationLayout/PartitionLoader.h"
#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/layout/PartitionTable/PartitionTable.h"
#include "tovra/src/core/layout/PartitionTypes/PartitionTypes.h"

#include "LvmTools.h"
#include "MachineDiskFixture.h"

#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kFatStart = 2048;
constexpr std::int64_t kPvStart = 16384;
constexpr std::int64_t kMarkedStart = 24576;
constexpr std::int64_t kLogicalStart = 34816;

// A FAT16 volume, an LVM physical volume, a partition whose first sector
// carries the BitLocker mark, and an extended partition with one logical
// Linux partition.
class LoadedDisk : public MachineDiskFixture {
protected:
    void prepareImage() override
    {
        runTool("printf 'label: dos\\n2048,8192,6\\n16384,8192,8e\\n24576,8192,83\\n32768,16384,5\\n34816,8192,83\\n' | "
                "sfdisk '" + image_.string() + "'");
        const fs::path volume = folder_ / "fat.img";
        runTool("mkfs.fat -F 16 -s 1 -n KEPT -C '" + volume.string() + "' 4096");
        runTool("dd if='" + volume.string() + "' of='" + image_.string() +
                "' bs=512 seek=2048 conv=notrunc status=none");
        runTool("printf 'XXX-FVE-FS-' | dd of='" + image_.string() +
                "' bs=1 seek=" + std::to_string(kMarkedStart * 512) + " conv=notrunc status=none");
        runTool("printf 'logical data' | dd of='" + image_.string() +
                "' bs=1 seek=" + std::to_string(kLogicalStart * 512) + " conv=notrunc status=none");
    }

    ImageDriveRecord& load(bool forensic = false)
    {
        source_->setBool("Tovra::FlagForensic", forensic);
        ImageDriveRecord& record = destination_->getDriveRecord();
        GetAllPartInfo(*source_, *destination_, record, 1, true, false);
        return record;
    }

    const ImagePartitionRecord* entryAt(std::int64_t start)
    {
        for (const ImagePartitionRecord& entry : destination_->getDriveRecord().partitions)
            if (entry.firstSector == start)
                return &entry;
        return nullptr;
    }

    std::string sectorAt(std::int64_t sector)
    {
        flushDisk();
        std::ifstream in(image_, std::ios::binary);
        in.seekg(sector * 512);
        std::string bytes(512, '\0');
        in.read(bytes.data(), 512);
        return bytes;
    }

    std::string digest() { return runTool("sha256sum < '" + image_.string() + "'"); }

    std::string table() { return runTool("sfdisk -d '" + image_.string() + "'"); }

    void expectValidTable()
    {
        flushDisk();
        int code = 0;
        const std::string out = runTool("sfdisk --verify '" + image_.string() + "'", &code);
        EXPECT_EQ(code, 0) << out;
    }
};

bool zeroSector(const std::string& bytes)
{
    return bytes.size() == 512 && bytes.find_first_not_of('\0') == std::string::npos;
}

TEST_F(LoadedDisk, EveryCopyableVolumeIsAnEntry)
{
    const struct {
        const char* name;
        bool forensic;
        std::size_t entries;
    } cases[] = {{"normal", false, 4}, {"forensic: the extended partition too", true, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageDriveRecord& record = load(c.forensic);
        ASSERT_EQ(record.partitions.size(), c.entries);
        EXPECT_EQ(record.diskFormat, kFormatBiosDisk);
        EXPECT_NE(record.flags & DF_HAS_CONTAINER, 0u);
        EXPECT_EQ(record.flags & DF_OS_VOLUMES, 0u);
        EXPECT_EQ(destinationExtendedContainer().start, 32768);
        EXPECT_EQ(destinationExtendedContainer().size, 16384);
        EXPECT_EQ(entryAt(32768) != nullptr, c.forensic);

        // Without LVM support the physical volume is copied sector by sector.
        const ImagePartitionRecord* pv = entryAt(kPvStart);
        ASSERT_NE(pv, nullptr);
        EXPECT_EQ(pv->systemId, 0x8E);
        EXPECT_EQ(pv->flags & PF_LVM, 0u);
        EXPECT_NE(pv->gflags & CF_SECTOR_COPY, 0u);
        EXPECT_EQ(pv->sectorsUsed, 8192);
        char type[64] = {};
        GetPartType(*pv, type, sizeof type);
        EXPECT_STREQ(type, "LVM Storage");

        const ImagePartitionRecord* marked = entryAt(kMarkedStart);
        ASSERT_NE(marked, nullptr);
        EXPECT_NE(marked->flags & PF_BITLOCKER, 0u);
        EXPECT_EQ(marked->systemId, 0x07);

        const ImagePartitionRecord* logical = entryAt(kLogicalStart);
        ASSERT_NE(logical, nullptr);
        EXPECT_TRUE(logical->extended);
        EXPECT_EQ(logical->sectorCount, 8192);
        for (const ImagePartitionRecord& entry : record.partitions)
            EXPECT_TRUE(entry.partitionLink) << entry.firstSector;
    }
}

TEST_F(LoadedDisk, AWipedVolumeIsMadeAgainForItsEntry)
{
    const std::string before = table();
    const std::string pvSector = sectorAt(kPvStart);
    for (const std::int64_t start : {kFatStart, kLogicalStart}) {
        SCOPED_TRACE(start);
        ImageDriveRecord& record = load();
        const auto old = entryAt(start)->partitionLink;
        const std::string first = sectorAt(start);
        ASSERT_TRUE(wipeAndRecreateVolumes(record, start, nullptr));
        // The new volume's first sector is the container's fill, not the old one.
        EXPECT_NE(sectorAt(start), first);
        EXPECT_FALSE(zeroSector(first));
        const ImagePartitionRecord* entry = entryAt(start);
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(entry->partitionLink);
        EXPECT_NE(entry->partitionLink, old);
        ASSERT_TRUE(entry->partitionLink->getBlockDevice());
        EXPECT_EQ(entry->partitionLink->getBlockDevice()->getAbsoluteLba(0), static_cast<std::uint64_t>(start));
        EXPECT_EQ(entry->partitionLink->getBlockDevice()->getBlockCount(), 8192u);
        expectValidTable();
        EXPECT_EQ(table(), before) << "the same partitions, in the same slots";
        EXPECT_EQ(sectorAt(kPvStart), pvSector);
    }
}

TEST_F(LoadedDisk, OnlyTheVolumesThePredicateTakesAreWiped)
{
    ImageDriveRecord& record = load();
    const std::string fatSector = sectorAt(kFatStart);
    const auto bitLocker = [](const std::uint8_t* sector) { return std::memcmp(sector + 3, "-FVE-FS-", 8) == 0; };
    ASSERT_TRUE(wipeAndRecreateVolumes(record, -1, bitLocker));
    EXPECT_TRUE(zeroSector(sectorAt(kMarkedStart)));
    EXPECT_EQ(sectorAt(kFatStart), fatSector);
    expectValidTable();
    // Deleted, not made again: no entry starts at -1.
    const std::string after = table();
    EXPECT_EQ(after.find("start=       24576"), std::string::npos) << after;
    EXPECT_NE(after.find("start=        2048"), std::string::npos) << after;
    EXPECT_NE(after.find("start=       34816"), std::string::npos) << after;
    const std::string label =
        runTool("mlabel -s -i '" + image_.string() + "@@" + std::to_string(kFatStart * 512) + "' ::");
    EXPECT_NE(label.find("Volume label is KEPT"), std::string::npos) << label;
}

TEST_F(LoadedDisk, NoWipeOfADiskOutsideTheTable)
{
    ImageDriveRecord& record = load();
    const std::string before = digest();
    record.drive = 7;
    EXPECT_FALSE(wipeAndRecreateVolumes(record, -1, nullptr));
    flushDisk();
    EXPECT_EQ(digest(), before);
}

constexpr std::int64_t kChainStart[] = {18432, 28672, 38912};
constexpr std::int64_t kChainSectors = 8192;

// A primary FAT16 volume and an extended partition with three logical
// volumes: FAT12, NTFS and FAT12, in that order on the disk and in the chain.
class LogicalChain : public LoadedDisk {
protected:
    void prepareImage() override
    {
        runTool("printf 'label: dos\\n2048,8192,6\\n16384,40960,5\\n18432,8192,1\\n28672,8192,7\\n"
                "38912,8192,1\\n' | sfdisk -q '" + image_.string() + "'");
        const fs::path fat = folder_ / "fat.img";
        runTool("mkfs.fat -F 12 -n LOGICAL -C '" + fat.string() + "' 4096");
        for (const std::int64_t start : {kFatStart, kChainStart[0], kChainStart[2]})
            runTool("dd if='" + fat.string() + "' of='" + image_.string() + "' bs=512 seek=" + std::to_string(start) +
                    " conv=notrunc status=none");
        const fs::path ntfs = folder_ / "ntfs.img";
        runTool("truncate -s " + std::to_string(kChainSectors * 512) + " '" + ntfs.string() + "'");
        runTool("mkntfs -q -F -Q -L RESTORED -p " + std::to_string(kChainStart[1]) + " -H 255 -S 63 '" +
                ntfs.string() + "'");
        std::ofstream(folder_ / "data.txt") << "what the restore wrote";
        runTool("ntfscp -q '" + ntfs.string() + "' '" + (folder_ / "data.txt").string() + "' /DATA.TXT");
    }

    std::string partitionBytes(std::int64_t start)
    {
        flushDisk();
        std::ifstream in(image_, std::ios::binary);
        in.seekg(start * 512);
        std::string bytes(static_cast<std::size_t>(kChainSectors * 512), '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return bytes;
    }
};

TEST_F(LogicalChain, AWipedLogicalVolumeKeepsItsNumberAndTheOthersTheirData)
{
    if (runTool("command -v mkntfs ntfsfix ntfscat").empty())
        GTEST_SKIP() << "the NTFS tools are not installed";
    const std::string before = table();
    for (const std::int64_t start : kChainStart) {
        SCOPED_TRACE(start);
        ImageDriveRecord& record = load();
        std::map<std::int64_t, std::string> others;
        for (const std::int64_t other : {kFatStart, kChainStart[0], kChainStart[1], kChainStart[2]})
            if (other != start)
                others[other] = partitionBytes(other);
        ASSERT_TRUE(wipeAndRecreateVolumes(record, start, nullptr));
        flushDisk();
        EXPECT_EQ(table(), before) << "the same partitions, numbered as before";
        expectValidTable();
        for (const auto& [other, bytes] : others)
            EXPECT_TRUE(partitionBytes(other) == bytes) << "the volume at " << other << " changed";
        for (const ImagePartitionRecord& entry : record.partitions) {
            ASSERT_TRUE(entry.partitionLink) << entry.firstSector;
            ASSERT_TRUE(entry.partitionLink->getBlockDevice()) << entry.firstSector;
            EXPECT_EQ(entry.partitionLink->getBlockDevice()->getAbsoluteLba(0),
                      static_cast<std::uint64_t>(entry.firstSector));
        }
    }

    // A restore into the wiped NTFS partition, through its entry's volume:
    // the partition that has its number holds the volume afterwards.
    ImageDriveRecord& record = load();
    const std::string volume = contentOf(folder_ / "ntfs.img");
    ASSERT_TRUE(wipeAndRecreateVolumes(record, kChainStart[1], nullptr));
    const ImagePartitionRecord* entry = entryAt(kChainStart[1]);
    ASSERT_NE(entry, nullptr);
    const auto device = entry->partitionLink->getBlockDevice();
    ASSERT_TRUE(device->write(0, static_cast<std::uint64_t>(kChainSectors), volume.data()));
    flushDisk();
    const std::string dump = table();
    const std::size_t row = dump.find("disk.img6 : start=");
    ASSERT_NE(row, std::string::npos) << dump;
    const std::int64_t sixth = std::stoll(dump.substr(row + 18));
    EXPECT_EQ(sixth, kChainStart[1]);
    const fs::path part = folder_ / "part6.img";
    runTool("dd if='" + image_.string() + "' of='" + part.string() + "' bs=512 skip=" + std::to_string(sixth) +
            " count=" + std::to_string(kChainSectors) + " status=none");
    int code = 0;
    const std::string fix = runTool("ntfsfix -n '" + part.string() + "'", &code);
    EXPECT_EQ(code, 0) << fix;
    EXPECT_EQ(runTool("ntfscat '" + part.string() + "' /DATA.TXT"), "what the restore wrote");
}

// A FAT partition, then a physical volume of two logical volumes.
class LoadedLvmDisk : public MachineDiskFixture {
protected:
    void prepareImage() override
    {
        if (!LvmTest::haveLvmTools())
            return;
        runTool("printf 'label: dos\\n2048,8192,6\\n10240,100000,8e\\n' | sfdisk -q '" + image_.string() + "'");
        LvmTest::LoopDisk loop(image_);
        if (!loop.attached())
            return;
        const std::vector<std::string> devices{loop.partition(2)};
        int code = 1;
        for (const std::string& command : {"pvcreate -q " + devices[0], "vgcreate -q -s 4M vgsame " + devices[0],
                                           std::string("lvcreate -q --driverloaded n -an -Zn -L 8M -n one vgsame"),
                                           std::string("lvcreate -q --driverloaded n -an -Zn -L 8M -n two vgsame")}) {
            LvmTest::lvm(folder_, command, devices, &code);
            if (code != 0)
                return;
        }
        made_ = true;
    }

    void SetUp() override
    {
        MachineDiskFixture::SetUp();
        if (!made_)
            GTEST_SKIP() << "lvm2, losetup or partx missing, not root, or no loop device";
    }

    bool made_ = false;
};

// Each logical volume is numbered as the physical volume that holds it (the
// second partition, order 1), not from a count that the first one shares.
TEST_F(LoadedLvmDisk, LogicalVolumesTakeTheOrderOfTheirPhysicalVolume)
{
    ImageDriveRecord& record = source_->getDriveRecord();
    GetAllPartInfo(*source_, *destination_, record, 0, false, false);
    std::map<std::int64_t, std::uint32_t> orders;
    std::size_t volumes = 0;
    for (const ImagePartitionRecord& entry : record.partitions) {
        if ((entry.flags & PF_LVM) != 0)
            ++volumes;
        orders[entry.firstSector] = entry.order;
    }
    ASSERT_EQ(volumes, 2u);
    ASSERT_EQ(record.partitions.size(), 3u);
    EXPECT_EQ(orders.at(2048), 0u);
    for (const ImagePartitionRecord& entry : record.partitions) {
        if ((entry.flags & PF_LVM) != 0) {
            EXPECT_EQ(entry.order, 1u) << entry.firstSector;
        }
    }
}

} // namespace
} // namespace Tovra::Testing
