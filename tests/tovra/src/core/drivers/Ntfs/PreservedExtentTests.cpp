// The sectors a recovery filesystem keeps on the destination disk: which of
// them an NTFS load preserves, which stop it, and their clusters reserved in
// the destination's map while it is loaded and freed afterwards.
#include "format/ImageLayout/ImageFileFixture.h"
#include "PreservedRuns.h"

#include "Corvane/CorvaneMgr.h"
#include "Filesystem/Ntfs/NtfsEngineVolume.h"
#include "TovraImageFile/TovraImageFileCommon/DriveData/ImageDriveRecord.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/drivers/Ntfs/ClusterMap/ClusterMap.h"
#include "tovra/src/core/drivers/Ntfs/Driver/DcNtfs.h"
#include "tovra/src/core/drivers/Ntfs/Load/NtfsLoad.h"
#include "tovra/src/core/drivers/Ntfs/Load/SkipSectors.h"
#include "tovra/src/core/drivers/Ntfs/Volume/NtfsVolumeInfo.h"

#include <gtest/gtest.h>

using namespace Tovra;
using namespace Tovra::Ntfs;
using NtfsTest::PreservedRuns;
using NtfsTest::PreservingServer;

namespace {

// Past 2^32: the sector numbers do not fit 32 bits.
constexpr std::int64_t kFirst = 6'000'000'000;
constexpr std::int64_t kSectors = 1 << 20;
constexpr int kDisk = 2;

using Runs = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
using ClusterRuns = std::vector<std::pair<std::int64_t, std::int64_t>>;

class PreservedExtents : public Tovra::Testing::ImageFileFixture {
protected:
    void SetUp() override
    {
        ImageFileFixture::SetUp();
        drive.drive = kDisk;
        dst.tovraDrv = &drive;
        dst.firstSector = kFirst;
        dst.sectorCount = kSectors;
        dst.volsize = kSectors - 1;
        dst.clusterfactor = 8;
        ASSERT_TRUE(initClusterMap(driver, &dst, &dst.map, kSectors / 8, false));
    }
    void TearDown() override
    {
        server.reset();
        SkipSectors::clear();
        cleanupClusterMap(driver, &dst.map);
        dst.tovraDrv = nullptr;
        ImageFileFixture::TearDown();
    }

    std::int64_t collect(const Runs& runs, int disk = kDisk)
    {
        server.reset();
        server = std::make_unique<PreservingServer>(disk, std::make_shared<PreservedRuns>(runs));
        EXPECT_TRUE(server->registered());
        return collectPreservedExtents(driver, nullptr, &dst);
    }

    ClusterRuns used() const
    {
        ClusterRuns out;
        for (const ClusterRun* run = dst.map.root; run != nullptr && run->length != 0; run = run->next)
            out.emplace_back(run->start, run->length);
        return out;
    }

