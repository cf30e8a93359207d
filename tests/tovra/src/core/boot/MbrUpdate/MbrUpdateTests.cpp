#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/boot/MbrUpdate/MbrUpdate.h"
#include "tovra/src/core/run/RunOptions/LayoutState.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/ClonePoint/DestinationPlan.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/targets/SectorIo/SectorIo.h"

#include "destination/DestinationLayout/MachineDiskFixture.h"

#include "Corvane/CorvaneMgr.h"
#include "Disk/DiskFormat/MbrBootCode.h"
#include "Platform/Machine.h"
#include "Startup/ServiceLevels.h"
#include "Utilities/ConfigurationServer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

std::size_t hashOf(const fs::path& file)
{
    return std::hash<std::string>{}(contentOf(file));
}

// One 64 MiB disk image with a primary and an extended partition holding two logical ones.
class MbrUpdate : public MachineDiskFixture {
protected:
    void prepareImage() override
    {
        runTool("printf 'label: dos\\n2048,16384,83\\n18432,40960,5\\n20480,8192,83\\n30720,8192,7\\n' | sfdisk '" +
                image_.string() + "'");
    }
    void SetUp() override
    {
        MachineDiskFixture::SetUp();
        ASSERT_EQ(DiskRead(0, 0, 1, destination_->getDriveRecord().mbr.data(), 1), 0);
    }

    static ImagePartitionRecord entry(std::uint32_t order, std::uint8_t id, std::int64_t first, std::int64_t count)
    {
        ImagePartitionRecord e;
        e.order = order;
        e.systemId = id;
        e.firstSector = first;
        e.sectorCount = count;
        return e;
    }

    void forensic() { source_->setBool("Tovra::FlagForensic", true); }
};

TEST_F(MbrUpdate, ExtendedBootRecordsFollowTheRestoredPartitions)
{
    forensic();
    // Slot numbers in walk order: the primary 1, the first logical 2, the link 3, the second logical 4.
    destination_->getDriveRecord().partitions = {entry(2, 0x83, 20480, 6144), entry(4, 0x07, 30720, 4096)};
    UpdateMasterBootRecord(*source_, *destination_);
    const std::string dump = runTool("sfdisk -d '" + image_.string() + "'");
    EXPECT_NE(dump.find("start=       20480, size=        6144, type=83"), std::string::npos) << dump;
    EXPECT_NE(dump.find("start=       30720, size=        4096, type=7"), std::string::npos) << dump;
    EXPECT_EQ(runTool("sfdisk --verify '" + image_.string() + "' >/dev/null; echo $?"), "0\n");
}

TEST_F(MbrUpdate, WithoutForensicModeOnlyTheFirstSectorIsWritten)
{
    destination_->getDriveRecord().partitions = {entry(2, 0x83, 20480, 6144)};
    destination_->getDriveRecord().mbr[440] = 0x5A; // a new disk signature
    UpdateMasterBootRecord(*source_, *destination_);
    std::uint8_t sector[512];
    ASSERT_EQ(DiskRead(0, 0, 1, sector, 1), 0);
    EXPECT_EQ(sector[440], 0x5A);
    EXPECT_NE(runTool("sfdisk -d '" + image_.string() + "'").find("size=        8192, type=83"), std::string::npos);

    destination_->setUInt64("Tovra::FlagMBR", 'N');
    destination_->getDriveRecord().mbr[440] = 0x11;
    UpdateMasterBootRecord(*source_, *destination_);
    ASSERT_EQ(DiskRead(0, 0, 1, sector, 1), 0);
    EXPECT_EQ(sector[440], 0x5A);
}

TEST_F(MbrUpdate, AnUnreadableBootRecordStopsTheUpdateBeforeAnythingIsWritten)
{
    forensic();
    // The extended slot of the stored first sector points beyond the disk.
    std::array<std::uint8_t, kImageMbrSize>& mbr = destination_->getDriveRecord().mbr;
    mbr[446 + 16 + 8] = 0x00;
    mbr[446 + 16 + 9] = 0x00;
    mbr[446 + 16 + 10] = 0x00;
    mbr[446 + 16 + 11] = 0x10; // sector 0x10000000
    mbr[440] = 0x77;
    const std::size_t before = hashOf(image_);
    EXPECT_THROW(UpdateMasterBootRecord(*source_, *destination_), GError);
    EXPECT_EQ(hashOf(image_), before);
}

