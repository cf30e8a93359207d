/*
 * Checks the arithmetic behind a new NTFS volume without touching a device: the cluster size, the
 * places of $MFT and $MFTMirr, the boot sector bytes and the runs of the system files. volumeOf
 * turns a size in bytes into the block count the layout code takes, and geometryOf carries the
 * answer of placeMft into the input of planSystemFiles. Expected values are literal numbers or
 * short formulas, so a changed rounding rule shows up in the row that uses it. The tests share no
 * state.
 */
#include "Core/ByteOrder.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSFormatLayout.h"
#include "Filesystem/Ntfs/NTFSLogFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

using namespace Tovra::Filesystem;
using Tovra::Core::loadLittleEndian16;
using Tovra::Core::loadLittleEndian32;
using Tovra::Core::loadLittleEndian64;

namespace {

constexpr std::uint64_t kMiB = 0x100000;
constexpr std::uint64_t kGiB = 0x40000000;

// The division drops a partial last block: 64 MiB gives 131,072 blocks of 512 bytes or 16,384 of
// 4,096. Version 0x301 stands for NTFS 3.1 and 0x102 for 1.2.
NTFSFormatLayout::Volume volumeOf(std::uint64_t bytes, std::uint32_t blockSize = 512, std::uint32_t version = 0x301,
                                  bool nt351 = false)
{
    NTFSFormatLayout::Volume volume;
    volume.bytesPerBlock = blockSize;
    volume.blockCount = bytes / blockSize;
    volume.version = version;
    volume.nt351 = nt351;
    return volume;
}

TEST(NtfsFormatLayout, ClusterSizeFromTheVolumeSizeAndTheRequest)
{
    struct Case {
        std::uint32_t requested;
        std::uint64_t volumeBytes;
        std::uint32_t blockSize;
        std::uint32_t expected;
    };
    // A request of 0 picks by volume size, and the limit belongs to the smaller step: exactly 2
    // GiB still gets 2,048 bytes, one sector more gets 4,096. Other requests go down to a power of
    // two (3000 becomes 2048) and are then raised to the block size if below it (256 becomes 512).
    const Case cases[] = {
        {0, 300 * kMiB, 512, 512},
        {0, 700 * kMiB, 512, 1024},
        {0, 1536 * kMiB, 512, 2048},
        {0, 2 * kGiB, 512, 2048},
        {0, 2 * kGiB + 512, 512, 4096},
        {0, 300 * kMiB, 4096, 4096},
        {3000, 300 * kMiB, 512, 2048},
        {256, 300 * kMiB, 512, 512},
        {1024, 300 * kMiB, 4096, 4096},
        {0x10000, 300 * kMiB, 512, 0x10000},
        // Larger clusters do not fit the sectors-per-cluster byte.
        {128 * kMiB, 300 * kMiB, 512, 0x10000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NTFSFormatLayout::clusterSizeFor(c.requested, c.volumeBytes, c.blockSize), c.expected)
            << c.requested << " of " << c.volumeBytes;
}

TEST(NtfsFormatLayout, MftAndMirrorPlacement)
{
    struct Case {
        NTFSFormatLayout::Volume volume;
        std::uint32_t clusterSize;
        std::uint64_t mftLcn;
        std::uint64_t mirrorLcn;
    };
    // The 3.x rows put $MFT at a third of the volume and the mirror at half. For 10 GiB the third
    // goes down to a whole GiB: 3 GiB / 4096 = 786432. For 100 MiB it goes down to a cluster:
    // 34952533 / 512 = 68266. The 8 MiB volume and the 1.2 volumes start $MFT at cluster 32
    // instead. The NT 3.51 row has its mirror one cluster past half, 512000 + 1.
    const Case cases[] = {
        {volumeOf(4 * kGiB), 4096, 262144, 524288},
        {volumeOf(10 * kGiB), 4096, 786432, 1310720},
        {volumeOf(100 * kMiB, 512, 0x300), 512, 68266, 102400},
        {volumeOf(8 * kMiB, 512, 0x301), 512, 32, 8192},
        {volumeOf(8 * kMiB, 512, 0x102), 512, 32, 8192},
        {volumeOf(100 * kMiB, 512, 0x102), 512, 32, 102400},
        {volumeOf(1000 * kMiB, 512, 0x102, true), 1024, 32, 512001},
    };
    for (const Case& c : cases) {
        const auto placement = NTFSFormatLayout::placeMft(c.volume, c.clusterSize);
        EXPECT_EQ(placement.mftLcn, c.mftLcn) << c.volume.blockCount;
        EXPECT_EQ(placement.mirrorLcn, c.mirrorLcn) << c.volume.blockCount;
    }
}

TEST(NtfsFormatLayout, EncodedRecordAndIndexBufferSizes)
{
    struct Case {
        std::uint32_t blockSize;
        std::uint32_t clusterSize;
        std::uint8_t record;
        std::uint8_t index;
    };
    // A size of at least one cluster is stored as a cluster count, a smaller one as a negative
    // power of two in a signed byte. A 1,024-byte record is 2 clusters of 512, but in 4,096-byte
    // clusters it is 0xF6, that is -10, for 2^10. Likewise 0xF4 is -12, for 4,096 bytes.
    const Case cases[] = {
        {512, 512, 2, 8},         {512, 4096, 0xF6, 1}, {512, 0x10000, 0xF6, 0xF4},
        {4096, 8192, 0xF4, 0xF4}, {4096, 4096, 1, 1},
    };
    for (const Case& c : cases) {
        const auto sector =
            NTFSFormatLayout::buildBootSector(volumeOf(64 * kMiB, c.blockSize), c.clusterSize, nullptr, 0, 1);
        EXPECT_EQ(sector[NTFSBootSector::kClustersPerFileRecordSegment], c.record) << c.clusterSize;
        EXPECT_EQ(sector[NTFSBootSector::kDefaultClustersPerIndexAllocationBuffer], c.index) << c.clusterSize;
    }
}

TEST(NtfsFormatLayout, BootSectorFieldsOverTheTemplate)
{
    // The filler 0x5A differs from the values expected in the fields, so a byte that still reads
    // 0x5A came from the template and a field left unwritten is noticed.
    std::vector<std::uint8_t> bootTemplate(512, 0x5A);
    bootTemplate[0] = 0xEB;
    bootTemplate[1] = 0x52;
    bootTemplate[2] = 0x90;
    auto volume = volumeOf(64 * kMiB);
    volume.sectorsPerTrack = 63;
    volume.heads = 255;
    volume.firstBlock = 2048;
    const auto sector = NTFSFormatLayout::buildBootSector(
        volume, 4096, bootTemplate.data(), static_cast<std::uint32_t>(bootTemplate.size()), 0x1122334455667788);
    ASSERT_EQ(sector.size(), 512u);
    EXPECT_EQ(sector[0], 0xEB);
    EXPECT_EQ(std::memcmp(sector.data() + 3, "NTFS    ", 8), 0);
    EXPECT_EQ(loadLittleEndian16(sector.data() + 0x0B), 512);
    EXPECT_EQ(sector[0x0D], 8);
    EXPECT_EQ(sector[0x15], 0xF8);
    EXPECT_EQ(loadLittleEndian16(sector.data() + 0x18), 63);
    EXPECT_EQ(loadLittleEndian16(sector.data() + 0x1A), 255);
    EXPECT_EQ(loadLittleEndian32(sector.data() + 0x1C), 2048u);
    EXPECT_EQ(sector[0x24], 0x80);
    // The count leaves out the last sector of the volume, 131072 - 1 here, because the backup boot
    // sector lies there.
    EXPECT_EQ(loadLittleEndian64(sector.data() + 0x28), 64 * kMiB / 512 - 1);
    EXPECT_EQ(loadLittleEndian64(sector.data() + 0x30), 64 * kMiB / 3 / 4096);
    EXPECT_EQ(loadLittleEndian64(sector.data() + 0x38), 64 * kMiB / 2 / 4096);
    EXPECT_EQ(loadLittleEndian64(sector.data() + 0x48), 0x1122334455667788u);
    EXPECT_EQ(loadLittleEndian32(sector.data() + 0x50), 0u);
    // From 0x54 up to the signature the bytes are boot code, which has to come through from the
    // template unchanged.
    EXPECT_EQ(sector[0x54], 0x5A);
    EXPECT_EQ(sector[0x1FD], 0x5A);
    EXPECT_EQ(loadLittleEndian16(sector.data() + 0x1FE), 0xAA55);
    // Fields that must be zero, although the template held 0x5A there. They include the upper
    // bytes of the two encoded sizes at 0x40 and 0x44.
    for (std::size_t offset : {0x0E, 0x10, 0x11, 0x16, 0x20, 0x25, 0x41, 0x45})
        EXPECT_EQ(sector[offset], 0) << offset;
    EXPECT_TRUE(NTFSFilesystem::checkBootSector(sector.data(), sector.size()));

    // The NT 3.51 layout counts the last sector too, 131072 without the minus one, as its boot
    // sector copy is not kept at the end.
    auto nt351 = volumeOf(64 * kMiB, 512, 0x102, true);
    const auto old = NTFSFormatLayout::buildBootSector(nt351, 512, nullptr, 0, 1);
    EXPECT_EQ(loadLittleEndian64(old.data() + 0x28), 64 * kMiB / 512);
}

TEST(NtfsFormatLayout, FourKibSectorsGetAWholeSector)
{
    const auto sector = NTFSFormatLayout::buildBootSector(volumeOf(64 * kMiB, 4096), 4096, nullptr, 0, 1);
    ASSERT_EQ(sector.size(), 4096u);
    EXPECT_EQ(loadLittleEndian16(sector.data() + 0x0B), 4096);
    EXPECT_EQ(sector[0x0D], 1);
    // The signature stays at byte 510 when the sector is 4,096 bytes long; it does not move to the
    // sector's end.
    EXPECT_EQ(loadLittleEndian16(sector.data() + 0x1FE), 0xAA55);
    EXPECT_TRUE(NTFSFilesystem::checkBootSector(sector.data(), sector.size()));
}

// Fills in what planSystemFiles needs from a volume and a cluster size, so that the tests plan
// with the same placement that placeMft gives.
NTFSFormatLayout::Geometry geometryOf(const NTFSFormatLayout::Volume& volume, std::uint32_t clusterSize)
{
    const auto placement = NTFSFormatLayout::placeMft(volume, clusterSize);
    NTFSFormatLayout::Geometry geometry;
    geometry.clusterSize = clusterSize;
    geometry.totalClusters = volume.blockCount * volume.bytesPerBlock / clusterSize;
    geometry.mftLcn = placement.mftLcn;
    geometry.mirrorLcn = placement.mirrorLcn;
    const std::uint32_t record = NTFSFormatLayout::fileRecordSize(volume.bytesPerBlock);
    // The mirror holds four records but at least a whole cluster: 4 * 1024 = 4096 bytes with
    // 512-byte clusters, 65536 bytes with 64 KiB ones.
    geometry.mirrorDataBytes = std::max<std::uint64_t>(4 * record, clusterSize);
    const std::uint32_t buffer = NTFSFormatLayout::indexBufferSize(volume.bytesPerBlock);
    // A buffer smaller than a cluster is counted in 512-byte units, the others in clusters. A
    // 4,096-byte buffer therefore gives 8 for 512-byte clusters, 1 for 4 KiB clusters and 8 again
    // for 64 KiB clusters.
    geometry.blocksPerIndexBuffer = buffer >= clusterSize ? buffer / clusterSize : buffer / 512;
    geometry.version = volume.version;
    geometry.recordBytes = record;
    return geometry;
}

TEST(NtfsFormatLayout, SystemFilesLieApartInsideTheVolume)
{
    struct Case {
        NTFSFormatLayout::Volume volume;
        std::uint32_t clusterSize;
    };
    const Case cases[] = {
        {volumeOf(8 * kMiB), 512},
        {volumeOf(8 * kMiB), 4096},
        {volumeOf(16 * kMiB), 512},
        {volumeOf(16 * kMiB), 0x10000},
        {volumeOf(64 * kMiB, 4096), 4096},
        {volumeOf(64 * kMiB), 2048},
        {volumeOf(100 * kMiB, 512, 0x102), 1024},
    };
    for (const Case& c : cases) {
        const auto geometry = geometryOf(c.volume, c.clusterSize);
        const auto files = NTFSFormatLayout::planSystemFiles(geometry);
        ASSERT_TRUE(files.fits) << c.volume.blockCount << " blocks, clusters of " << c.clusterSize;
        const std::uint64_t record = NTFSFormatLayout::fileRecordSize(c.volume.bytesPerBlock);
        const auto clustersFor = [&](std::uint64_t bytes) {
            return NTFSFormatLayout::clustersFor(bytes, c.clusterSize);
        };
        // Start and length in clusters of the runs the plan has to keep apart. The lengths are
        // worked out here from the file sizes, not taken from the plan, so a run that the plan
        // made too short shows as an overlap.
        const std::vector<std::pair<std::uint64_t, std::uint64_t>> runs = {
            {files.boot, clustersFor(8192)},
            {geometry.mftLcn, clustersFor(16 * record)},
            {geometry.mirrorLcn, clustersFor(geometry.mirrorDataBytes)},
            {files.mftBitmap, std::uint64_t{1}},
            {files.attributeDefinitions, clustersFor(2560)},
            {files.logFile,
             NTFSLogFile::calculateLogSizeInClusters(c.clusterSize * geometry.totalClusters, c.clusterSize)},
            {files.rootIndex, std::uint64_t{geometry.blocksPerIndexBuffer}},
            {files.bitmap, clustersFor(NTFSFormatLayout::bitmapBytes(geometry.totalClusters))},
            {files.upCase, clustersFor(0x20000)},
        };
        // Runs are half open, first to first + length, so one may begin where another ends.
        // Checking each pair once, 36 pairs for 9 runs, needs no particular order of the files on
        // the volume.
        for (std::size_t i = 0; i < runs.size(); ++i) {
            EXPECT_LE(runs[i].first + runs[i].second, geometry.totalClusters) << i;
            for (std::size_t j = i + 1; j < runs.size(); ++j)
                EXPECT_TRUE(runs[i].first + runs[i].second <= runs[j].first ||
                            runs[j].first + runs[j].second <= runs[i].first)
                    << "runs " << i << " and " << j << " of " << c.volume.blockCount << " blocks, clusters of "
                    << c.clusterSize;
        }
    }
}

TEST(NtfsFormatLayout, AVolumeTooSmallForItsSystemFilesDoesNotFit)
{
    // A plan without room is reported through the fits flag and not by an exception, so callers
    // have to look at it before they use the cluster numbers.
    EXPECT_FALSE(NTFSFormatLayout::planSystemFiles(geometryOf(volumeOf(2 * kMiB), 512)).fits);
}

} // namespace
