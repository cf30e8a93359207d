#include "tovra/src/core/operations/CopyOperations/CloneOperationFlags.h"
#include "tovra/src/core/operations/CopyOperations/SourceChecks.h"

#include "tovra/src/core/startup/CloneEngine/CloneEngineFixture.h"
#include "tovra/src/core/startup/CloneEngine/TovraClonerImpl.h"
#include "tovra/src/core/destination/DestinationLayout/BootPartition.h"
#include "tovra/src/core/destination/DestinationLayout/MachineDiskFixture.h"
#include "tovra/src/core/destination/DestinationLayout/PartitionLoader.h"
#include "tovra/src/core/targets/ClonePoint/DestinationPlan.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/base/MessageIds/CopyMessageIds.h"
#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/layout/PartitionTable/PartitionTable.h"
#include "tovra/src/core/run/RunOptions/LayoutState.h"
#include "tovra/src/core/base/TransferOptions.h"
#include "tovra/src/core/layout/VolumeSettings/VolumeSettings.h"

#include "Corvane/CorvaneMgr.h"
#include "Utilities/ConfigurationServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

struct Volume {
    std::uint32_t start;
    std::uint32_t sectors;
    const char* type;   // sfdisk type
    const char* label;  // mkfs.fat label; null: the boot record is zeroed
};

// The disk's partitions made with sfdisk and mkfs.fat, before the machine
// starts; the tests read them back as the source of an operation.
class SourceChecks : public MachineDiskFixture {
protected:
    virtual std::vector<Volume> volumes() const = 0;

    void prepareImage() override
    {
        std::string script = "label: dos\n";
        for (const Volume& v : volumes())
            script += std::to_string(v.start) + "," + std::to_string(v.sectors) + "," + v.type + "\n";
        runTool("printf '" + script + "' | sfdisk '" + image_.string() + "'");
        for (const Volume& v : volumes()) {
            const fs::path volume = folder_ / "volume.img";
            fs::remove(volume);
            if (v.label != nullptr)
                runTool(std::string("mkfs.fat -F 16 -s 1 -n ") + v.label + " -C '" + volume.string() + "' " +
                        std::to_string(v.sectors / 2));
            else
                runTool("dd if=/dev/zero of='" + volume.string() + "' bs=512 count=1 status=none");
            runTool("dd if='" + volume.string() + "' of='" + image_.string() + "' bs=512 seek=" +
                    std::to_string(v.start) + " conv=notrunc status=none");
        }
    }

    void SetUp() override
    {
        MachineDiskFixture::SetUp();
        legacyRunFlags() = LegacyRunFlags{};
        cloneOperationFlags() = CloneOperationFlags{};
        Corvane::CorvaneMgr::getStaticHandle().getConfiguration(settings_);
    }

    void TearDown() override
    {
        legacyRunFlags() = LegacyRunFlags{};
        cloneOperationFlags() = CloneOperationFlags{};
        restoreFixupOptions() = RestoreFixupOptions{};
        if (settings_) {
            settings_.setBool("Tovra::flagIgnoreVIRIRIZUZ", false);
            settings_.get()->remove("Tovra::Volumes");
        }
        MachineDiskFixture::TearDown();
    }

    // Disk 1 as the source of the operation.
    ImageDriveRecord& loadSource(TransferOption option)
    {
        source_->setTransferOption(option);
        ImageDriveRecord& record = source_->getDriveRecord();
        EXPECT_TRUE(GetDriveData(*source_, *destination_, record, 1, 0, true));
        SortPartitionTable(record, true);
        return record;
    }

    // The image from sector first on, as sha256sum gives it.
    std::string digestFrom(std::uint64_t first) const
    {
        flushDisk();
        return runTool("dd if='" + image_.string() + "' bs=512 skip=" + std::to_string(first) +
                       " status=none | sha256sum");
    }