// Once the gate planned the layout, the boot fix-ups write the CHS
// addresses it planned for each partition: the forensic restore's extended
// boot records and the OS/2 boot manager's own record, whose refusal past
// cylinder 1023 is the plan's too.
TEST_F(MbrUpdate, TheBootFixUpsTakeTheirChsFromThePlan)
{
    auto planFor = [&](const ImagePartitionRecord& e, std::array<std::uint8_t, 3> start, bool past) {
        DestinationPlan plan;
        plan.destination = &*destination_;
        plan.layoutPlanned = true;
        PlannedPartition planned = PlannedPartition::of(0, e.firstSector, e.sectorCount, e.systemId, 512);
        planned.chsPlanned = true;
        planned.fixupStartChs = start;
        planned.fixupEndChs = {0x04, 0x05, 0x06};
        planned.startPastBiosRange = past;
        plan.partitions = {planned};
        setDestinationPlan(plan);
    };
    forensic();
    destination_->getDriveRecord().partitions = {entry(2, 0x83, 20480, 6144), entry(4, 0x07, 30720, 4096)};
    planFor(destination_->getDriveRecord().partitions[0], {0x01, 0x02, 0x03}, false);
    UpdateMasterBootRecord(*source_, *destination_);
    std::uint8_t ebr[512];
    ASSERT_EQ(DiskRead(0, 18432, 1, ebr, 1), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(ebr + 446 + 1, ebr + 446 + 4), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(std::vector<std::uint8_t>(ebr + 446 + 5, ebr + 446 + 8), (std::vector<std::uint8_t>{4, 5, 6}));
    const std::string dump = runTool("sfdisk -d '" + image_.string() + "'");
    EXPECT_NE(dump.find("start=       20480, size=        6144, type=83"), std::string::npos) << dump;
    source_->setBool("Tovra::FlagForensic", false);

    ImageDriveRecord& to = destination_->getDriveRecord();
    to.partitions = {entry(1, 0x0A, 2048, 16384)};
    planFor(to.partitions[0], {0x07, 0x08, 0x09}, false);
    FixupOS2BootMgrPartition(*source_, *destination_, 0);
    std::uint8_t sectors[2048] = {};
    ASSERT_EQ(DiskRead(0, 2048, 4, sectors, 1), 0);
    EXPECT_EQ(sectors[0x4D], 0x08 + 1);
    EXPECT_EQ(sectors[0x4E], 0x09);
    planFor(to.partitions[0], {0x07, 0x08, 0x09}, true);
    const std::size_t before = hashOf(image_);
    EXPECT_THROW(FixupOS2BootMgrPartition(*source_, *destination_, 0), GError);
    EXPECT_EQ(hashOf(image_), before);
    clearDestinationPlan();
}

TEST_F(MbrUpdate, Os2BootManagerFollowsTheDestinationSlots)
{
    ImageDriveRecord& to = destination_->getDriveRecord();
    to.partitions = {entry(1, 0x0A, 2048, 16384)};
    // The destination MBR: the boot manager in slot 0, a second partition in slot 1.
    const std::uint8_t slot0[4] = {0x80, 0x20, 0x21, 0x00};
    std::memcpy(to.mbr.data() + 446, slot0, 4);
    to.mbr[446 + 16 + 1] = 0x11;
    to.mbr[446 + 16 + 2] = 0x12;
    to.mbr[446 + 16 + 3] = 0x13;
    // The source MBR: slot 0 empty, slot 1 and 2 in use.
    std::uint8_t* from = source_->getDriveRecord().mbr.data() + 446;
    std::memset(from, 0, 64);
    from[16 + 1] = 0xA1, from[16 + 2] = 0xA2, from[16 + 3] = 0xA3, from[16 + 8] = 63;
    from[32 + 1] = 0xB1, from[32 + 2] = 0xB2, from[32 + 3] = 0xB3, from[32 + 8] = 99;
    std::uint8_t sectors[2048] = {};
    // Menu: one entry for the second used source slot, one for an unknown partition, one unused.
    const std::uint8_t known[5] = {0xB1, 0xB2, 0xB3, 0, 1};
    const std::uint8_t unknown[5] = {0xC1, 0xC2, 0xC3, 0, 1};
    const std::uint8_t unused[5] = {0xB1, 0xB2, 0xB3, 0, 0};
    std::memcpy(sectors + 0x601, known, 5);
    std::memcpy(sectors + 0x611, unknown, 5);
    std::memcpy(sectors + 0x621, unused, 5);
    sectors[0x202] = 0xFF;
    ASSERT_EQ(DiskWrite(0, 2048, 4, sectors, 1), 0);

    FixupOS2BootMgrPartition(*source_, *destination_, 0);
    ASSERT_EQ(DiskRead(0, 2048, 4, sectors, 1), 0);
    // Sector 2048 on 255 heads, 63 sectors: cylinder 0, head 32, sector 33.
    EXPECT_EQ(sectors[0x4D], 33 + 1);
    EXPECT_EQ(sectors[0x4E], 0);
    EXPECT_EQ(sectors[0x51], 33);
    EXPECT_EQ(sectors[0x200], 0x80);
    EXPECT_EQ(sectors[0x201], 0x20);
    EXPECT_EQ(sectors[0x202], (0x21 & 0xF4) | 0x04);
    EXPECT_EQ(std::vector<std::uint8_t>(sectors + 0x601, sectors + 0x604), (std::vector<std::uint8_t>{0x11, 0x12, 0x13}));
    EXPECT_EQ(std::vector<std::uint8_t>(sectors + 0x611, sectors + 0x614), (std::vector<std::uint8_t>{0xC1, 0xC2, 0xC3}));
    EXPECT_EQ(std::vector<std::uint8_t>(sectors + 0x621, sectors + 0x624), (std::vector<std::uint8_t>{0xB1, 0xB2, 0xB3}));

    // Beyond cylinder 1023 it cannot boot: refused, nothing written.
    to.heads = 2;
    to.sectorsPerTrack = 4;
    to.partitions = {entry(1, 0x0A, 20480, 8192)};
    const std::size_t before = hashOf(image_);
    std::string message;
    try {
        FixupOS2BootMgrPartition(*source_, *destination_, 0);
    } catch (const GError& error) {
        message = error.getText();
    }
    EXPECT_EQ(message, "Cannot load OS2 Boot Manager passed 1023 Cylinder Boundary (normally 8Gb) \n");
    EXPECT_EQ(hashOf(image_), before);
}

TEST_F(MbrUpdate, TheLayoutIsWrittenFromThePreparedFirstSector)
{
    for (const bool ownBootCode : {false, true}) {
        SCOPED_TRACE(ownBootCode ? "-PMBR" : "the source's first sector");
        restoreFixupOptions().writeSourceMbrFirst = ownBootCode;
        std::uint8_t disk[512];
        ASSERT_EQ(DiskRead(0, 0, 1, disk, 1), 0);
        disk[100] = 0xD5;
        ASSERT_EQ(DiskWrite(0, 0, 1, disk, 1), 0);
        ImageDriveRecord& from = source_->getDriveRecord();
        from.diskFormat = kFormatBiosDisk;
        std::memcpy(from.mbr.data(), Disk::getBuiltInMbrBootCode(), Disk::kMbrBootCodeSize);
        from.mbr[429] = 'V';
        from.mbr[430] = 'P';
        from.mbr[510] = 0x55;
        from.mbr[511] = 0xAA;
        ImageDriveRecord& to = destination_->getDriveRecord();
        to.diskFormat = kFormatBiosDisk;
        to.totalSectors = (64 << 20) / 512;
        to.partitions = {entry(1, 0x83, 2048, 20480), entry(2, 0x07, 22528, 8192)};
        ASSERT_TRUE(FixupMasterBootRecord(*source_, *destination_, true));
        getTovraDisk(0, true)->flushCache(0, -1);
        ASSERT_EQ(DiskRead(0, 0, 1, disk, 1), 0);
        EXPECT_EQ(disk[100], ownBootCode ? 0xD5 : Disk::getBuiltInMbrBootCode()[100]);
        if (!ownBootCode) {
            EXPECT_EQ(disk[429], ' ');
            EXPECT_EQ(disk[430], ' ');
        }
        EXPECT_EQ(std::memcmp(disk, to.mbr.data(), 512), 0) << "the record holds what the disk holds";
        EXPECT_EQ(runTool("sfdisk --verify '" + image_.string() + "' >/dev/null; echo $?"), "0\n");
        const std::string dump = runTool("sfdisk -d '" + image_.string() + "'");
        EXPECT_NE(dump.find("start=        2048, size=       20480, type=83"), std::string::npos) << dump;
        EXPECT_NE(dump.find("start=       22528, size=        8192, type=7"), std::string::npos) << dump;
    }
    restoreFixupOptions().writeSourceMbrFirst = false;
}

} // namespace
} // namespace Tovra::Testing
