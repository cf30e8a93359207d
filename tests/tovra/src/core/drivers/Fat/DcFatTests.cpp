// The FAT driver's choice of the partitions it copies, over a disk whose FAT
// volumes mkfs.fat made and whose boot sectors the test then damages; the
// answer for a file whose chain ends before its size does.
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/base/MessageIds/FatMessageIds.h"
#include "tovra/src/core/base/InterfaceCallback.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/destination/DestinationLayout/PartitionDrivers.h"
#include "tovra/src/core/destination/DestinationLayout/PartitionLoader.h"
#include "tovra/src/core/drivers/Fat/Driver/DcFat.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"

#include "destination/DestinationLayout/MachineDiskFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace Tovra::Testing {
namespace {

constexpr std::int64_t kSectors = 8192;

struct Damage {
    const char* what;
    std::size_t offset; // in the boot sector; the byte written there
    char value;
};

// The first volume is whole; each later one has one damage of the table.
const Damage kDamages[] = {
    {"whole", 0, 0},
    {"no FAT copies", 16, 0},
    {"three sectors per cluster", 13, 3},
    {"no sectors per FAT", 22, 0},
};

std::int64_t startOf(std::size_t index)
{
    return 2048 + static_cast<std::int64_t>(index) * kSectors;
}

class FatDriverChoice : public MachineDiskFixture {
protected:
    void prepareImage() override
    {
        std::string table = "label: dos\\n";
        for (std::size_t i = 0; i < std::size(kDamages); ++i)
            table += std::to_string(startOf(i)) + "," + std::to_string(kSectors) + ",6\\n";
        runTool("printf '" + table + "' | sfdisk -q '" + image_.string() + "'");
        const std::string volume = (folder_ / "fat.img").string();
        int code = 0;
        const std::string out =
            runTool("mkfs.fat -F 16 -s 1 -n FATVOL -C '" + volume + "' " + std::to_string(kSectors / 2), &code);
        ASSERT_EQ(code, 0) << out;
        for (std::size_t i = 0; i < std::size(kDamages); ++i) {
            runTool("dd if='" + volume + "' of='" + image_.string() + "' bs=512 seek=" + std::to_string(startOf(i)) +
                    " conv=notrunc status=none");
            if (i == 0)
                continue;
            std::fstream disk(image_, std::ios::binary | std::ios::in | std::ios::out);
            disk.seekp(startOf(i) * 512 + static_cast<std::int64_t>(kDamages[i].offset));
            disk.put(kDamages[i].value);
            if (kDamages[i].offset == 22)
                disk.put('\0');
        }
    }
};

// A boot sector the driver cannot walk leaves the partition to the sector
// copy, whichever operation loads the disk.
TEST_F(FatDriverChoice, OnlyAVolumeTheDriverCanWalkIsItsToCopy)
{
    ImageDriveRecord& record = source_->getDriveRecord();
    record = destination_->getDriveRecord();
    GetAllPartInfo(*source_, *destination_, record, 0, true, false);
    ASSERT_EQ(record.partitions.size(), std::size(kDamages));
    for (std::size_t i = 0; i < std::size(kDamages); ++i) {
        SCOPED_TRACE(kDamages[i].what);
        ImagePartitionRecord& entry = record.partitions[i];
        ASSERT_EQ(entry.firstSector, startOf(i));
        const bool whole = i == 0;
        DcFat driver(&*source_, &*destination_, nullptr);
        EXPECT_EQ(driver.canClone(record, entry, 0), whole);
        EXPECT_EQ((entry.gflags & CF_SECTOR_COPY) != 0, !whole);
        EXPECT_EQ((entry.gflags & CF_FAT32) == CF_FAT16, whole);
        if (!whole) {
            EXPECT_EQ(entry.sectorsUsed, kSectors) << "every sector is copied";
        }
        EXPECT_EQ(entry.systemId, 0x06);
    }
}

class StatusLines : public InterfaceCallback {
public:
    void showStatusMessage(const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

// A destination partition without a sector size is unformatted: its name
// is "No name" with the warning on the status line; as a source it is
// "Unknown", unwarned. A formatted one shows its label either way.
TEST_F(FatDriverChoice, AnUnformattedDestinationIsWarnedOf)
{
    const std::size_t last = std::size(kDamages) - 1;
    {
        std::fstream disk(image_, std::ios::binary | std::ios::in | std::ios::out);
        disk.seekp(startOf(last) * 512 + 11);
        disk.write("\0\0", 2);
    }
    ImageDriveRecord& record = source_->getDriveRecord();
    record = destination_->getDriveRecord();
    GetAllPartInfo(*source_, *destination_, record, 0, true, false);
    ASSERT_EQ(record.partitions.size(), std::size(kDamages));
    const std::string warning = getMessageText(MSG_BAD_TARGET_BPB);
    struct Case {
        std::size_t partition;
        int side;
        const char* name;
        bool warned;
    };
    const Case cases[] = {
        {last, 1, "No name", true},
        {last, 0, "Unknown", false},
        {0, 1, "FATVOL", false},
        {0, 0, "FATVOL", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.partition) + " side " + std::to_string(c.side));
        StatusLines status;
        InterfaceCallback* before = installInterfaceCallback(&status);
        const std::string name =
            DcFat(&*source_, &*destination_, nullptr).GetFatPartName(record, c.side, record.partitions[c.partition]);
        installInterfaceCallback(before);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(status.lines, c.warned ? std::vector<std::string>{warning} : std::vector<std::string>{});
    }
    // The name a restore's destination picker shows: the driver takes no
    // unformatted partition, and is asked for its name all the same.
    for (const TransferOption option : {OPTION_FILE_TO_PART, OPTION_PART_TO_PART}) {
        SCOPED_TRACE(transferOptionName(option));
        const bool restore = option == OPTION_FILE_TO_PART;
        source_->setTransferOption(option);
        StatusLines status;
        InterfaceCallback* before = installInterfaceCallback(&status);
        char name[64] = {};
        GetPartName(*source_, *destination_, record, 1, record.partitions[last], name, sizeof name, false);
        installInterfaceCallback(before);
        EXPECT_EQ(std::string(name), restore ? "No name" : "");
        EXPECT_EQ(status.lines, restore ? std::vector<std::string>{warning} : std::vector<std::string>{});
    }
    source_->setTransferOption(OPTION_NONE);
}

class ShortFileAnswers : public QuestionCallback {
public:
    ShortFileAnswers(bool canAsk, bool yes) : canAsk_(canAsk), yes_(yes) {}
    bool canAsk() const override { return canAsk_; }
    bool askYesNo(const char*, std::uint32_t messageId, bool, int, int, int) override
    {
        asked.push_back(messageId);
        return yes_;
    }
    std::vector<std::uint32_t> asked;

private:
    bool canAsk_;
    bool yes_;
};

// -FRO copies the file short without a question; someone at the screens is
// asked; an unattended run stops on it.
TEST_F(FatDriverChoice, AShortFileIsCopiedShortWhenForcedOrAnsweredAndStopsAnUnattendedRun)
{
    struct Case {
        const char* name;
        bool forced;
        bool batch;
        bool canAsk;
        bool yes;
        bool copied;
        bool asked;
    };
    const Case cases[] = {
        {"forced", true, false, true, false, true, false},
        {"forced in batch", true, true, false, false, true, false},
        {"answered yes", false, false, true, true, true, true},
        {"answered no", false, false, true, false, false, true},
        {"batch", false, true, true, true, false, false},
        {"no screen", false, false, false, true, false, false},
    };
    const bool forced = engineRunFlags().forceCloning;
    const bool batch = legacyRunFlags().batch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShortFileAnswers answers(c.canAsk, c.yes);
        QuestionCallback* before = installQuestionCallback(&answers);
        engineRunFlags().forceCloning = c.forced;
        legacyRunFlags().batch = c.batch;
        const bool copied = ignoreShortFile("\\DIR\\BIG.BIN");
        installQuestionCallback(before);
        EXPECT_EQ(copied, c.copied);
        EXPECT_EQ(answers.asked, c.asked ? std::vector<std::uint32_t>{QUESTION_ACTUAL_SIZE_LESS_IGNORE_IT}
                                         : std::vector<std::uint32_t>{});
    }
    engineRunFlags().forceCloning = forced;
    legacyRunFlags().batch = batch;
}

} // namespace
} // namespace Tovra::Testing
