/*
 * Checks the code that changes partition ids and active flags in the first sector of a disk, and
 * the question asked before a FAT16 volume outgrows its limit. The fixture partitions an image
 * with sfdisk or sgdisk and serves it as disk 0; after each change the same tools or a raw sector
 * read judge the result. The last test needs nothing from the image and works on the source and
 * destination records alone.
 */
#include "tovra/src/core/destination/DestinationLayout/PartitionLoader.h"
#include "tovra/src/core/destination/DestinationLayout/SystemIds.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/targets/SectorIo/SectorIo.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"

#include "MachineDiskFixture.h"

#include <cstring>

namespace Tovra::Testing {
namespace {

// Derived fixtures choose the partition table through gpt_ and hybrid_, and do so in their
// constructors because prepareImage reads both during set-up.
class SystemIdImage : public MachineDiskFixture {
protected:
    void prepareImage() override
    {
        if (gpt_)
            runTool("sgdisk -o -n 1:2048:+8M -t 1:af00 -n 2:0:+8M -t 2:0700 " + hybrid_ + " '" + image_.string() + "'");
        else
            runTool("printf 'label: dos\\n2048,8192,83\\n10240,8192,83\\n' | sfdisk '" + image_.string() + "'");
    }

    // The entry goes in at index 1 behind a blank one and is made the current volume. The
    // reference points into the partition vector, so the next call invalidates it.
    ImagePartitionRecord& current(std::int64_t first, std::uint8_t id)
    {
        ImagePartitionRecord entry;
        entry.firstSector = first;
        entry.sectorCount = 8192;
        entry.systemId = id;
        destination_->getDriveRecord().partitions = {ImagePartitionRecord{}, entry};
        destination_->setCurrentVolume(1);
        return destination_->getDriveRecord().partitions[1];
    }

    std::array<std::uint8_t, 4> bootFlags()
    {
        // A slot has 16 bytes and its first is the active flag, hence 446, 462, 478 and 494.
        std::uint8_t sector[512];
        EXPECT_EQ(DiskRead(0, 0, 1, sector, 1), 0);
        return {sector[446], sector[462], sector[478], sector[494]};
    }

