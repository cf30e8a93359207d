#include "LayoutTestFixture.h"

#include "tovra/src/core/destination/DestinationLayout/Alignment.h"
#include "tovra/src/core/destination/DestinationLayout/FreeSpace.h"
#include "tovra/src/core/destination/DestinationLayout/PartitionSizes.h"
#include "tovra/src/core/destination/DestinationLayout/SystemIds.h"
#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/layout/VolumeSettings/VolumeSettings.h"

namespace Tovra::Testing {
namespace {

using FreeSpace = LayoutTestFixture;

constexpr std::int64_t kGib = 2097152;

TEST_F(FreeSpace, FatPartitionsShareTheFreeSpace)
{
    // Two FAT32 partitions of 1 and 2 GiB, each with 512 MiB used, onto a
    // disk four times the size.
    makeDisk(from(), 3 * kGib + 4096, kFormatBiosDisk);
    makeDisk(to(), 12 * kGib, kFormatBiosDisk);
    from().partitions = {entry(2048, kGib, 0x0C), entry(2048 + kGib, 2 * kGib, 0x0C)};
    from().partitions[0].sectorsUsed = kGib / 2;
    from().partitions[1].sectorsUsed = kGib / 2;
    from().partitions[0].order = 1;
    from().partitions[1].order = 3;
    ASSERT_TRUE(AllocateSpaceToPartitions(source(), destination(), true, false));
    ASSERT_EQ(to().partitions.size(), 2u);
    const ImagePartitionRecord& a = to().partitions[0];
    const ImagePartitionRecord& b = to().partitions[1];
    EXPECT_EQ(a.order, 0u);
    EXPECT_EQ(b.order, 1u);
    EXPECT_EQ(a.firstSector, 2048);
    EXPECT_EQ(b.firstSector, a.firstSector + a.sectorCount);
    // Proportional growth: both end at nearly the same multiple of their source size.
    const double ra = static_cast<double>(a.sectorCount) / kGib;
    const double rb = static_cast<double>(b.sectorCount) / (2 * kGib);
    EXPECT_NEAR(ra, rb, 0.01);
    EXPECT_GT(ra, 3.9);
    EXPECT_LE(b.firstSector + b.sectorCount, 12 * kGib);
    EXPECT_GT(b.firstSector + b.sectorCount, 12 * kGib - 256 * 2048);
    EXPECT_EQ(a.systemId, 0x0C - 1); // below cylinder 1024
    EXPECT_EQ(b.systemId, 0x0C);      // the LBA form beyond it
}

TEST_F(FreeSpace, AFat16PartitionIsFrozenAtItsLimit)
{
    makeDisk(from(), 2 * kGib, kFormatBiosDisk);
    makeDisk(to(), 8 * kGib, kFormatBiosDisk);
    from().partitions = {entry(2048, kGib / 2, 0x06), entry(2048 + kGib / 2, kGib / 2, 0x0C)};
    from().partitions[0].sectorsUsed = 1000;
    from().partitions[1].sectorsUsed = 1000;
    ASSERT_TRUE(AllocateSpaceToPartitions(source(), destination(), true, false));
    EXPECT_LE(to().partitions[0].sectorCount, 4194050);
    EXPECT_EQ(getVolumeSizeCode(0), kSizeFixed);
    EXPECT_EQ(getVolumeSizeCode(1), kSizeVariable);
    EXPECT_GT(to().partitions[1].sectorCount, 5 * kGib);
}

TEST_F(FreeSpace, RawImagesAndSmallDisks)
{
    makeDisk(from(), 100000, kFormatBiosDisk);
    makeDisk(to(), 99999, kFormatBiosDisk);
    store().setBool("Tovra::FlagImageRaw", true);
    EXPECT_FALSE(AllocateSpaceToPartitions(source(), destination(), false, false));
    EXPECT_EQ(usageErrorText([&] { AllocateSpaceToPartitions(source(), destination(), true, false); }),
              "Destination drive too small");
    to().totalSectors = 100000;
    EXPECT_TRUE(AllocateSpaceToPartitions(source(), destination(), true, false));
    store().setBool("Tovra::FlagImageRaw", false);

    // Used data beyond a smaller destination.
    makeDisk(from(), 4 * kGib, kFormatBiosDisk);
    makeDisk(to(), kGib, kFormatBiosDisk);
    from().partitions = {entry(2048, 3 * kGib, 0x0C)};
    from().partitions[0].sectorsUsed = 2 * kGib;
    EXPECT_EQ(usageErrorText([&] { AllocateSpaceToPartitions(source(), destination(), true, false); }),
              "Destination drive too small");
    EXPECT_FALSE(AllocateSpaceToPartitions(source(), destination(), false, false));
}

// A sector-copy partition beside FAT32 partitions that grow, on a disk of
// the source's size, a larger one and one smaller than it, with and
// without -SZEE: it keeps every sector and nothing overlaps, or the layout
// is refused, always where the partition cannot fit.
TEST_F(FreeSpace, ASectorCopyPartitionKeepsEverySector)
{
    struct Slice {
        std::int64_t first;
        std::int64_t count;
        bool raw;
    };
    const struct {
        const char* name;
        std::vector<Slice> slices;
    } layouts[] = {
        {"raw last, aligned to 32", {{2048, 512000, false}, {514048, 100000, true}}},
        {"raw between", {{2048, 256000, false}, {258048, 100000, true}, {360448, 253952, false}}},
        {"raw on odd sectors", {{2048, 512001, false}, {514049, 100001, true}}},
    };
    for (const auto& layout : layouts) {
        for (const std::int64_t total : {614400, 819200, 98304}) {
            for (const bool keep : {false, true}) {
                SCOPED_TRACE(std::string(layout.name) + ", " + std::to_string(total) + (keep ? ", -SZEE" : ""));
                clearVolumeSettings();
                engineRunFlags() = EngineRunFlags{};
                engineRunFlags().sizeModeExpand = keep;
                makeDisk(from(), 614400, kFormatBiosDisk);
                makeDisk(to(), total, kFormatBiosDisk);
                for (const Slice& s : layout.slices) {
                    from().partitions.push_back(entry(s.first, s.count, s.raw ? 0x83 : 0x0C));
                    if (s.raw) {
                        from().partitions.back().gflags = CF_SECTOR_COPY;
                        from().partitions.back().sectorsUsed = s.count;
                    }
                }
                const bool placed = AllocateSpaceToPartitions(source(), destination(), false, false);
                // -SZEE keeps the sizes but still aligns the starts: an odd
                // layout may not fit the source's size again.
                if (!keep || total < 614400) {
                    ASSERT_EQ(placed, total >= 614400);
                }
                if (!placed)
                    continue;
                ASSERT_EQ(to().partitions.size(), layout.slices.size());
                std::int64_t end = 0;
                for (std::size_t i = 0; i < layout.slices.size(); ++i) {
                    const ImagePartitionRecord& placedEntry = to().partitions[i];
                    EXPECT_GE(placedEntry.firstSector, end) << i;
                    end = placedEntry.firstSector + placedEntry.sectorCount;
                    if (layout.slices[i].raw) {
                        EXPECT_GE(placedEntry.sectorCount, layout.slices[i].count) << i;
                    }
                }
                EXPECT_LE(end, total);
            }
        }
    }
    engineRunFlags() = EngineRunFlags{};
}

TEST_F(FreeSpace, OrdersAndWarnings)
{
    makeDisk(from(), 4 * kGib, kFormatBiosDisk);
    makeDisk(to(), 4 * kGib, kFormatBiosDisk);
    from().partitions = {entry(2048, 1000, 0x83), entry(4096, 1000, 0x83), entry(8192, 1000, 0x83)};
    from().partitions[0].order = 7;
    from().partitions[1].order = 1;
    from().partitions[2].order = 3;
    to().partitions = from().partitions;
    adjust_partition_order(source(), destination());
    EXPECT_EQ(to().partitions[0].order, 2u);
    EXPECT_EQ(to().partitions[1].order, 0u);
    EXPECT_EQ(to().partitions[2].order, 1u);

    const std::int64_t chs = 1024ll * 255 * 63;
    to().partitions = {entry(2048, chs - 2048, 0x07)};
    set_warnings(source(), destination());
    EXPECT_FALSE(layoutFlags().beyondBiosRange);
    to().partitions[0].sectorCount += 1;
    set_warnings(source(), destination());
    EXPECT_TRUE(layoutFlags().beyondBiosRange);
}

TEST_F(FreeSpace, DestinationSystemIds)
{
    makeDisk(to(), 40000000, kFormatBiosDisk);
    const std::int64_t chs = 1024ll * 255 * 63;
    const struct {
        std::uint8_t source;
        std::int64_t first;
        std::int64_t count;
        bool f32;
        std::uint8_t expected;
    } cases[] = {
        // A FAT32 stays FAT32 wherever 512-byte clusters keep 65525 of them.
        {0x0B, 2048, 200000, false, 0x0B},  {0x0B, 2048, 67584, false, 0x0B},  {0x0B, 2048, 66000, false, 0x06},
        {0x0B, 2048, 60000, false, 0x04},   {0x0B, 2048, 200000, true, 0x0B},  {0x06, 2048, 200000, true, 0x06},
        {0x0B, 2048, 525256, false, 0x0B},  {0x0B, chs, 600000, false, 0x0C},
        {0x06, 2048, 600000, true, 0x0B},   {0x06, 2048, 60000, true, 0x04},   {0x06, 2048, 20000, false, 0x01},
        {0x16, 2048, 20000, false, 0x11},   {0x16, 2048, 60000, false, 0x14},  {0x16, chs, 600000, false, 0x1E},
        {0x06, 2048, 6000000, false, 0x06}, {0x06, 2048, 6000000, true, 0x0B}, {0x07, chs, 100, false, 0x07},
        {0x83, 2048, 20000, false, 0x83},   {0xEF, 2048, 20000, false, 0xEF},  {0x12, 2048, 20000, false, 0x12},
    };
    for (const auto& c : cases) {
        engineRunFlags().fat32Conversion = c.f32;
        ImagePartitionRecord src = entry(2048, 1000, c.source);
        ImagePartitionRecord dst = entry(c.first, c.count, 0);
        CalcDestSystemId(source(), destination(), dst, src);
        EXPECT_EQ(int(dst.systemId), int(c.expected)) << std::hex << int(c.source) << " " << c.count;
    }
    engineRunFlags() = EngineRunFlags{};
}

} // namespace
} // namespace Tovra::Testing
