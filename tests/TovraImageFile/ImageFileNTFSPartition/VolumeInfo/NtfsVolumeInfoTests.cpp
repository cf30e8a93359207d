#include "Disk/DiskTestDoubles.h"
#include "TovraImageFile/ImageFileNTFSPartition/VolumeInfo/BitLocker.h"
#include "TovraImageFile/ImageFileNTFSPartition/VolumeInfo/NtfsVolumeInfo.h"
#include "TovraImageFile/TovraImageFileCommon/Crc32.h"
#include "TovraImageFile/TovraImageFileCommon/DriveData/ImageDriveRecord.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace Tovra;

void fillSample(NtfsVolumeInfo& r)
{
    r.initialised = 1;
    r.flags = 0x21;
    r.firstSector = 2048;
    r.drive = 0x80;
    r.order = 2;
    r.version = 1200;
    r.volsize = 409600;
    r.blocksize = 512;
    r.clusterfactor = 8;
    r.clustersize = 4096;
    r.mftrecordsize = 1024;
    r.indexrecordsize = 4096;
    r.indexclustperrecord = 1;
    r.bootSectorCopyOffset = 409599;
    r.pagefileSys = -1;
    r.bootIni = 77;
    std::memcpy(r.volumeLabel.data(), "SYSTEM", 6);
    r.sectorsInUse = 12345;
    r.totalNonCopiedBytes = 99;
    r.bytesToCopy = 1 << 20;
    r.implodeBufSize = 33000;
    r.bitmapClusters = 51200;
    r.bitmapUsedBytes = 6400;
    r.estimatedClusters = 3000;
    r.estimatedUsedBytes = 12288000;
    for (std::size_t i = 0; i < r.bootSector.size(); ++i)
        r.bootSector[i] = static_cast<std::uint8_t>(i);
    r.map.floor = 10;
    r.map.ceiling = 50000;
    r.map.nodesInUse = 7;
    r.map.readOnly = 1;
    r.clustersizeShift = 12;
    r.blocksizeShift = 9;
    r.mftrecordsizeShift = 10;
    r.indexrecordsizeShift = 12;
    r.sectorsPerLRUShift = 3;
    r.lastInt13Sector = 16450559;
    r.bitmapCluster = 4;
    r.sectorCount = 409600;
    r.totalRootMftRecs = 64;
}

// The region a record is written to: equal for records whose stored values are.
std::vector<std::uint8_t> storedForm(const NtfsVolumeInfo& r)
{
    std::vector<std::uint8_t> region(getNtfsVolumeInfoSizeInImage(r), 0);
    writeNtfsVolumeInfo(r, region.data(), region.size());
    return region;
}

TEST(NtfsVolumeInfo, Version4RoundTripsInARegionOf2048)
{
    NtfsVolumeInfo record;
    fillSample(record);
    const std::size_t size = getNtfsVolumeInfoSizeInImage(record);
    EXPECT_EQ(size, 2048u);
    EXPECT_EQ(getSerialisedNtfsVolumeInfoLength(NtfsVolumeInfo()), getSerialisedNtfsVolumeInfoLength(record));
    std::vector<std::uint8_t> region(size, 0xEE);
    writeNtfsVolumeInfo(record, region.data(), size);
    EXPECT_EQ(region[0], 4);
    EXPECT_EQ(region[1], 0);
    EXPECT_EQ(std::memcmp(region.data() + 2, "TVPR", 4), 0);
    const std::size_t length = getSerialisedNtfsVolumeInfoLength(record);
    for (std::size_t i = 2 + length; i < size; ++i)
        ASSERT_EQ(region[i], 0) << i;
    // The stored form is fixed: these bytes are what images hold.
    EXPECT_EQ(length, 1156u);
    EXPECT_EQ(crc32Update(0, region.data(), static_cast<std::int32_t>(size)), 0x58F3036Fu);

    NtfsVolumeInfo back;
    back.secondaryRmCount = 5;
    back.bigRunList = {{1, 2}};
    ASSERT_TRUE(readNtfsVolumeInfo(back, region.data(), size));
    EXPECT_EQ(storedForm(back), region);
    EXPECT_EQ(back.infoVersion, 0);
    EXPECT_EQ(back.secondaryRmCount, 0u);
    EXPECT_TRUE(back.bigRunList.empty());
}

