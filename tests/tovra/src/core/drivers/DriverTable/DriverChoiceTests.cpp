// The copy-driver table over a disk whose FAT, NTFS and ext volumes the
// real tools made: the driver the engine's choice takes, the one the
// partition check takes, that a driver's answer leaves the entry alone, and
// that a partition two drivers take is refused.
#include "tovra/src/core/startup/CloneEngine/TovraClonerImpl.h"
#include "tovra/src/core/drivers/Ext/Driver/DcExt.h"
#include "tovra/src/core/destination/DestinationLayout/PartitionLoader.h"
#include "tovra/src/core/drivers/DriverTable/CopyDriverTable.h"
#include "tovra/src/core/drivers/DriverTable/DriverChoice.h"
#include "tovra/src/core/drivers/DriverTable/DriverRecognisers.h"
#include "tovra/src/core/drivers/Fat/Driver/DcFat.h"
#include "tovra/src/core/drivers/Ntfs/Driver/DcNtfs.h"
#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/base/MessageIds/DriverTableMessageIds.h"

#include "ErrorCodeOf.h"

#include "destination/DestinationLayout/MachineDiskFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace Tovra::Testing {
namespace {

constexpr std::int64_t kSectors = 16384;

enum class Chosen { None, Ntfs, Fat, Ext };

struct Volume {
    const char* what;
    const char* make; // run on the volume file, its name appended
    std::uint8_t systemId;
    Chosen chosen;
    std::uint64_t checkMark; // what the partition check leaves in gflags
    std::uint8_t checkedId;  // the system id after the check
};

// Each volume is taken by exactly one driver, whatever order they are asked in.
const Volume kVolumes[] = {
    {"FAT16", "mkfs.fat -F 16 -s 2 -n FATVOL", 0x06, Chosen::Fat, CF_FAT16, 0x06},
    {"NTFS", "mkntfs -f -Q -F -q -L NTFSVOL", 0x07, Chosen::Ntfs, CF_NTFS, 0x07},
    {"NTFS under a FAT16 id", "mkntfs -f -Q -F -q", 0x06, Chosen::Ntfs, CF_NTFS, 0x07},
    {"ext4", "mkfs.ext4 -q -F", 0x83, Chosen::Ext, CF_EXT, 0x83},
};

std::int64_t startOf(std::size_t index)
{
    return 2048 + static_cast<std::int64_t>(index) * kSectors;
}

Chosen kindOf(const std::shared_ptr<CloneInterface>& driver)
{
    if (!driver)
        return Chosen::None;
    if (dynamic_cast<Ntfs::DcNtfs*>(driver.get()) != nullptr)
        return Chosen::Ntfs;
    if (dynamic_cast<DcExt*>(driver.get()) != nullptr)
        return Chosen::Ext;
    return dynamic_cast<DcFat*>(driver.get()) != nullptr ? Chosen::Fat : Chosen::None;
}

class DriverTableTest : public MachineDiskFixture {
protected:
    void prepareImage() override
    {
        for (const char* tool : {"mkfs.fat", "mkntfs", "mkfs.ext4"}) {
            int code = 0;
            runTool(std::string("command -v ") + tool, &code);
            if (code != 0)
                GTEST_SKIP() << tool << " is not installed";
        }
        std::string table = "label: dos\\n";
        for (std::size_t i = 0; i < std::size(kVolumes); ++i) {
            char id[8];
            std::snprintf(id, sizeof id, "%x", kVolumes[i].systemId);
            table += std::to_string(startOf(i)) + "," + std::to_string(kSectors) + "," + id + "\\n";
        }
        runTool("printf '" + table + "' | sfdisk -q '" + image_.string() + "'");
        const std::string volume = (folder_ / "volume.img").string();
        for (std::size_t i = 0; i < std::size(kVolumes); ++i) {
            runTool("rm -f '" + volume + "' && truncate -s " + std::to_string(kSectors * 512) + " '" + volume + "'");
            int code = 0;
            const std::string out = runTool(std::string(kVolumes[i].make) + " '" + volume + "'", &code);
            ASSERT_EQ(code, 0) << kVolumes[i].what << ": " << out;
            runTool("dd if='" + volume + "' of='" + image_.string() + "' bs=512 seek=" + std::to_string(startOf(i)) +
                    " conv=notrunc status=none");
        }
    }

    // The source's drive record, its partitions loaded and checked.
    ImageDriveRecord& load()
    {
        ImageDriveRecord& record = source_->getDriveRecord();
        record = destination_->getDriveRecord();
        GetAllPartInfo(*source_, *destination_, record, 0, true, false);
        return record;
    }

