#include "NtfsMountVolume.h"

#include "Core/ByteOrder.h"
#include "Filesystem/Ntfs/NTFSAttribute.h"
#include "Filesystem/Ntfs/NTFSAttributeDefinitionArray.h"
#include "Filesystem/Ntfs/NTFSAttributeRangeCollection.h"
#include "Filesystem/Ntfs/NTFSBitmapClusterServer.h"
#include "Filesystem/Ntfs/NTFSDirectoryEntry.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSExtentClusterServer.h"
#include "Filesystem/Ntfs/NTFSExtentList.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSIndex.h"
#include "Filesystem/Ntfs/NTFSIndexCursor.h"
#include "Filesystem/Ntfs/NTFSStreamServer.h"
#include "Filesystem/Ntfs/NTFSUpCaseTable.h"
#include "Filesystem/Ntfs/NTFSVolumeFile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace Tovra::Filesystem;
using namespace NtfsTest;

namespace {

constexpr std::uint64_t kNtfsNewVolumeVolumeBytes = 16 << 20;

struct NtfsNewVolumeGeometry {
    std::uint32_t blockSize;
    std::uint32_t clusterSize;
};

std::vector<std::uint8_t> ntfsNewVolumeReadAll(const NTFSStreamHandle& stream)
{
    std::vector<std::uint8_t> bytes(stream.getAttribute()->getLength());
    EXPECT_EQ(stream.getAttribute()->readAt(0, bytes.data(), bytes.size(), true), bytes.size());
    return bytes;
}

bool bitSet(const std::vector<std::uint8_t>& bits, std::uint64_t bit)
{
    return (bits[bit / 8] >> (bit % 8) & 1) != 0;
}

TEST(NtfsNewVolume, CoreFilesOfANewVolumeLoadAgain)
{
    const NtfsNewVolumeGeometry cases[] = {{512, 512}, {512, 4096}, {512, 0x10000}, {4096, 4096}, {4096, 16384}};
    for (const NtfsNewVolumeGeometry& c : cases) {
        SCOPED_TRACE(std::to_string(c.blockSize) + "-byte sectors, clusters of " + std::to_string(c.clusterSize));
        Folder folder;
        const std::string image = folder / "new.img";
        {
            std::ofstream(image).close();
        }
        ASSERT_EQ(::truncate(image.c_str(), kNtfsNewVolumeVolumeBytes), 0);
        {
            NTFSFilesystem volume(openVolume(image, c.blockSize), 0x301);
            FilesystemStatus status;
            EXPECT_TRUE(volume.format(status, u"Fresh", c.clusterSize, fsfNtfsWindowsXP, false, nullptr, 0));
            EXPECT_EQ(status.code(), FilesystemStatus::fsOk);
            volume.flush();
        }
        auto node = openVolume(image, c.blockSize);
        std::vector<std::uint8_t> boot(c.blockSize);
        std::vector<std::uint8_t> backup(c.blockSize);
        ASSERT_TRUE(node->getBlockDevice()->read(0, 1, boot.data()));
        ASSERT_TRUE(node->getBlockDevice()->read(kNtfsNewVolumeVolumeBytes / c.blockSize - 1, 1, backup.data()));
        EXPECT_EQ(boot, backup);
        EXPECT_EQ(boot[0], 0xEB);
        ASSERT_TRUE(NTFSFilesystem::checkBootSector(boot.data(), boot.size()));

        NTFSFilesystem volume(node, 0x301);
        ASSERT_TRUE(volume.initialiseFilesystemConstants(boot.data()));
        ASSERT_TRUE(volume.initialiseStreamServer());
        EXPECT_EQ(volume.getBytesPerCluster(), c.clusterSize);
        NTFSStreamServer& server = *volume.getStreamServer();
        const std::uint64_t record = volume.getBytesPerFileRecord();
        const std::uint64_t clusters = volume.getTotalClusters();
        // The system files, $Quota, $Reparse and $ObjId, or as many records as the mirror holds.
        EXPECT_EQ(server.getStreamHandle(0, 0x80, u"").getAttribute()->getLength(),
                  std::max<std::uint64_t>(27 * record, volume.getMftMirrorDataBytes()));
        EXPECT_EQ(server.getStreamHandle(1, 0x80, u"").getAttribute()->getLength(), volume.getMftMirrorDataBytes());
        EXPECT_EQ(server.getStreamHandle(7, 0x80, u"").getAttribute()->getLength(), 8192u);
        EXPECT_EQ(server.getStreamHandle(8, 0x80, u"$Bad").getAttribute()->getLength(), clusters * c.clusterSize);
        for (std::uint64_t n : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26})
            EXPECT_TRUE(server.checkRecordAllocated(n)) << n;
        const std::pair<std::uint64_t, std::u16string> names[] = {
            {0, u"$MFT"}, {1, u"$MFTMirr"}, {2, u"$LogFile"}, {3, u"$Volume"},  {4, u"$AttrDef"},
            {5, u"."},    {6, u"$Bitmap"},  {7, u"$Boot"},    {8, u"$BadClus"}, {9, u"$Secure"},
            {10, u"$UpCase"}, {11, u"$Extend"}};
        for (const auto& [n, name] : names) {
            NTFSFileHandle file = server.getCollection(n);
            ASSERT_TRUE(file) << n;
            EXPECT_TRUE(file->getFileName(5, 3) == name) << n;
        }
        for (std::uint64_t n : {16, 23, 27})
            EXPECT_FALSE(server.checkRecordAllocated(n)) << n;

        // The records $MFTMirr holds agree with $MFT's.
        const auto mft = ntfsNewVolumeReadAll(server.getStreamHandle(0, 0x80, u""));
        const auto mirror = ntfsNewVolumeReadAll(server.getStreamHandle(1, 0x80, u""));
        ASSERT_GE(mirror.size(), 4 * record);
        const std::size_t mirrored = std::min(mft.size(), mirror.size());
        EXPECT_EQ(std::memcmp(mft.data(), mirror.data(), mirrored), 0);

        // The root directory lists every system file, its entries in a block.
        volume.initialiseIndexServer();
        NTFSIndexHandle root = volume.getDirectoryIndex(5);
        ASSERT_TRUE(root);
        EXPECT_TRUE(server.getStreamHandle(5, 0xA0, u"$I30").hasAttribute());
        NTFSIndexCursorHandle cursor = root->getCursor(root);
        for (const auto& [n, name] : names) {
            NTFSDirectoryEntry key(name);
            auto entry = cursor->findEntryEQ(key.getIndexEntry());
            ASSERT_TRUE(entry) << n;
            EXPECT_EQ(NTFSDirectoryEntry(entry).getRecordNumber(), n);
        }

        NTFSAttributeDefinitionArray definitions(&volume);
        ASSERT_TRUE(definitions.detect());
        EXPECT_EQ(definitions.getCount() * NTFSAttributeDefinition::kEntrySize,
                  NTFSAttributeDefinitionArray::getDefaultTableSize(0x301));
        NTFSUpCaseTable upCase;
        ASSERT_TRUE(upCase.detect(&volume));
        EXPECT_EQ(ntfsNewVolumeReadAll(server.getStreamHandle(10, 0x80, u"")), NTFSUpCaseTable::defaultTableBytes());
        NTFSVolumeFile information(&volume);
        ASSERT_TRUE(information.detect());
        EXPECT_TRUE(information.getVolumeName() == u"Fresh");
        EXPECT_EQ(information.getVersion(), std::make_pair(std::uint8_t{3}, std::uint8_t{1}));
        EXPECT_TRUE(volume.isLogFileFlushed());

        const auto bits = ntfsNewVolumeReadAll(server.getStreamHandle(6, 0x80, u""));
        ASSERT_EQ(bits.size() % 8, 0u);
        ASSERT_GE(bits.size() * 8, clusters);
        EXPECT_TRUE(bitSet(bits, 0));
        EXPECT_TRUE(bitSet(bits, volume.getMftStartLcn()));
        EXPECT_TRUE(bitSet(bits, volume.getMft2StartLcn()));
        EXPECT_FALSE(bitSet(bits, clusters - 1));
        for (std::uint64_t bit = clusters; bit < bits.size() * 8; ++bit)
            ASSERT_TRUE(bitSet(bits, bit)) << bit;
    }
}

