// The whole-disk and one-partition trim of a destination never releases the
// sectors kept for preserved files: the skip set and the runs in use of the
// disk's recovery filesystem, next to the bad sectors of the destination.
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/destination/DestinationLayout/DestinationTrim.h"
#include "tovra/src/core/destination/DestinationLayout/PartitionLoader.h"
#include "tovra/src/core/drivers/Ntfs/Load/SkipSectors.h"

#include "../../drivers/Ntfs/PreservedRuns.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "VolumeContainer/VolumeContainerFixture.h"

#include <filesystem>

namespace Tovra::Testing {
namespace {

bool overlaps(std::uint64_t a, std::uint64_t n, std::uint64_t b, std::uint64_t m)
{
    return a < b + m && b < a + n;
}

bool trimmed(const Disk::SectorRangeList& ranges, std::uint64_t first, std::uint64_t count)
{
    for (const auto& range : ranges.ranges())
        if (overlaps(range.first, range.count, first, count))
            return true;
    return false;
}

class TrimPreserved : public VolumeTest::ContainerFixture {
protected:
    void TearDown() override { SkipSectors::clear(); }

    // A 64 MiB MBR disk with two primaries; its free sectors lie behind them.
    void load()
    {
        const auto image = folder.image("trim.img", 64 << 20);
        GraphTest::sfdisk(image, "label: dos\\n2048,16384,83\\n18432,16384,83\\n");
        root_ = reload(image);
        containers_ = std::make_unique<Disk::VolumeContainerManager>(mRoots, events);
        ImageDriveRecord& record = destination_.getDriveRecord();
        record.drive = 0;
        record.sectorsPerTrack = 63;
        record.totalSectors = static_cast<std::int64_t>(std::filesystem::file_size(image) / 512);
        record.bytesPerSector = 512;
        GetAllPartInfo(*containers_, source_, destination_, record, 1, false, false);
    }

    ClonePoint source_;
    ClonePoint destination_;
    Disk::PartitionNodePtr root_;
    std::unique_ptr<Disk::VolumeContainerManager> containers_;
};

TEST_F(TrimPreserved, PreservedSectorsAreNeverReleased)
{
    load();
    // The free sectors behind the partitions are trimmed while nothing keeps them.
    ASSERT_TRUE(trimmed(trimRanges(*containers_, destination_, -1), 40000, 100));
    ASSERT_TRUE(trimmed(trimRanges(*containers_, destination_, 0), 4000, 100));

    SkipSectors::add(40000, 40100);
    SkipSectors::add(4000, 4100);
    NtfsTest::PreservingServer server(
        0, std::make_shared<NtfsTest::PreservedRuns>(std::vector<std::pair<std::uint64_t, std::uint64_t>>{
               {20000, 16}, {50000, 64}, {60000, 8}}));
    ASSERT_TRUE(server.registered());
    destination_.addSectorRange(70000, 2);

    const Disk::SectorRangeList disk = trimRanges(*containers_, destination_, -1);
    ASSERT_FALSE(disk.ranges().empty());
    for (const auto& [first, count] : std::vector<std::pair<std::uint64_t, std::uint64_t>>{
             {40000, 100}, {50000, 64}, {60000, 8}, {70000, 2}})
        EXPECT_FALSE(trimmed(disk, first, count)) << "the whole-disk trim releases " << first << "+" << count;
    EXPECT_TRUE(trimmed(disk, 40100, 1)) << "the sector after the skip range is no longer trimmed";
    EXPECT_TRUE(trimmed(disk, 50064, 1)) << "the sector after a run in use is no longer trimmed";

    const Disk::SectorRangeList first = trimRanges(*containers_, destination_, 0);
    EXPECT_FALSE(trimmed(first, 4000, 100)) << "the partition's trim releases its skip range";
    EXPECT_TRUE(trimmed(first, 4100, 1));
    const Disk::SectorRangeList second = trimRanges(*containers_, destination_, 1);
    EXPECT_FALSE(trimmed(second, 20000, 16)) << "the partition's trim releases a run in use";
    EXPECT_TRUE(trimmed(second, 20016, 1));
}

// Runs on another disk, or a service that holds nothing, keep nothing.
TEST_F(TrimPreserved, OnlyTheDisksOwnRecoveryFilesystemCounts)
{
    load();
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> runs{{50000, 64}};
    NtfsTest::PreservingServer server(3, std::make_shared<NtfsTest::PreservedRuns>(runs));
    ASSERT_TRUE(server.registered());
    EXPECT_TRUE(trimmed(trimRanges(*containers_, destination_, -1), 50000, 64));
}

} // namespace
} // namespace Tovra::Testing