    std::shared_ptr<CloneInterface> choose(std::size_t index)
    {
        TovraClonerImpl engine(*manager_, nullptr);
        source_->setCurrentVolume(static_cast<std::uint32_t>(index));
        return chooseFileSystemDriver(engine, *source_, *destination_);
    }
};

TEST_F(DriverTableTest, EachVolumeGoesToTheDriverAskedFirstThatTakesIt)
{
    ImageDriveRecord& record = load();
    ASSERT_EQ(record.partitions.size(), std::size(kVolumes));
    for (std::size_t i = 0; i < std::size(kVolumes); ++i) {
        SCOPED_TRACE(kVolumes[i].what);
        const ImagePartitionRecord& entry = record.partitions[i];
        ASSERT_EQ(entry.firstSector, startOf(i));
        EXPECT_EQ(entry.gflags & (CF_FAT32 | CF_NTFS | CF_EXT | CF_SECTOR_COPY), kVolumes[i].checkMark);
        EXPECT_EQ(entry.systemId, kVolumes[i].checkedId);
        EXPECT_EQ(kindOf(choose(i)), kVolumes[i].chosen);
    }
}

// A FAT volume whose entry carries the NTFS mark: the NTFS driver takes a
// marked entry unread and the FAT driver reads the volume, so both take it.
// The copy's choice and the partition check refuse it, naming both, and
// leave the entry as it was.
TEST_F(DriverTableTest, APartitionTwoDriversTakeIsRefusedNamingBoth)
{
    ImageDriveRecord& record = load();
    ASSERT_FALSE(record.partitions.empty());
    ImagePartitionRecord& entry = record.partitions[0];
    ASSERT_EQ(entry.gflags & CF_FAT32, CF_FAT16);
    entry.gflags |= CF_NTFS;
    const std::uint64_t marks = entry.gflags;
    const std::int64_t used = entry.sectorsUsed;
    const std::vector<std::function<void()>> runs = {
        [&] { choose(0); },
        [&] { CheckPartition(*source_, *destination_, record, 0, entry, false); },
    };
    for (const std::function<void()>& run : runs) {
        const GError error = errorOf(run);
        EXPECT_EQ(error.getId(), static_cast<int>(ERROR_PARTITION_TAKEN_TWICE));
        EXPECT_EQ(error.getType(), GError::Declined);
        EXPECT_NE(error.getText().find("Partition 1 "), std::string::npos) << error.getText();
        EXPECT_NE(error.getText().find("FAT"), std::string::npos) << error.getText();
        EXPECT_NE(error.getText().find("NTFS"), std::string::npos) << error.getText();
        EXPECT_EQ(entry.gflags, marks);
        EXPECT_EQ(entry.sectorsUsed, used);
    }
}

// Every row's probe answers without touching the entry; the recogniser
// applies the answer, which is what canClone leaves.
TEST_F(DriverTableTest, AProbeLeavesTheEntryAndItsCallerAppliesTheAnswer)
{
    ImageDriveRecord& record = load();
    ASSERT_EQ(record.partitions.size(), std::size(kVolumes));
    for (std::size_t i = 0; i < std::size(kVolumes); ++i) {
        for (const CopyDriverRow& row : copyDriverRows()) {
            SCOPED_TRACE(std::string(kVolumes[i].what) + ", driver " + std::to_string(static_cast<int>(row.kind)));
            ImagePartitionRecord& entry = record.partitions[i];
            // Unmarked, so that each driver reads the volume.
            entry.gflags = 0;
            entry.sectorsUsed = 0;
            entry.systemId = kVolumes[i].systemId;
            const ImagePartitionRecord before = entry;
            const DriverAnswer answer = row.probe(*source_, *destination_, record, entry, 0);
            EXPECT_EQ(entry.gflags, before.gflags);
            EXPECT_EQ(entry.sectorsUsed, before.sectorsUsed);
            EXPECT_EQ(entry.systemId, before.systemId);
            EXPECT_EQ(entry.bootable, before.bootable);
            EXPECT_EQ(answer.takes, (row.kind == CopyDriverKind::Ntfs && kVolumes[i].chosen == Chosen::Ntfs) ||
                                        (row.kind == CopyDriverKind::Fat && kVolumes[i].chosen == Chosen::Fat) ||
                                        (row.kind == CopyDriverKind::Ext && kVolumes[i].chosen == Chosen::Ext));

            ImagePartitionRecord expected = before;
            answer.applyTo(expected);
            EXPECT_EQ(driverAccepts(row.kind, *source_, *destination_, record, entry, 0), answer.takes);
            EXPECT_EQ(entry.gflags, expected.gflags);
            EXPECT_EQ(entry.sectorsUsed, expected.sectorsUsed);
            EXPECT_EQ(entry.systemId, expected.systemId);
            if (answer.takes && row.kind == CopyDriverKind::Ntfs) {
                EXPECT_EQ(entry.gflags, CF_NTFS);
                EXPECT_GT(entry.sectorsUsed, 0);
            }
            if (answer.takes && row.kind == CopyDriverKind::Fat) {
                EXPECT_EQ(entry.gflags, CF_FAT16);
            }
        }
    }
}

} // namespace
} // namespace Tovra::Testing