TEST(NtfsNewVolume, EitherClusterServerAllocatesAndTheExtentServerWritesItsFreeRunsToTheBitmap)
{
    // A format with either server, then clusters taken and given back.
    Folder folder;
    for (const bool extents : {false, true}) {
        SCOPED_TRACE(extents ? "extent server" : "bitmap server");
        const std::string image = folder / (extents ? "extents.img" : "bitmap.img");
        {
            std::ofstream(image).close();
        }
        ASSERT_EQ(::truncate(image.c_str(), kNtfsNewVolumeVolumeBytes), 0);
        NTFSFilesystem volume(openVolume(image), 0x301);
        FilesystemStatus status;
        ASSERT_TRUE(volume.format(status, u"Fresh", 4096, fsfNtfsWindowsXP, extents, nullptr, 0));
        NTFSClusterServer& clusters = *volume.getClusterServer();
        auto* server = dynamic_cast<NTFSExtentClusterServer*>(&clusters);
        EXPECT_EQ(server != nullptr, extents);
        EXPECT_EQ(dynamic_cast<NTFSBitmapClusterServer*>(&clusters) != nullptr, !extents);
        if (server) {
            EXPECT_FALSE(server->resizeToVolume(true));
            EXPECT_FALSE(volume.resize(static_cast<std::int64_t>(volume.getNumberSectors() / 2)))
                << "only the server over $Bitmap follows a new size";
            EXPECT_FALSE(server->getMFTZoneReservation());
            EXPECT_EQ(server->getVolumeEndBitmapByte(), 0u);
            // The zone run lies in the zone and is not counted free.
            EXPECT_GT(server->getMFTZoneReservationSize(), 0u);
            EXPECT_GE(server->getZoneRunStart(), server->getMFTZoneStart());
            EXPECT_LE(server->getZoneRunStart() + static_cast<std::int64_t>(server->getMFTZoneReservationSize()),
                      server->getMFTZoneEnd() + 1);
            std::uint64_t free = 0;
            for (const auto& run : server->getFreeExtents())
                free += run.count;
            EXPECT_EQ(server->getFreeClusters(), free);
            // A run cut out of a free entry and freed again is one entry again.
            const auto entries = server->getFreeExtents().size();
            const auto first = server->getFreeExtents().front();
            ASSERT_GE(first.count, 30u);
            ASSERT_TRUE(server->allocate(first.lcn + 10, 10));
            EXPECT_EQ(server->getFreeExtents().size(), entries + 1);
            EXPECT_TRUE(server->areClustersAllocatedAt(first.lcn + 10, 10));
            EXPECT_FALSE(server->areClustersFreeAt(first.lcn + 5, 10));
            EXPECT_FALSE(server->allocate(first.lcn + 5, 10)) << "not wholly free";
            EXPECT_TRUE(server->deallocate(first.lcn + 10, 10));
            EXPECT_EQ(server->getFreeExtents().size(), entries);
            EXPECT_EQ(server->getFreeExtents().front().count, first.count);
            // Past the last free entry nothing counts as allocated.
            const auto& last = server->getFreeExtents().back();
            EXPECT_FALSE(server->areClustersAllocatedAt(last.lcn + static_cast<std::int64_t>(last.count) + 1, 1));
        }
        // Runs taken from the front of the free space, and given back.
        NTFSExtentList runs(&volume, 0);
        const std::uint64_t before = clusters.getFreeClusters();
        ASSERT_TRUE(runs.appendAllocation(40));
        EXPECT_EQ(clusters.getFreeClusters(), before - 40);
        std::int64_t released = 0;
        runs.releaseAllocation(0, released);
        EXPECT_EQ(released, 40);
        EXPECT_EQ(clusters.getFreeClusters(), before);
        // More than there is: refused whole.
        NTFSExtentList tooMuch(&volume, 0);
        EXPECT_THROW(tooMuch.appendAllocation(static_cast<std::int64_t>(volume.getTotalClusters())), XNTFSDiskFull);
        EXPECT_EQ(clusters.getFreeClusters(), before);
        volume.flush();
        // $Bitmap as written: the free runs and the zone run clear, all else set.
        const auto bits = ntfsNewVolumeReadAll(volume.getStreamServer()->getStreamHandle(6, 0x80, u""));
        const std::uint64_t total = volume.getTotalClusters();
        std::uint64_t clear = 0;
        for (std::uint64_t bit = 0; bit < bits.size() * 8; ++bit)
            clear += bitSet(bits, bit) ? 0 : 1;
        for (std::uint64_t bit = total; bit < bits.size() * 8; ++bit)
            ASSERT_TRUE(bitSet(bits, bit)) << bit;
        if (server) {
            EXPECT_FALSE(server->isDirty());
            EXPECT_EQ(clear, server->getFreeClusters() + server->getMFTZoneReservationSize());
            for (const auto& run : server->getFreeExtents())
                EXPECT_FALSE(bitSet(bits, static_cast<std::uint64_t>(run.lcn))) << run.lcn;
        } else {
            EXPECT_EQ(clear, clusters.getFreeClusters() + 2 * 1024 * 1024 / 4096);
        }
    }
    if (haveNtfsTools()) {
        for (const char* name : {"bitmap.img", "extents.img"})
            EXPECT_EQ(ntfsToolComplaints(folder / name), "") << name;
    }
}

TEST(NtfsNewVolume, AVolumeTooSmallForItsSystemFilesIsRefused)
{
    Folder folder;
    const std::string image = folder / "small.img";
    {
        std::ofstream(image).close();
    }
    ASSERT_EQ(::truncate(image.c_str(), 2 << 20), 0);
    NTFSFilesystem volume(openVolume(image), 0x301);
    FilesystemStatus status;
    EXPECT_FALSE(volume.initialise(status, 0, fsfNtfsWindowsXP, false, nullptr, 0));
    EXPECT_EQ(status.code(), FilesystemStatus::fsVolumeTooSmall);
    std::vector<std::uint8_t> untouched(512);
    ASSERT_TRUE(openVolume(image)->getBlockDevice()->read(0, 1, untouched.data()));
    EXPECT_EQ(untouched, std::vector<std::uint8_t>(512, 0));
}

} // namespace