    bool gpt_ = false;
    std::string hybrid_;
};

TEST_F(SystemIdImage, ThePartitionTypeIsWrittenIntoItsSlot)
{
    current(10240, 0x07);
    UpdatePartitionType(*source_, *destination_);
    // sfdisk opens the image file itself, so the written sector has to reach it first.
    flushDisk();
    const std::string dump = runTool("sfdisk -d '" + image_.string() + "'");
    EXPECT_NE(dump.find("start=       10240, size=        8192, type=7"), std::string::npos) << dump;
    // The neighbour slot must keep its id.
    EXPECT_NE(dump.find("start=        2048, size=        8192, type=83"), std::string::npos) << dump;
    int code = 0;
    runTool("sfdisk --verify '" + image_.string() + "'", &code);
    EXPECT_EQ(code, 0);

    // No slot starts at sector 30000, so the type has nowhere to go. The call must raise an error
    // and leave the image byte for byte as it was, not fall back to the slot with the same index.
    current(30000, 0x07);
    const std::string before = contentOf(image_);
    std::string message;
    try {
        UpdatePartitionType(*source_, *destination_);
    } catch (const GError& error) {
        message = error.getText();
    }
    EXPECT_EQ(message, "Primary partition not found");
    EXPECT_EQ(contentOf(image_), before);
}

TEST_F(SystemIdImage, UsedSlotsOfTheMbr)
{
    EXPECT_EQ(NormalCheckPartitionInfo(*source_, *destination_, true, 0), 2);
    std::uint8_t sector[512];
    ASSERT_EQ(DiskRead(0, 0, 1, sector, 1), 0);
    // A slot starting at LBA 0 counts as unused.
    sector[446 + 16 + 8] = sector[446 + 16 + 9] = sector[446 + 16 + 10] = sector[446 + 16 + 11] = 0;
    ASSERT_EQ(DiskWrite(0, 0, 1, sector, 1), 0);
    EXPECT_EQ(NormalCheckPartitionInfo(*source_, *destination_, true, 0), 1);
    // Without the 0xAA of the boot signature the sector is no partition table and counts no used
    // slots, though slot 0 still holds its entry.
    sector[511] = 0;
    ASSERT_EQ(DiskWrite(0, 0, 1, sector, 1), 0);
    EXPECT_EQ(NormalCheckPartitionInfo(*source_, *destination_, true, 0), 0);
    EXPECT_THROW(NormalCheckPartitionInfo(*source_, *destination_, true, 9), GError);
}

class HybridMbr : public SystemIdImage {
protected:
    HybridMbr()
    {
        gpt_ = true;
        // Puts both GPT partitions into MBR slots next to the protective one, which gives the code
        // a slot to activate.
        hybrid_ = "-h 1:2";
    }
};

TEST_F(HybridMbr, TheFatOrNtfsSlotBesideHfsBecomesActive)
{
    destination_->getDriveRecord().diskFormat = kFormatGptDisk;
    const std::array<std::uint8_t, 4> before = bootFlags();
    activateHybridMbrPartition(*source_, *destination_);
    const std::array<std::uint8_t, 4> after = bootFlags();
    int active = -1;
    for (int i = 0; i < 4; ++i)
        if (after[i] == 0x80)
            active = i;
    std::uint8_t sector[512];
    ASSERT_EQ(DiskRead(0, 0, 1, sector, 1), 0);
    // Has to stop the test here: the next line uses the slot number as an offset, and -1 would
    // read the bytes before the table.
    ASSERT_NE(active, -1) << "flags before " << int(before[0]) << int(before[1]) << int(before[2]);
    EXPECT_EQ(sector[446 + 16 * active + 4], 0x07);
    int code = 0;
    // The active flag must not upset the GPT check of the hybrid table.
    runTool("sgdisk -v '" + image_.string() + "'", &code);
    EXPECT_EQ(code, 0);
    // An MBR destination is left alone.
    destination_->getDriveRecord().diskFormat = kFormatBiosDisk;
    // The flag is cleared first so that a wrong activation would show. Had it stayed at 0x80,
    // setting it again would leave the image unchanged and the comparison would pass anyway.
    sector[446 + 16 * active] = 0;
    ASSERT_EQ(DiskWrite(0, 0, 1, sector, 1), 0);
    const std::string unchanged = contentOf(image_);
    activateHybridMbrPartition(*source_, *destination_);
    EXPECT_EQ(contentOf(image_), unchanged);
}

class ProtectiveMbr : public SystemIdImage {
protected:
    ProtectiveMbr() { gpt_ = true; }
};

TEST_F(ProtectiveMbr, APlainProtectiveMbrIsNotChanged)
{
    destination_->getDriveRecord().diskFormat = kFormatGptDisk;
    const std::string before = contentOf(image_);
    // The table has just its protective slot, so there is no FAT or NTFS slot to activate and
    // nothing may be written.
    activateHybridMbrPartition(*source_, *destination_);
    EXPECT_EQ(contentOf(image_), before);
}

// Counts the yes/no questions and answers yes.
class CountedQuestions : public QuestionCallback {
public:
    bool canAsk() const override { return true; }
    bool askYesNo(const char*, std::uint32_t, bool, int, int, int) override
    {
        ++asked;
        return true;
    }
    int asked = 0;
};

// The question whether a FAT16 partition becomes one of 64 KiB clusters on
// a destination above the FAT16 limit: the limit counts 512-byte sectors
// on disks of either sector size.
TEST_F(SystemIdImage, TheFat16LimitCountsBytesOnEitherSectorSize)
{
    struct Case {
        const char* what;
        std::uint32_t fromSector;
        std::int64_t fromSectors;
        std::uint32_t toSector;
        std::int64_t toSectors;
        bool asked;
    };
    // In 512-byte sectors the limit is about 4194304. 600000 sectors of 4096 bytes are 4800000 of
    // those: above it, so the second source is already too large and nothing is asked, while the
    // third destination crosses it. 300000 are 2400000 and stay below.
    const Case cases[] = {
        {"2 GiB onto 2.5 GiB, 512-byte sectors", 512, 4000000, 512, 5000000, true},
        {"2.4 GiB of 4096-byte sectors onto 2.5 GiB", 4096, 600000, 512, 5000000, false},
        {"2 GiB onto 2.4 GiB of 4096-byte sectors", 512, 4000000, 4096, 600000, true},
        {"1 GiB onto 1.2 GiB of 4096-byte sectors", 512, 2000000, 4096, 300000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImagePartitionRecord s;
        s.systemId = 0x06;
        s.sectorCount = c.fromSectors;
        source_->getDriveRecord().bytesPerSector = c.fromSector;
        source_->getDriveRecord().partitions = {s};
        ImagePartitionRecord d = s;
        d.sectorCount = c.toSectors;
        destination_->getDriveRecord().bytesPerSector = c.toSector;
        destination_->getDriveRecord().partitions = {d};
        CountedQuestions questions;
        installQuestionCallback(&questions);
        // True in all four cases: either the answer is yes or no question comes up.
        EXPECT_TRUE(ConfirmSystemIdChanges(*source_, *destination_, 1));
        // The callback is a local of this round, so it is taken out before it goes out of scope.
        installQuestionCallback(nullptr);
        EXPECT_EQ(questions.asked, c.asked ? 1 : 0);
    }
}

} // namespace
} // namespace Tovra::Testing