    DcNtfs driver{nullptr, nullptr, nullptr};
    Tovra::ImageDriveRecord drive;
    NtfsVolumeInfo dst;
    std::unique_ptr<PreservingServer> server;
};

TEST_F(PreservedExtents, RunsInsideThePartitionAreReservedAndFreedAgain)
{
    // One before the partition, one inside (clusters 100 and 101), one from
    // the middle of cluster 200 into 201, one after the partition.
    const Runs runs{{kFirst - 100, 50}, {kFirst + 800, 16}, {kFirst + 1606, 4}, {kFirst + kSectors + 10, 5}};
    EXPECT_EQ(collect(runs), 20);
    const std::vector<SkipSectorRange> wanted{{kFirst + 800, kFirst + 816}, {kFirst + 1606, kFirst + 1610}};
    EXPECT_EQ(SkipSectors::ranges(), wanted);

    // Cluster 201 is bad already: it is not taken, and stays used afterwards.
    reserveBadSectorRange(driver, &dst, kFirst + 1608, 1);
    SkipSectors::reserve(driver, &dst);
    EXPECT_EQ(dst.skipRuns, (ClusterRuns{{100, 2}, {200, 1}}));
    EXPECT_EQ(used(), (ClusterRuns{{100, 2}, {200, 2}}));
    SkipSectors::unreserve(driver, &dst);
    EXPECT_EQ(used(), (ClusterRuns{{201, 1}}));
    EXPECT_TRUE(dst.skipRuns.empty());
}

TEST_F(PreservedExtents, OverlappingRunsAreTakenOnce)
{
    // Sectors 800..831 and 816..863: clusters 100 to 107, each sector counted
    // and each cluster reserved once.
    EXPECT_EQ(collect({{kFirst + 800, 32}, {kFirst + 816, 48}}), 64);
    SkipSectors::reserve(driver, &dst);
    SkipSectors::reserve(driver, &dst);
    EXPECT_EQ(used(), (ClusterRuns{{100, 8}}));
    SkipSectors::unreserve(driver, &dst);
    EXPECT_TRUE(used().empty());
}

TEST_F(PreservedExtents, NothingIsPreservedWithoutARecoveryFilesystemOnTheDisk)
{
    EXPECT_EQ(collectPreservedExtents(driver, nullptr, &dst), 0) << "no service";
    EXPECT_EQ(collect({{kFirst + 800, 16}}, kDisk + 1), 0) << "a filesystem on another disk";
    dst.tovraDrv = nullptr;
    EXPECT_EQ(collect({{kFirst + 800, 16}}), 0) << "no destination drive: the image check";
    EXPECT_TRUE(SkipSectors::ranges().empty());
}

TEST_F(PreservedExtents, ExtentsOverTheBootFilesStopTheLoad)
{
    struct Case {
        const char* what;
        Runs runs;
        const char* text;
    };
    const Case cases[] = {
        {"in sectors 0 to 15", {{kFirst + 10, 4}}, "Preserved extent overlaps NTFS boot file"},
        {"from before the partition into it", {{kFirst - 4, 8}}, "Preserved extent overlaps NTFS boot file"},
        {"sector 15 only", {{kFirst + 15, 1}}, "Preserved extent overlaps NTFS boot file"},
        {"in the last cluster", {{kFirst + kSectors - 8, 4}}, "Preserved extent overlaps boot sector copy file"},
        {"across the partition's end", {{kFirst + kSectors - 2, 100}},
         "Preserved extent overlaps boot sector copy file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SkipSectors::clear();
        try {
            collect(c.runs);
            ADD_FAILURE() << "no error";
        } catch (const Tovra::GError& error) {
            EXPECT_EQ(error.getId(), 27046);
            EXPECT_NE(error.getText().find(c.text), std::string::npos) << error.getText();
        }
    }
    // Sector 16 and the sector before the last cluster are no boot file's.
    SkipSectors::clear();
    EXPECT_EQ(collect({{kFirst + 16, 1}, {kFirst + kSectors - 9, 1}}), 2);
}

// On sectors of 4096 bytes the 8 KiB boot file is sectors 0 and 1: what
// follows may be kept, in the load's check and in the reservation alike.
TEST_F(PreservedExtents, OnSectorsOf4096BytesTheBootFileIsTwoSectors)
{
    dst.blocksize = 4096;
    dst.clusterfactor = 1;
    try {
        collect({{kFirst + 1, 1}});
        ADD_FAILURE() << "sector 1 was kept";
    } catch (const Tovra::GError& error) {
        EXPECT_NE(error.getText().find("Preserved extent overlaps NTFS boot file"), std::string::npos);
    }
    SkipSectors::clear();
    EXPECT_EQ(collect({{kFirst + 2, 14}}), 14);
    SkipSectors::reserve(driver, &dst);
    EXPECT_EQ(dst.skipRuns, (ClusterRuns{{2, 14}}));
    SkipSectors::unreserve(driver, &dst);
}

// Ranges reserved on a mounted volume give up its MFT zone while they are
// taken; the zone is found again at once, around them, and over them once
// they are given back.
TEST(SkipSectorsOnAMountedVolume, TheMftZoneIsFoundAgainAfterTheReservation)
{
    if (!NtfsTest::haveNtfsTools())
        GTEST_SKIP() << "mkntfs is not here";
    NtfsTest::Folder folder;
    const std::string image = folder / "mounted.img";
    ASSERT_TRUE(NtfsTest::makeNtfs(image, 8));
    NtfsTest::EngineVolume v(image);
    ASSERT_TRUE(v.ok);
    std::uint64_t zoneStart = 0;
    {
        const Filesystem::NTFSReservedBitRangeHandle zone = v.clusters().getMFTZoneReservation();
        ASSERT_TRUE(zone);
        ASSERT_GT(zone->getLength(), 40u);
        zoneStart = zone->getStart();
    }
    const auto perCluster = static_cast<std::uint64_t>(v.volume->getBytesPerCluster() / 512);
    const std::uint64_t cluster0 = v.device->getAbsoluteLba(0) + v.volume->getClusterBaseInSectors();
    const std::uint64_t first = zoneStart + 8;
    SkipSectors::clear();
    SkipSectors::add(cluster0 + first * perCluster, cluster0 + (first + 16) * perCluster);
    SkipSectors::reserve(*v.volume);
    EXPECT_TRUE(v.clusters().areClustersAllocatedAt(static_cast<std::int64_t>(first), 16));
    {
        const Filesystem::NTFSReservedBitRangeHandle zone = v.clusters().getMFTZoneReservation();
        ASSERT_TRUE(zone) << "the zone is found again";
        EXPECT_TRUE(zone->getStart() + zone->getLength() <= first || zone->getStart() >= first + 16);
    }
    SkipSectors::unreserve(*v.volume);
    SkipSectors::clear();
    const Filesystem::NTFSReservedBitRangeHandle zone = v.clusters().getMFTZoneReservation();
    ASSERT_TRUE(zone);
    EXPECT_LE(zone->getStart(), first);
    EXPECT_GE(zone->getStart() + zone->getLength(), first + 16);
}

} // namespace
