#include "tovra/src/core/drivers/Grub/GrubRepair.h"

#include "Core/ByteOrder.h"
#include "Disk/PartitionNode/Gpt/GptPartitionType.h"
#include "Disk/VolumeProperties/VolumePropertiesGpt.h"
#include "tovra/src/core/drivers/Grub/GrubClass.h"
#include "tovra/src/core/drivers/Grub/GrubSector.h"
#include "tovra/src/core/base/TransferOptions.h"
#include "Utilities/Settings/SettingKeys.h"

#include "destination/DestinationLayout/MachineDiskFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace Tovra::Testing {
namespace {

namespace Keys = Utilities::Keys;

using Sector = std::array<std::uint8_t, 512>;

Sector grubSector(bool grub2, std::uint64_t stage)
{
    Sector s{};
    std::memcpy(s.data() + 0x180, "GRUB ", 6);
    Core::storeLittleEndian16(s.data() + 510, 0xAA55);
    if (grub2) {
        Core::storeLittleEndian16(s.data() + 90, 0x8000);
        Core::storeLittleEndian64(s.data() + 92, stage);
    } else {
        Core::storeLittleEndian32(s.data() + 68, static_cast<std::uint32_t>(stage));
    }
    return s;
}

ImagePartitionRecord partition(std::int64_t first, std::int64_t count)
{
    ImagePartitionRecord entry;
    entry.systemId = 0x83;
    entry.firstSector = first;
    entry.sectorCount = count;
    return entry;
}

class GrubRepair : public MachineDiskFixture {
protected:
    void SetUp() override
    {
        MachineDiskFixture::SetUp();
        ImageDriveRecord& from = source_->getDriveRecord();
        from.sectorsPerTrack = 63;
        from.partitions = {partition(2048, 100000), partition(102048, 20000)};
        source_->setTransferOption(OPTION_DISK_TO_FILE);
    }

