#include "LayoutTestFixture.h"

#include "tovra/src/core/destination/DestinationLayout/NewPartition.h"
#include "tovra/src/core/destination/DestinationLayout/PartitionSizes.h"
#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/layout/PartitionTable/PartitionTable.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/layout/VolumeSettings/VolumeSettings.h"

namespace Tovra::Testing {
namespace {

class NewPartition : public LayoutTestFixture {
protected:
    void SetUp() override
    {
        LayoutTestFixture::SetUp();
        engineRunFlags() = EngineRunFlags{};
        destinationExtendedContainer() = DestinationExtendedContainer{};
        makeDisk(from(), 4000000, kFormatBiosDisk);
        makeDisk(to(), 40000000, kFormatBiosDisk);
    }
    void TearDown() override
    {
        engineRunFlags() = EngineRunFlags{};
        destinationExtendedContainer() = DestinationExtendedContainer{};
        clearVolumeSettings();
        LayoutTestFixture::TearDown();
    }

    ImagePartitionRecord& onDestination(std::int64_t first, std::int64_t count, std::uint32_t order, bool logical = false)
    {
        ImagePartitionRecord e = entry(first, count, 0x07, logical);
        e.order = order;
        to().partitions.push_back(e);
        return to().partitions.back();
    }

    void sourcePartition(std::uint8_t id, std::int64_t count, std::uint64_t gflags = 0)
    {
        ImagePartitionRecord e = entry(2048, count, id);
        e.gflags = gflags;
        e.sectorsUsed = 2048;
        from().partitions = {e};
    }
};

TEST_F(NewPartition, NoSlotLeftOnAFullMbrDisk)
{
    for (std::uint32_t i = 0; i < 4; ++i)
        onDestination(2048 + i * 204800, 204800, i);
    sourcePartition(0x07, 102400);
    EXPECT_EQ(CreateNewPartition(source(), destination(), 0, false), -1);
    from().partitions[0].extended = true;
    EXPECT_EQ(CreateNewPartition(source(), destination(), 0, false), -1);
    EXPECT_EQ(to().partitions.size(), 4u);
}

TEST_F(NewPartition, APrimaryAfterTheLastPartitionTakesTheRestOfTheDisk)
{
    onDestination(2048, 204800, 0);
    sourcePartition(0x07, 102400);
    const int index = CreateNewPartition(source(), destination(), 0, false);
    ASSERT_EQ(index, 1);
    const ImagePartitionRecord& added = to().partitions[1];
    EXPECT_EQ(added.firstSector, 206848);
    EXPECT_FALSE(added.extended);
    EXPECT_EQ(added.order, 1u);
    EXPECT_EQ(added.firstSector + added.sectorCount, 40000000 / 2048 * 2048);
    EXPECT_EQ(added.sectorsUsed, 2048);

    RemoveNewPartition(source(), destination(), 0);
    EXPECT_EQ(to().partitions.size(), 2u) << "only the last entry goes";
    RemoveNewPartition(source(), destination(), index);
    EXPECT_EQ(to().partitions.size(), 1u);
}

TEST_F(NewPartition, InsideOrAfterTheExtendedContainer)
{
    // Two primaries and an extended container ending at its logical partition.
    const auto layout = [this](int primaries, std::int64_t total, std::int64_t logical) {
        makeDisk(to(), total, kFormatBiosDisk);
        for (int i = 0; i < primaries; ++i)
            onDestination(2048 + i * 204800, 204800, static_cast<std::uint32_t>(i));
        onDestination(618496, logical, 4, true);
        destinationExtendedContainer() = {616448, 206848};
    };
    sourcePartition(0x07, 102400);
    layout(2, 40000000, 204800);
    int index = CreateNewPartition(source(), destination(), 0, false);
    ASSERT_EQ(index, 3);
    EXPECT_FALSE(to().partitions[3].extended) << "room after the container";
    EXPECT_EQ(to().partitions[3].firstSector, 616448 + 206848);
    RemoveNewPartition(source(), destination(), index);

    // Three primaries and the container use every slot: only a logical partition is left.
    layout(3, 40000000, 204800);
    index = CreateNewPartition(source(), destination(), 0, false);
    ASSERT_EQ(index, 4);
    EXPECT_TRUE(to().partitions[4].extended);
    EXPECT_EQ(to().partitions[4].firstSector, 823296 + 2048);

    // The disk ends right after the container: inside it, or nowhere.
    layout(3, 823296 + 1000, 100000);
    index = CreateNewPartition(source(), destination(), 0, false);
    ASSERT_EQ(index, 4);
    EXPECT_TRUE(to().partitions[4].extended);
    EXPECT_EQ(to().partitions[4].firstSector, 720896) << "one aligned gap for its boot record";
    EXPECT_EQ(to().partitions[4].order, 5u);
    EXPECT_LE(to().partitions[4].firstSector + to().partitions[4].sectorCount, to().totalSectors);

    layout(3, 823296 + 1000, 202752);
    EXPECT_EQ(CreateNewPartition(source(), destination(), 0, false), -1) << "no sector left for its boot record";
    EXPECT_EQ(to().partitions.size(), 4u);
}

TEST_F(NewPartition, SizesOfTheNewPartition)
{
    const struct {
        const char* name;
        std::uint8_t id;
        std::int64_t count;
        std::uint64_t gflags;
        bool fat32Conversion;
        std::int64_t sizeCode;
        std::int64_t expected; // -1: refused
    } cases[] = {
        {"FAT16 capped", 0x06, 102400, 0, false, 0, 4194050},
        {"FAT16 converted", 0x06, 102400, 0, true, 0, 40000000 / 2048 * 2048 - 2048},
        {"NT FAT16", 0x06, 102400, CF_NT_FAT16, false, 0, 8387586},
        {"sector copy fits", 0x83, 301056, CF_SECTOR_COPY, false, 0, 301056},
        {"sector copy too large", 0x83, 50000000, CF_SECTOR_COPY, false, 0, -1},
        {"half", 0x07, 102400, 0, false, -50, (40000000 / 2048 * 2048 - 2048) / 2 / 2048 * 2048},
        {"100 MiB", 0x07, 102400, 0, false, 100, 204800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        to().partitions.clear();
        to().sectorsUsed = 0;
        clearVolumeSettings();
        sourcePartition(c.id, c.count, c.gflags);
        engineRunFlags().fat32Conversion = c.fat32Conversion;
        if (c.sizeCode != 0)
            setVolumeSizeCode(0, c.sizeCode);
        const int index = CreateNewPartition(source(), destination(), 0, false);
        if (c.expected < 0) {
            EXPECT_EQ(index, -1);
            EXPECT_TRUE(to().partitions.empty());
            continue;
        }
        ASSERT_EQ(index, 0);
        EXPECT_EQ(to().partitions[0].firstSector, 2048);
        EXPECT_EQ(to().partitions[0].sectorCount, c.expected);
    }
}

} // namespace
} // namespace Tovra::Testing
