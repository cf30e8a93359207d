/*
 * Checks how the layout of a destination disk is computed: the alignment of an extent, the
 * rounding of sizes and ends, the sectors that may be used, the bounds of one partition and the
 * pass that places them. Each test fills drive records in memory through the fixture and steers
 * the code with values under "Tovra::" keys, so no disk is read. Settings build up within a test,
 * so a line often depends on the ones set above it. For a full pass the destination starts as a
 * copy of the source partitions, then set_minimum_partition_sizes runs, then
 * set_dst_start_sectors.
 */
#include "LayoutTestFixture.h"

#include "tovra/src/core/destination/DestinationLayout/Alignment.h"
#include "tovra/src/core/destination/DestinationLayout/PartitionSizes.h"
#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/layout/VolumeSettings/VolumeSettings.h"

#include <vector>

namespace Tovra::Testing {
namespace {

using Placement = LayoutTestFixture;

// Sectors in one cylinder of 255 heads with 63 sectors per track: 16065.
constexpr std::int64_t kCyl = 255 * 63;

TEST_F(Placement, AlignmentOfAnExtent)
{
    makeDisk(from(), 4000000, kFormatBiosDisk);
    makeDisk(to(), 4000000, kFormatBiosDisk);
    // Sector 63: no power of two from 8 up divides it.
    EXPECT_EQ(calculateExtentAlignment(source(), destination(), 63, 100000, true), kCylinderAlignment);
    // The same extent at sector 63 that got cylinder alignment above gets 2048 on a GPT target,
    // where cylinders play no part.
    store().setInt("Tovra::TargetDiskFormat", 19);
    EXPECT_EQ(calculateExtentAlignment(source(), destination(), 63, 100000, true), 2048);
    store().setInt("Tovra::TargetDiskFormat", 13);
    // Start and length are both multiples of 128, but 256 does not divide the start, so 128 is the
    // largest power of two that fits.
    EXPECT_EQ(calculateExtentAlignment(source(), destination(), 128, 128 * 1000, true), 128);
    store().setBool("Tovra::CalculateAlignment", false);
    // With the calculation switched off, 128 is no longer derived from the extent and the cylinder
    // default returns.
    EXPECT_EQ(calculateExtentAlignment(source(), destination(), 128, 128 * 1000, true), kCylinderAlignment);
    // A start on sector 2048 keeps its alignment even with the calculation off.
    EXPECT_EQ(calculateExtentAlignment(source(), destination(), 2048, 4096, true), 2048);
    store().setInt("Tovra::TargetAlignment", 4096);
    // The setting counts KiB while the result counts sectors: 4096 * 1024 / 512 = 8192, whatever
    // the extent itself looks like.
    EXPECT_EQ(calculateExtentAlignment(source(), destination(), 63, 100, true), 8192);
    to().bytesPerSector = 4096;
    // The same 4 MiB are 1024 sectors of 4096 bytes.
    EXPECT_EQ(calculateExtentAlignment(source(), destination(), 63, 100, true), 1024);
    store().setInt("Tovra::TargetAlignment", 1);
    // 1 KiB is a quarter of a 4096-byte sector; the result stops at one sector instead of dropping
    // to 0, which would be no usable unit.
    EXPECT_EQ(calculateExtentAlignment(source(), destination(), 63, 100, true), 1);
    store().setInt("Tovra::TargetAlignment", -1);
    // -1 forces cylinders, even for a start at 2048 that gave 2048 before.
    EXPECT_EQ(calculateExtentAlignment(source(), destination(), 2048, 100, true), kCylinderAlignment);
    store().setInt("Tovra::TargetAlignment", 0);
    // Forensic copies are aligned to single sectors.
    store().setBool("Tovra::FlagForensic", true);
    EXPECT_EQ(calculateExtentAlignment(source(), destination(), 63, 100, true), 1);
}

TEST_F(Placement, RoundingAndSafeTotals)
{
    makeDisk(from(), 4000000, kFormatBiosDisk);
    makeDisk(to(), 4000000, kFormatBiosDisk);
    // A size of 0 still comes out as one whole unit, never as an empty partition.
    EXPECT_EQ(roundPartitionSize(source(), destination(), 1, 0, false, 2048), 2048);
    // Under cylinder alignment the flag decides the smallest result: one track of 63 sectors
    // without it, a whole cylinder with it.
    EXPECT_EQ(roundPartitionSize(source(), destination(), 1, 0, false, kCylinderAlignment), 63);
    EXPECT_EQ(roundPartitionSize(source(), destination(), 1, 0, true, kCylinderAlignment), kCyl);
    // One sector over a unit takes the next one: 2049 becomes 2 * 2048.
    EXPECT_EQ(roundPartitionSize(source(), destination(), 1, 2049, false, 2048), 4096);
    // Fewer than 2048 sectors left: rounded up even beyond the safe total.
    EXPECT_EQ(roundPartitionEnd(source(), destination(), 1, 3999000, 2048, -1), 3999744);
    // The next multiple of 4096 is 4001792, past the 4000000 sectors of the disk, so the end goes
    // down to 976 * 4096 = 3997696.
    EXPECT_EQ(roundPartitionEnd(source(), destination(), 1, 3999000, 4096, -1), 3997696);

    EXPECT_EQ(get_safe_total_dst_sectors(source(), destination()), 4000000);
    store().setInt("Tovra::TargetDiskFormat", 19);
    store().setInt("Tovra::CreateEFISystem", 1);
    // A GPT target with an EFI system partition gives up 228 MiB (466944 * 512 bytes) and the 33
    // sectors of the backup table at the end.
    EXPECT_EQ(get_safe_total_dst_sectors(source(), destination()), 4000000 - 466944 - 33);
    to().bytesPerSector = 4096;
    // The 228 MiB are a byte size, so with 4096-byte sectors they shrink to 58368 sectors.
    EXPECT_EQ(get_safe_total_dst_sectors(source(), destination()), 4000000 - 58368 - 33);
    store().setBool("Tovra::FlagIgnoreSafeSize", true);
    // The ignore flag returns the plain total, with neither reserve taken off.
    EXPECT_EQ(get_safe_total_dst_sectors(source(), destination()), 4000000);
    store().setBool("Tovra::FlagIgnoreSafeSize", false);
    store().setInt("Tovra::TargetDiskFormat", 13);
    to().totalSectors = 0x1FFFFFFFFll;
    // An MBR slot holds 32-bit sector numbers, so a larger disk is cut to 0xFFFFFFFF on this
    // format.
    EXPECT_EQ(get_safe_total_dst_sectors(source(), destination()), 0xFFFFFFFFll);
    // An empty source table has no tail gap and no entries to read.
    EXPECT_FALSE(hasTailGapOnSource(from()));
}

// No switch of its own sets "Tovra::CreateBiosBootSystem": the generic number
// setter does, with the key as typed, and the GPT target then keeps room for
// the BIOS boot partition.
TEST_F(Placement, BiosBootPartitionAskedThroughTheGenericSetter)
{
    makeDisk(from(), 4000000, kFormatBiosDisk);
    makeDisk(to(), 4000000, kFormatBiosDisk);
    store().setInt("Tovra::TargetDiskFormat", 19);
    // The state before the key is set: no partition is asked for and just the backup table is
    // taken off, which gives the later numbers their meaning.
    EXPECT_FALSE(shouldCreateBiosBootPartition(source(), destination(), 1));
    EXPECT_EQ(get_safe_total_dst_sectors(source(), destination()), 4000000 - 33);
    Utilities::ConfigurationServer* server = Corvane::CorvaneMgr::getStaticHandle().getConfigurationServer();
    ASSERT_EQ(server->handleArgument("CSN", ":Tovra::CreateBiosBootSystem=1"),
              Utilities::ConfigurationServer::kArgumentApplied);
    EXPECT_TRUE(shouldCreateBiosBootPartition(source(), destination(), 1));
    // Room for the BIOS boot partition is 4096 sectors, 2 MiB here, on top of the backup table.
    EXPECT_EQ(get_safe_total_dst_sectors(source(), destination()), 4000000 - 4096 - 33);
    // Only on a GPT target.
    store().setInt("Tovra::TargetDiskFormat", 13);
    EXPECT_FALSE(shouldCreateBiosBootPartition(source(), destination(), 1));
}

struct PlacedEntry {
    std::int64_t first;
    std::int64_t count;
};

// The source: 1 MiB-aligned primaries and one logical partition.
void sourceTable(ImageDriveRecord& record)
{
    // The three lie at 2048, 206848 and 618496. The first two touch (2048 + 204800 = 206848),
    // while the logical one starts 2048 sectors after the second ends at 616448, a gap the
    // expected layouts keep.
    record.partitions.clear();
    record.partitions.push_back(LayoutTestFixture::entry(2048, 204800, 0x07));
    record.partitions.push_back(LayoutTestFixture::entry(206848, 409600, 0x06));
    record.partitions.push_back(LayoutTestFixture::entry(618496, 204800, 0x83, true));
    // Partitions copied sector by sector keep their 204800 sectors in all the layouts below, so
    // the FAT16 one between them is the part that varies.
    record.partitions[0].gflags = CF_SECTOR_COPY;
    record.partitions[2].gflags = CF_SECTOR_COPY;
}

TEST_F(Placement, LayoutPassOnDisksOfEachSize)
{
    // Variable size: 100000 used sectors / 0.9 is 111112, rounded up to 55 * 2048 = 112640, on the
    // large and the small disk alike. Half of 4000000 is rounded down instead, to 976 * 2048 =
    // 1998848. Fixed sizes need 823296 sectors, too many for a disk of 600000.
    const struct {
        const char* name;
        std::int64_t total;
        const char* size2; // sze2= of the FAT16 partition
        bool fits;
        std::vector<PlacedEntry> expected;
    } cases[] = {
        {"same, variable", 1026048, nullptr, true, {{2048, 204800}, {206848, 112640}, {321536, 204800}}},
        {"same, fixed", 1026048, "2=F", true, {{2048, 204800}, {206848, 409600}, {618496, 204800}}},
        {"larger, 300 MiB", 4000000, "2=300M", true, {{2048, 204800}, {206848, 614400}, {823296, 204800}}},
        {"larger, 50 per cent", 4000000, "2=50P", true, {{2048, 204800}, {206848, 1998848}, {2207744, 204800}}},
        {"smaller, variable", 600000, nullptr, true, {{2048, 204800}, {206848, 112640}, {321536, 204800}}},
        {"smaller, fixed", 600000, "2=F", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Size settings outlive a pass; without this the "2=F" of one case would rule the next.
        clearVolumeSettings();
        makeDisk(from(), 1026048, kFormatBiosDisk);
        makeDisk(to(), c.total, kFormatBiosDisk);
        sourceTable(from());
        // The used sectors, not the old length, set how far a variable partition may shrink.
        from().partitions[1].sectorsUsed = 100000;
        to().partitions = from().partitions;
        if (c.size2 != nullptr)
            StorePartSize(c.size2);
        set_minimum_partition_sizes(source(), destination(), false);
        std::int64_t freeSectors = 0;
        // With false as third argument a layout that does not fit is reported by the return value
        // and a negative freeSectors; with true the same call raises the usage error.
        const bool placed = set_dst_start_sectors(source(), destination(), false, freeSectors);
        EXPECT_EQ(placed, c.fits);
        if (!c.fits) {
            EXPECT_LT(freeSectors, 0);
            EXPECT_EQ(usageErrorText([&] { set_dst_start_sectors(source(), destination(), true, freeSectors); }),
                      "Destination drive too small");
            continue;
        }
        ASSERT_EQ(to().partitions.size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(to().partitions[i].firstSector, c.expected[i].first) << i;
            EXPECT_EQ(to().partitions[i].sectorCount, c.expected[i].count) << i;
        }
        EXPECT_GE(freeSectors, 0);
    }
}

// A BIOS boot partition at sector 40 of a GPT disk (aligned to 8 sectors)
// stays behind the header and entries, not at sector 8.
TEST_F(Placement, AGptDiskStartsAtItsFirstUsableSector)
{
    for (const std::int64_t bytes : {512, 4096}) {
        SCOPED_TRACE(bytes);
        clearVolumeSettings();
        makeDisk(from(), 114688, kFormatGptDisk);
        makeDisk(to(), 163840, kFormatGptDisk);
        from().bytesPerSector = to().bytesPerSector = bytes;
        store().setInt("Tovra::TargetDiskFormat", kFormatGptDisk);
        from().partitions.clear();
        from().partitions.push_back(LayoutTestFixture::entry(40, 2048, 0xEF));
        from().partitions.push_back(LayoutTestFixture::entry(4096, 49152, 0x83));
        to().partitions = from().partitions;
        set_minimum_partition_sizes(source(), destination(), false);
        std::int64_t freeSectors = 0;
        ASSERT_TRUE(set_dst_start_sectors(source(), destination(), false, freeSectors));
        // Sector 0 holds the protective MBR, sector 1 the header, then come 16384 bytes of
        // entries: 34 for 512-byte sectors, 6 for 4096. The next multiples of 8 are 40 and 8.
        const std::int64_t firstUsable = 2 + 16384 / bytes;
        EXPECT_GE(to().partitions[0].firstSector, firstUsable);
        EXPECT_EQ(to().partitions[0].firstSector % 8, 0);
        EXPECT_GE(to().partitions[1].firstSector, to().partitions[0].firstSector + to().partitions[0].sectorCount);
    }
}

TEST_F(Placement, SizeBoundsAndSizeErrors)
{
    makeDisk(from(), 40001536, kFormatBiosDisk);
    makeDisk(to(), 40001536, kFormatBiosDisk);
    from().partitions = {entry(2048, 20000768, 0x06)};
    from().partitions[0].sectorsUsed = 9000000;
    to().partitions = from().partitions;
    to().partitions[0].sectorCount = 0;
    // A tenth is kept free: 9000000 used sectors / 0.9 = 10000000.
    EXPECT_EQ(MinimumPartitionSize(source(), destination(), 0, false), 10000000);
    layoutFlags().overrideSpaceChecks = true;
    // Overriding the space checks drops the used sectors from the bound and leaves 2048.
    EXPECT_EQ(MinimumPartitionSize(source(), destination(), 0, false), 2048);
    layoutFlags().overrideSpaceChecks = false;

    // FAT16 caps.
    EXPECT_EQ(MaximumPartitionSize(source(), destination(), 0, 0, false), 4194050);
    engineRunFlags().fat64kClusters = true;
    // Clusters of 64 KiB raise the cap from just under 2 GiB to just under 4 GiB.
    EXPECT_EQ(MaximumPartitionSize(source(), destination(), 0, 0, false), 8387586);
    engineRunFlags().fatLimit = true;
    // The limit flag wins over the larger clusters, which are still switched on.
    EXPECT_EQ(MaximumPartitionSize(source(), destination(), 0, 0, false), 4194050);
    engineRunFlags().fat32Conversion = true;
    // Conversion to FAT32 lifts the FAT16 cap although both flags above remain set.
    EXPECT_EQ(MaximumPartitionSize(source(), destination(), 0, 0, false), 39999488); // the source tail gap is kept free
    engineRunFlags() = EngineRunFlags{};
    from().partitions[0].gflags = CF_NTFS;
    // The NTFS flag counts here, not the id, which is still 0x06.
    EXPECT_EQ(MaximumPartitionSize(source(), destination(), 0, 0, false), 39999488); // the source tail gap is kept free
    from().partitions[0].gflags = 0;

    StorePartSize("1=1000M");
    // Lower bounds in messages are rounded up: 9000000 sectors are 4394.5 MiB, shown as 4395, and
    // 22.5 per cent of the disk, shown as 23. Upper bounds are rounded down: 4194050 sectors give
    // 2047 MB and 10 per cent.
    EXPECT_EQ(usageErrorText([&] { GetDstSects(source(), destination(), 0, 20000000, false); }),
              "Partition 1 set too small. Minimum size is 4395MB");
    clearVolumeSettings();
    StorePartSize("1=5000M");
    EXPECT_EQ(usageErrorText([&] { GetDstSects(source(), destination(), 0, 20000000, false); }),
              "Partition 1 set too big. Maximum size is 2047MB");
    clearVolumeSettings();
    StorePartSize("1=1P");
    EXPECT_EQ(usageErrorText([&] { GetDstSects(source(), destination(), 0, 20000000, false); }),
              "Partition 1 set too small. Minimum size is 23%");
    clearVolumeSettings();
    // 20 per cent is about 8000307 sectors, below the 9000000 in use; with few used sectors the
    // request passes the lower bound and reaches the upper one.
    from().partitions[0].sectorsUsed = 100;
    StorePartSize("1=20P");
    EXPECT_EQ(usageErrorText([&] { GetDstSects(source(), destination(), 0, 20000000, false); }),
              "Partition 1 set too big. Maximum size is 10%");
}

TEST_F(Placement, SizeModes)
{
    makeDisk(from(), 4000000, kFormatBiosDisk);
    from().partitions = {entry(2048, 1000, 0x07), entry(4096, 1000, 0x06), entry(8192, 1000, 0x0B)};
    from().partitions[0].gflags = CF_SECTOR_COPY;
    layoutFlags().growFirstPartition = true;
    AdjustPartSizeTable(source(), destination(), false);
    // The first partition is copied by sectors and cannot grow, so the next one becomes variable.
    EXPECT_EQ(getVolumeSizeCode(0), kSizeFixed);
    EXPECT_EQ(getVolumeSizeCode(1), kSizeVariable);
    EXPECT_EQ(getVolumeSizeCode(2), kSizeFixed);
    layoutFlags().growFirstPartition = false;
    layoutFlags().growLastPartition = true;
    AdjustPartSizeTable(source(), destination(), false);
    // A second pass takes the variable mode back from the partition that had it, with no clearing
    // in between.
    EXPECT_EQ(getVolumeSizeCode(1), kSizeFixed);
    EXPECT_EQ(getVolumeSizeCode(2), kSizeVariable);
}

} // namespace
} // namespace Tovra::Testing