    std::shared_ptr<GrubClass> test(const Sector& master)
    {
        std::copy(master.begin(), master.end(), source_->getDriveRecord().mbr.begin());
        return TestForGrub(*source_, *destination_, nullptr);
    }
};

struct FindingCase {
    const char* name;
    Sector master;
    TransferOption option;
    bool found;
    bool grub2;
    std::int32_t stagePartition;
    bool imageBoot;
};

TEST_F(GrubRepair, TheMasterBootRecordTellsWhereTheStageLiesAndWhetherTheBootTrackTravels)
{
    const FindingCase cases[] = {
        {"no GRUB", Sector{}, OPTION_DISK_TO_FILE, false, false, -1, false},
        {"GRUB 2 core image in the boot track, captured", grubSector(true, 1), OPTION_DISK_TO_FILE, false, true, -1,
         true},
        {"GRUB 2 core image in the boot track, restored", grubSector(true, 1), OPTION_FILE_TO_DISK, true, true, -1,
         false},
        {"GRUB 2 core image in the second partition", grubSector(true, 110000), OPTION_DISK_TO_DISK, true, true, 1,
         false},
        {"legacy stage2 in the first partition", grubSector(false, 3000), OPTION_DISK_TO_FILE, true, false, 0, false},
        {"GRUB 2 core image beyond 2 TiB, outside every partition", grubSector(true, 0x123456789Aull),
         OPTION_DISK_TO_FILE, true, true, -1, false},
    };
    for (const FindingCase& c : cases) {
        SCOPED_TRACE(c.name);
        source_->setBool("Tovra::FlagImageBoot", false);
        source_->setTransferOption(c.option);
        const std::shared_ptr<GrubClass> grub = test(c.master);
        EXPECT_EQ(source_->get(Keys::kFlagImageBoot), c.imageBoot);
        ASSERT_EQ(grub != nullptr, c.found);
        if (!grub)
            continue;
        EXPECT_EQ(grub->IsGrub2(), c.grub2);
        EXPECT_EQ(grub->stagePartition, c.stagePartition);
        EXPECT_EQ(grub->sourceStageSector, Grub::stageSectorOf(c.master.data(), c.grub2));
        EXPECT_FALSE(grub->bootSectorCopy.has_value());
    }
}

TEST_F(GrubRepair, LegacyStage2OutsideThePartitionsCarriesTheBootTrackWhileItsObjectLives)
{
    source_->setBool("Tovra::FlagImageBoot", false);
    {
        const std::shared_ptr<GrubClass> grub = test(grubSector(false, 100));
        ASSERT_TRUE(grub);
        EXPECT_EQ(grub->stagePartition, -1);
        EXPECT_TRUE(source_->get(Keys::kFlagImageBoot));
    }
    EXPECT_FALSE(source_->get(Keys::kFlagImageBoot));
}

TEST_F(GrubRepair, NoLiloTurnsGrubOffAndNoWriteMakesNoObject)
{
    source_->setBool("Tovra::FlagNoLilo", true);
    source_->setBool("Tovra::FlagNoGrub", false);
    EXPECT_FALSE(test(grubSector(true, 110000)));
    EXPECT_TRUE(source_->get(Keys::kFlagNoGrub));

    source_->setBool("Tovra::FlagNoLilo", false);
    EXPECT_TRUE(test(grubSector(true, 110000)));
    EXPECT_FALSE(source_->get(Keys::kFlagNoGrub));
    destination_->setBool("Corvane::noWrite", true);
    EXPECT_FALSE(test(grubSector(true, 110000)));
}

TEST_F(GrubRepair, APartitionBootSectorIsKeptAsTheObjectsCopy)
{
    const Sector pbs = grubSector(false, 3000);
    const std::shared_ptr<GrubClass> grub = TestForGrub(*source_, *destination_, pbs.data());
    ASSERT_TRUE(grub);
    ASSERT_TRUE(grub->bootSectorCopy.has_value());
    EXPECT_EQ(*grub->bootSectorCopy, pbs);
    EXPECT_EQ(grub->homePartition, static_cast<std::int32_t>(destination_->getCurrentVolume()));
}

// The master boot record's pointer, written at the end of the operation.
TEST_F(GrubRepair, TheMasterBootRecordsPointerIsComputedInSixtyFourBits)
{
    const std::int64_t first = 5'000'000'000;
    destination_->getDriveRecord().partitions = {partition(first, 1'000'000)};
    for (const bool grub2 : {true, false}) {
        SCOPED_TRACE(grub2 ? "GRUB 2" : "legacy");
        const Sector master = grubSector(grub2, 3000);
        std::copy(master.begin(), master.end(), destination_->getDriveRecord().mbr.begin());
        destination_->setInt("Tovra::FlagMBR", 'F');
        destination_->setBool("Tovra::ForceDiskSignaturePreserve", false);
        GrubHolder holder;
        if (grub2)
            holder.masterBootRecord = std::make_shared<GrubClass>(*source_, *destination_, 0, 3000, nullptr, 0, -1);
        else
            holder.masterBootRecord = std::make_shared<GrubClass_1_5>(*source_, *destination_, 0, 3000, nullptr, 0, -1);
        holder.masterBootRecord->firstBlock = 1000;
        holder.masterBootRecord->blockSize = 4096;
        FixupGrub(*destination_, holder);
        const std::uint8_t* mbr = destination_->getDriveRecord().mbr.data();
        if (grub2) {
            EXPECT_EQ(Core::loadLittleEndian64(mbr + 92), static_cast<std::uint64_t>(first) + 8000);
            EXPECT_EQ(destination_->get(Keys::kFlagMBR), 'L');
        } else {
            // A legacy pointer cannot name the sector: left as the copy wrote it.
            EXPECT_EQ(Core::loadLittleEndian32(mbr + 68), 3000u);
            EXPECT_EQ(destination_->get(Keys::kFlagMBR), 'F');
        }
        EXPECT_TRUE(destination_->get(Keys::kForceDiskSignaturePreserve));
    }
}

TEST_F(GrubRepair, ACoreImageAtAPartitionsStartIsFollowedOnlyIntoABiosBootPartition)
{
    destination_->getDriveRecord().partitions = {partition(2048, 2048), partition(8192, 100000)};
    const Sector master = grubSector(true, 40);
    std::copy(master.begin(), master.end(), destination_->getDriveRecord().mbr.begin());
    GrubClass grub(*source_, *destination_, 1, 40, nullptr, 0, -1);
    grub.blockSize = 4096;

    // Without a BIOS boot partition the object is left as it is.
    findBiosBootPartition(grub, *destination_);
    EXPECT_EQ(grub.stagePartition, 1);
    grub.firstBlock = 0;
    grub.Fixup(*destination_, true);
    EXPECT_EQ(Core::loadLittleEndian64(destination_->getDriveRecord().mbr.data() + 92), 40u);

    Disk::VolumePropertiesGpt gpt;
    gpt.setType(Disk::GptPartitionType::kBiosBoot);
    gpt.write(destination_->getDriveRecord().partitions[0].extraProperties);
    grub.firstBlock = 77;
    findBiosBootPartition(grub, *destination_);
    EXPECT_EQ(grub.stagePartition, 0);
    EXPECT_EQ(grub.firstBlock, 0u);
    EXPECT_EQ(grub.blockSize, 512);
    grub.Fixup(*destination_, true);
    EXPECT_EQ(Core::loadLittleEndian64(destination_->getDriveRecord().mbr.data() + 92), 2048u);
}

} // namespace
} // namespace Tovra::Testing