    // The image's first sectors.
    std::string head(std::size_t sectors) const
    {
        flushDisk();
        std::string bytes(sectors * 512, '\0');
        std::ifstream(image_, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return bytes;
    }

    static std::vector<std::int64_t> starts(const ImageDriveRecord& record)
    {
        std::vector<std::int64_t> found;
        for (const ImagePartitionRecord& entry : record.partitions)
            found.push_back(entry.firstSector);
        return found;
    }

    Utilities::ConfigurationRef settings_;
};

// One FAT16 partition whose boot record is zeroed.
class BrokenOnlyPartition : public SourceChecks {
protected:
    std::vector<Volume> volumes() const override { return {{2048, 16384, "6", nullptr}}; }
};

TEST_F(BrokenOnlyPartition, BatchRunRefusesTheDiskAndWritesNothing)
{
    ImageDriveRecord& record = loadSource(OPTION_DISK_TO_FILE);
    ASSERT_EQ(record.partitions.size(), 1u);
    const std::string before = digestFrom(0);
    for (const bool wizard : {false, true}) {
        legacyRunFlags().batch = !wizard;
        legacyRunFlags().wizard = wizard;
        EXPECT_EQ(raisedId([&] { checkSourcePartitions(*source_, *destination_); }),
                  static_cast<int>(ERROR_NO_FORMATTED_SOURCE_PARTITIONS))
            << (wizard ? "wizard" : "batch");
    }
    EXPECT_EQ(digestFrom(0), before) << "the check wrote to the source";

    // Asked, the partition is copied sector by sector.
    legacyRunFlags() = LegacyRunFlags{};
    ASSERT_TRUE(checkSourcePartitions(*source_, *destination_));
    ASSERT_EQ(record.partitions.size(), 1u);
    EXPECT_NE(record.partitions[0].gflags & CF_SECTOR_COPY, 0u);

    // Copied sector by sector, it keeps its size on the destination.
    markFixedSizePartitions(record);
    EXPECT_EQ(getVolumeSizeCode(0), kSizeFixed);
}

// The product's boot partition first, a data partition, a partition whose
// boot record is zeroed, and a Havrel partition.
class FourPartitions : public SourceChecks {
protected:
    std::vector<Volume> volumes() const override
    {
        return {{2048, 16384, "6", "-VIRIRIZUZ-"},
                {18432, 16384, "6", "DATA"},
                {34816, 16384, "6", nullptr},
                {51200, 16384, "44", "HAVREL"}};
    }
};

TEST_F(FourPartitions, KeptPartitionsByRunAndSwitches)
{
    const struct {
        const char* name;
        bool batch;
        bool ignoreBootPartition;
        std::vector<std::int64_t> kept;
        bool bootPartitionHeld;
    } cases[] = {
        // The unreadable one is copied sector by sector: asked, and in a
        // batch run, where nobody answers.
        {"batch", true, false, {2048, 18432, 34816, 51200}, true},
        {"batch, boot partition ignored", true, true, {18432, 34816, 51200}, false},
        {"asked", false, false, {2048, 18432, 34816, 51200}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cloneOperationFlags() = CloneOperationFlags{};
        legacyRunFlags().batch = c.batch;
        settings_.setBool("Tovra::flagIgnoreVIRIRIZUZ", c.ignoreBootPartition);
        ImageDriveRecord& record = loadSource(OPTION_DISK_TO_FILE);
        ASSERT_EQ(record.partitions.size(), 4u);
        record.estimatedUsed = 100000; // only a partition left out lowers it
        ASSERT_TRUE(checkSourcePartitions(*source_, *destination_));
        EXPECT_EQ(starts(record), c.kept);
        EXPECT_EQ(cloneOperationFlags().sourceHoldsBootPartition, c.bootPartitionHeld);
        EXPECT_EQ(record.estimatedUsed, 100000u);
        for (const ImagePartitionRecord& entry : record.partitions) {
            const bool sectorCopy = entry.firstSector == 34816 || entry.firstSector == 51200;
            EXPECT_EQ((entry.gflags & CF_SECTOR_COPY) != 0, sectorCopy) << entry.firstSector;
        }
    }
}

TEST_F(FourPartitions, PartitionCaptureKeepsTheSelectedPartitionOnly)
{
    legacyRunFlags().batch = true;
    ImageDriveRecord& record = loadSource(OPTION_PART_TO_FILE);
    ASSERT_EQ(record.partitions.size(), 4u);
    record.partitions[1].flagInp = 0x1;
    ASSERT_TRUE(checkSourcePartitions(*source_, *destination_));
    EXPECT_EQ(starts(record), std::vector<std::int64_t>{18432});
    EXPECT_EQ(source_->getCurrentVolume(), 0u);
    // The boot partition not selected: the source does not hold it.
    EXPECT_FALSE(cloneOperationFlags().sourceHoldsBootPartition);

    // A partition copy goes on with the partition it was given, also when
    // one before it is left out.
    settings_.setBool("Tovra::flagIgnoreVIRIRIZUZ", true);
    ImageDriveRecord& again = loadSource(OPTION_PART_TO_PART);
    source_->setCurrentVolume(3);
    ASSERT_TRUE(checkSourcePartitions(*source_, *destination_));
    ASSERT_EQ(again.partitions.size(), 3u);
    EXPECT_EQ(again.partitions[source_->getCurrentVolume()].firstSector, 51200);
}

TEST_F(FourPartitions, ConsoleCaptureMarksTheFirstPlainFatOrNtfsPrimaryActive)
{
    ImageDriveRecord& record = loadSource(OPTION_DISK_TO_FILE);
    ASSERT_EQ(record.partitions.size(), 4u);
    const struct {
        const char* name;
        std::uint8_t firstId;
        int activeBefore; // -1 none
        std::int64_t active;
    } cases[] = {
        {"first plain FAT", 0x06, -1, 2048},
        {"hidden FAT passed over", 0x16, -1, 18432},
        {"diagnostic partition passed over", 0x12, -1, 18432},
        {"one already active", 0x06, 3, 51200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageDriveRecord copy = record;
        copy.partitions[0].systemId = c.firstId;
        for (std::size_t i = 0; i < copy.partitions.size(); ++i)
            copy.partitions[i].bootable = static_cast<int>(i) == c.activeBefore;
        setupActivePartition(*source_, *destination_, copy);
        std::vector<std::int64_t> active;
        for (const ImagePartitionRecord& entry : copy.partitions)
            if (entry.bootable)
                active.push_back(entry.firstSector);
        EXPECT_EQ(active, std::vector<std::int64_t>{c.active});
    }
}

class SaveBootPartition : public CloneEngineFixture {};

TEST_F(SaveBootPartition, FourPrimarySlotsLeaveNoneForTheBootPartition)
{
    const struct {
        const char* name;
        bool keep;
        int primaries;
        int logicals;
        bool refused;
    } cases[] = {
        {"three primaries and a logical", true, 3, 1, true},
        {"three primaries", true, 3, 0, false},
        {"two primaries and logicals", true, 2, 3, false},
        {"four primaries", true, 4, 0, true},
        {"four primaries, nothing to keep", false, 4, 0, false},
    };
    for (const auto& c : cases) {
        restoreFixupOptions().virirIzuzPresent = c.keep;
        ImageDriveRecord record;
        for (int i = 0; i < c.primaries + c.logicals; ++i) {
            ImagePartitionRecord entry;
            entry.systemId = 0x06;
            entry.extended = i >= c.primaries;
            record.partitions.push_back(entry);
        }
        EXPECT_EQ(raisedId([&] { CheckSaveViririzuz(record); }),
                  c.refused ? static_cast<int>(ERROR_CANNOT_SAVE_VIRIRIZUZ_PARTITION_4_IN) : 0)
            << c.name;
    }
    restoreFixupOptions() = RestoreFixupOptions{};
}

std::array<std::uint8_t, 512> usbBootRecord()
{
    std::array<std::uint8_t, 512> mbr{};
    std::copy(kTovraUsbMbrHead.begin(), kTovraUsbMbrHead.end(), mbr.begin());
    std::copy(kTovraUsbMbrTail.begin(), kTovraUsbMbrTail.end(), mbr.begin() + kTovraUsbMbrTailOffset);
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    return mbr;
}

// A copy routine takes the sector sizes its gate judged: the same sizes and
// partition pass; sizes that changed after the gate, another partition or
// no gate at all are the internal error, before anything is written.
class PlannedSectorSizes : public CloneEngineFixture {};

TEST_F(PlannedSectorSizes, ACopyRoutineTakesOnlyTheSizesItsGateJudged)
{
    struct Case {
        const char* name;
        bool planned;
        std::uint32_t plannedTo;
        std::int64_t plannedPartition;
        std::int64_t partition;
        bool passes;
    };
    const Case cases[] = {
        {"a disk as judged", true, 4096, -1, -1, true},
        {"a partition as judged", true, 4096, 1, 1, true},
        {"the destination's sectors changed", true, 512, -1, -1, false},
        {"another partition", true, 4096, 0, 1, false},
        {"no gate", false, 4096, -1, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClonePoint source;
        ClonePoint destination;
        source.getDriveRecord().bytesPerSector = 512;
        destination.getDriveRecord().bytesPerSector = 4096;
        clearDestinationPlan();
        if (c.planned) {
            DestinationPlan plan;
            plan.destination = &destination;
            plan.sourceSectorSize = 512;
            plan.destinationSectorSize = c.plannedTo;
            plan.sourcePartition = c.plannedPartition;
            setDestinationPlan(plan);
        }
        bool refused = false;
        try {
            requirePlannedSectorSizes(source, destination, c.partition);
        } catch (const GError& error) {
            refused = true;
            EXPECT_EQ(error.getType(), GError::Internal);
            EXPECT_NE(error.getText().find("not checked before writing"), std::string::npos) << error.getText();
        }
        EXPECT_EQ(refused, !c.passes);
    }
    clearDestinationPlan();
}

TEST(UsbBootRecord, RecognisedByItsCodeWhateverItsTimeStampAndTable)
{
    const struct {
        const char* name;
        std::size_t offset; // 512: unchanged
        bool recognised;
    } cases[] = {
        {"as written", 512, true},        {"time stamp", 220, true},   {"partition table", 450, true},
        {"first code byte", 0, false},    {"last head byte", 217, false}, {"first tail byte", 224, false},
        {"last tail byte", 445, false},
    };
    for (const auto& c : cases) {
        std::array<std::uint8_t, 512> mbr = usbBootRecord();
        if (c.offset < mbr.size())
            mbr[c.offset] ^= 0x5A;
        EXPECT_EQ(isTovraUSBMbr(mbr.data()), c.recognised) << c.name;
    }
    // The program's own boot code is distinct from an empty record's.
    std::array<std::uint8_t, 512> empty{};
    EXPECT_FALSE(isTovraUSBMbr(empty.data()));
}

class UsbBootMedium : public BrokenOnlyPartition {};

TEST_F(UsbBootMedium, BootTrackIsCopiedAndTheGeometryWrittenForTheDestination)
{
    const std::array<std::uint8_t, 512> mbr = usbBootRecord();
    ClonePoint plain;
    checkTovraUSBMbr(plain);
    EXPECT_FALSE(plain.getBool("Tovra::FlagImageBoot", false));
    std::copy(mbr.begin(), mbr.end(), source_->getDriveRecord().mbr.begin());
    checkTovraUSBMbr(*source_);
    EXPECT_TRUE(source_->getBool("Tovra::FlagImageBoot", false));

    // The destination is disk 1: sector 2 gets its heads, cylinders and
    // sectors per track, and nothing else of it changes.
    ImageDriveRecord& to = destination_->getDriveRecord();
    to.cylinders = 0x0123;
    std::string before = head(4);
    const std::string rest = digestFrom(4);
    fixTovraUSBMbrGeometry(plain, *destination_);
    EXPECT_EQ(head(4), before) << "a source without the boot record changes nothing";
    fixTovraUSBMbrGeometry(*source_, *destination_);
    const std::string after = head(4);
    const std::size_t at = 2 * 512 + 496;
    EXPECT_EQ(static_cast<std::uint8_t>(after[at]), 255);
    EXPECT_EQ(static_cast<std::uint8_t>(after[at + 1]), 0x23);
    EXPECT_EQ(static_cast<std::uint8_t>(after[at + 2]), 0x01);
    EXPECT_EQ(static_cast<std::uint8_t>(after[at + 3]), 63);
    before.replace(at, 4, after.substr(at, 4));
    EXPECT_EQ(after, before);
    EXPECT_EQ(digestFrom(4), rest);
}

} // namespace
} // namespace Tovra::Testing