TEST(NtfsVolumeInfo, Version3PackedForm)
{
    std::vector<std::uint8_t> v3(856, 0);
    auto put = [&](std::size_t at, std::uint64_t value, int width) {
        for (int i = 0; i < width; ++i)
            v3[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    put(0, 3, 2);
    put(0x002, 1, 2);
    put(0x00C, 0xFFFFFFF0u, 4);
    v3[0x010] = 0x81;
    put(0x015, 0x01000000, 4);
    put(0x02B, 0xFFFFFFFFu, 4);
    put(0x02F, 0xFFFFFFFEu, 4);
    std::memcpy(v3.data() + 0x033, "AB\0CDEFGHIJ", 11);
    put(0x266 + 4, 100, 4);
    put(0x266 + 28, 1, 2);
    put(0x346, 3, 2);
    put(0x354, 64, 4);
    NtfsVolumeInfo r;
    ASSERT_TRUE(readNtfsVolumeInfo(r, v3.data(), v3.size()));
    EXPECT_EQ(r.infoVersion, 3);
    EXPECT_EQ(r.firstSector, 0xFFFFFFF0ll);
    EXPECT_EQ(r.drive, 0x81);
    EXPECT_EQ(r.volsize, 0x01000000);
    EXPECT_EQ(r.pagefileSys, -1);
    EXPECT_EQ(r.bootIni, 4294967294ll);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.volumeLabel.data()), 11), std::string("AB\0\0\0\0\0\0\0\0\0", 11));
    EXPECT_EQ(r.map.floor, 100);
    EXPECT_EQ(r.map.readOnly, 1);
    EXPECT_EQ(r.sectorsPerLRUShift, 3);
    EXPECT_EQ(r.totalRootMftRecs, 64);

    std::memcpy(v3.data() + 0x033, "ELEVENCHARS", 11);
    ASSERT_TRUE(readNtfsVolumeInfo(r, v3.data(), v3.size()));
    EXPECT_EQ(std::memcmp(r.volumeLabel.data(), "ELEVENCHARS", 11), 0);
    EXPECT_FALSE(readNtfsVolumeInfo(r, v3.data(), 855));
}

TEST(NtfsVolumeInfo, DamagedRegionsAreRefused)
{
    NtfsVolumeInfo written;
    fillSample(written);
    const std::vector<std::uint8_t> region = storedForm(written);
    ASSERT_EQ(region.size(), 2048u);
    NtfsVolumeInfo r;
    for (std::uint8_t version : {2, 5}) {
        std::vector<std::uint8_t> bad = region;
        bad[0] = version;
        EXPECT_FALSE(readNtfsVolumeInfo(r, bad.data(), bad.size()));
    }
    EXPECT_FALSE(readNtfsVolumeInfo(r, region.data(), 2));
    // Cut inside the set, and a set whose body is damaged.
    EXPECT_FALSE(readNtfsVolumeInfo(r, region.data(), 600));
    std::vector<std::uint8_t> bad = region;
    bad[40] ^= 0xFF;
    bad[41] ^= 0xFF;
    EXPECT_FALSE(readNtfsVolumeInfo(r, bad.data(), bad.size()));
    EXPECT_EQ(storedForm(r), storedForm(NtfsVolumeInfo()));
    EXPECT_EQ(r.infoVersion, 0);
}

TEST(BitLocker, BootSectorsAndPartitions)
{
    std::uint8_t sector[512] = {};
    std::memcpy(sector + 3, "-FVE-FS-", 8);
    EXPECT_TRUE(isBitLockerBootSector(sector));
    std::memcpy(sector + 3, "NTFS    ", 8);
    EXPECT_FALSE(isBitLockerBootSector(sector));

    auto device = std::make_shared<DiskTest::CountingDevice>(16);
    std::memcpy(device->bytes().data() + 3, "-FVE-FS-", 8);
    EXPECT_TRUE(isBitLockerPartition(false, false, 0, device));
    EXPECT_TRUE(isBitLockerPartition(false, true, 1, device));
    device->reads.clear();
    EXPECT_FALSE(isBitLockerPartition(true, false, 0, device));
    EXPECT_FALSE(isBitLockerPartition(false, true, 0, device));
    EXPECT_TRUE(device->reads.empty());
    device->badBlocks.insert(0);
    EXPECT_FALSE(isBitLockerPartition(false, false, 0, device));

    ImagePartitionRecord entry;
    entry.sectorCount = 1000;
    entry.sectorsUsed = 10;
    markBitLockerPartition(entry);
    EXPECT_EQ(entry.sectorsUsed, 1000);
    EXPECT_EQ(entry.gflags & 2, 2u);
    EXPECT_EQ(entry.flags & 4, 4u);
    EXPECT_EQ(entry.systemId, 7);
}

TEST(BitLocker, AVolumeMadeByMkntfsIsNotBitLocker)
{
    DiskTest::TempFolder folder;
    const std::string image = folder.file("ntfs.img");
    if (std::system(("truncate -s 8M " + image + " && mkntfs -q -F -f " + image + " >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "mkntfs is not available";
    const std::vector<std::uint8_t> bytes = DiskTest::fileBytes(image);
    ASSERT_GE(bytes.size(), 512u);
    EXPECT_EQ(std::memcmp(bytes.data() + 3, "NTFS    ", 8), 0);
    auto device = std::make_shared<DiskTest::CountingDevice>(16);
    std::memcpy(device->bytes().data(), bytes.data(), 512);
    EXPECT_FALSE(isBitLockerPartition(false, false, 0, device));
}

} // namespace
