#include "Filesystem/Ntfs/NTFSFormatLayout.h"

#include "Core/Assert.h"
#include "Core/ByteOrder.h"
#include "Filesystem/Ntfs/NTFSAttributeDefinitionArray.h"
#include "Filesystem/Ntfs/NTFSClusterServer.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSLogFile.h"
#include "Filesystem/Ntfs/NTFSUpCaseTable.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace Tovra::Filesystem {

namespace {

constexpr const char* kSource = "src/Filesystem/NTFSFilesystem";
constexpr std::uint64_t kMiB = 0x100000;
constexpr std::uint64_t kGiB = 0x40000000;

} // namespace

std::uint32_t NTFSFormatLayout::defaultClusterSize(std::uint64_t volumeBytes, std::uint32_t bytesPerBlock)
{
    std::uint32_t size = 4096;
    if (volumeBytes <= 512 * kMiB)
        size = 512;
    else if (volumeBytes <= kGiB)
        size = 1024;
    else if (volumeBytes <= 2 * kGiB)
        size = 2048;
    return std::max(size, bytesPerBlock);
}

std::uint32_t NTFSFormatLayout::clusterSizeFor(std::uint32_t requested, std::uint64_t volumeBytes,
                                               std::uint32_t bytesPerBlock)
{
    if (requested == 0)
        return defaultClusterSize(volumeBytes, bytesPerBlock);
    // The sectors-per-cluster byte holds at most 128 sectors of 512 bytes.
    return std::min(std::max(std::bit_floor(requested), bytesPerBlock), kMaximumClusterSize);
}

NTFSFormatLayout::MftPlacement NTFSFormatLayout::placeMft(const Volume& volume, std::uint32_t clusterSize)
{
    const std::uint64_t volumeBytes = volume.blockCount * volume.bytesPerBlock;
    const std::uint64_t clusters = volumeBytes / clusterSize;
    MftPlacement placement;
    placement.mftLcn = 32;
    if (volume.nt351 && volume.version <= 0x102) {
        placement.mirrorLcn = volumeBytes / 2 / clusterSize + 1;
        return placement;
    }
    if (volumeBytes > 8 * kMiB && volume.version > 0x102) {
        std::uint64_t offset = 3 * kGiB;
        if (volumeBytes <= 2 * kGiB)
            offset = volumeBytes / 3;
        else if (volumeBytes <= 6 * kGiB)
            offset = kGiB;
        placement.mftLcn = offset / clusterSize;
    }
    placement.mirrorLcn = std::max(volumeBytes / 2 / clusterSize, clusters / 8 + placement.mftLcn);
    if (placement.mirrorLcn >= clusters)
        Core::assertionFailed(kSource, 1080, "((extralong)bs->mft2StartLcn) < ( volumeSizeInBytes / clusterSize )");
    return placement;
}

std::uint64_t NTFSFormatLayout::clustersFor(std::uint64_t bytes, std::uint32_t clusterSize)
{
    return (bytes + clusterSize - 1) / clusterSize;
}

std::uint64_t NTFSFormatLayout::bitmapBytes(std::uint64_t totalClusters)
{
    return ((totalClusters + 7) / 8 + 7) / 8 * 8;
}

NTFSFormatLayout::SystemFiles NTFSFormatLayout::planSystemFiles(const Geometry& geometry)
{
    const std::uint32_t c = geometry.clusterSize;
    const std::uint64_t logClusters = NTFSLogFile::calculateLogSizeInClusters(c * geometry.totalClusters, c);
    const std::uint64_t afterMirror = geometry.mirrorLcn + clustersFor(geometry.mirrorDataBytes, c);
    const std::uint64_t bootClusters = clustersFor(8192, c);
    SystemFiles files;
    if (geometry.mftLcn == 32) {
        files.mftBitmap = bootClusters;
        files.attributeDefinitions = files.mftBitmap + 1;
        files.logFile = afterMirror;
        files.rootIndex = files.logFile + logClusters;
    } else {
        files.mftBitmap = geometry.mftLcn - 1;
        files.attributeDefinitions =
            files.mftBitmap - clustersFor(NTFSAttributeDefinitionArray::getDefaultTableSize(geometry.version), c);
        files.logFile = files.attributeDefinitions - logClusters;
        files.rootIndex = afterMirror;
    }
    files.bitmap = files.rootIndex + geometry.blocksPerIndexBuffer;
    files.upCase = files.bitmap + clustersFor(bitmapBytes(geometry.totalClusters), c);
    files.end = files.upCase + clustersFor(NTFSUpCaseTable::kBytes, c);
    const std::uint64_t lowest = geometry.mftLcn == 32 ? files.mftBitmap : files.logFile;
    const std::uint64_t used =
        bootClusters + clustersFor(16 * std::uint64_t{geometry.recordBytes}, c) +
        clustersFor(geometry.mirrorDataBytes, c) + 1 +
        clustersFor(NTFSAttributeDefinitionArray::getDefaultTableSize(geometry.version), c) + logClusters +
        (files.end - files.rootIndex);
    files.fits = geometry.mftLcn > bootClusters + 1 && lowest >= bootClusters && lowest < geometry.mftLcn &&
                 files.end <= geometry.totalClusters && used + laterClusters(geometry) <= geometry.totalClusters;
    return files;
}

std::uint64_t NTFSFormatLayout::laterClusters(const Geometry& geometry)
{
    const std::uint32_t c = geometry.clusterSize;
    // The system files up to $ObjId, record 26.
    const std::uint64_t records = std::max<std::uint64_t>(27 * std::uint64_t{geometry.recordBytes},
                                                          geometry.mirrorDataBytes);
    const std::uint64_t mftGrowth =
        clustersFor(records, c) - std::min(clustersFor(records, c), clustersFor(16 * std::uint64_t{geometry.recordBytes}, c));
    // The MFT zone after $MFT, an eighth of the volume, is kept from other files.
    const std::uint64_t zone = std::min(geometry.totalClusters, (geometry.mftLcn + geometry.totalClusters / 8 + 31) / 32 * 32) -
                               std::min(geometry.totalClusters, geometry.mftLcn);
    // The allocator keeps some clusters in hand.
    return zone + clustersFor(NTFSClusterServer::kBytesInHand, c) + clustersFor(0x41000, c) + mftGrowth + clustersFor(8192, c) + 4 * geometry.blocksPerIndexBuffer;
}

std::int8_t NTFSFormatLayout::encodeSize(std::uint32_t size, std::uint32_t clusterSize)
{
    if (size >= clusterSize)
        return static_cast<std::int8_t>(size / clusterSize);
    return static_cast<std::int8_t>(-std::countr_zero(size));
}

std::uint32_t NTFSFormatLayout::fileRecordSize(std::uint32_t bytesPerBlock)
{
    return std::max<std::uint32_t>(1024, bytesPerBlock);
}

std::uint32_t NTFSFormatLayout::indexBufferSize(std::uint32_t bytesPerBlock)
{
    return std::max<std::uint32_t>(4096, bytesPerBlock);
}

std::vector<std::uint8_t> NTFSFormatLayout::buildBootSector(const Volume& volume, std::uint32_t clusterSize,
                                                            const std::uint8_t* bootTemplate,
                                                            std::uint32_t templateLength, std::uint64_t serialNumber)
{
    using namespace NTFSBootSector;
    const std::uint32_t sectorSize = volume.bytesPerBlock;
    std::vector<std::uint8_t> sector(sectorSize, 0);
    if (bootTemplate)
        std::memcpy(sector.data(), bootTemplate, std::min(templateLength, sectorSize));
    std::memcpy(sector.data() + kOemId, "NTFS    ", 8);
    Core::storeLittleEndian16(sector.data() + kBytesPerSector, static_cast<std::uint16_t>(sectorSize));
    sector[kSectorsPerCluster] = static_cast<std::uint8_t>(clusterSize / sectorSize);
    std::memset(sector.data() + 0x0E, 0, 7);
    sector[kMediaDescriptor] = 0xF8;
    Core::storeLittleEndian16(sector.data() + 0x16, 0);
    Core::storeLittleEndian16(sector.data() + kSectorsPerTrack, static_cast<std::uint16_t>(volume.sectorsPerTrack));
    Core::storeLittleEndian16(sector.data() + kHeads, static_cast<std::uint16_t>(volume.heads));
    Core::storeLittleEndian32(sector.data() + kHiddenSectors, static_cast<std::uint32_t>(volume.firstBlock));
    Core::storeLittleEndian32(sector.data() + 0x20, 0);
    sector[kDriveNumber] = 0x80;
    std::memset(sector.data() + 0x25, 0, 3);
    Core::storeLittleEndian64(sector.data() + kNumberSectors, volume.nt351 ? volume.blockCount : volume.blockCount - 1);
    const MftPlacement placement = placeMft(volume, clusterSize);
    Core::storeLittleEndian64(sector.data() + kMftStartLcn, placement.mftLcn);
    Core::storeLittleEndian64(sector.data() + kMft2StartLcn, placement.mirrorLcn);
    std::memset(sector.data() + kClustersPerFileRecordSegment, 0, 8);
    sector[kClustersPerFileRecordSegment] =
        static_cast<std::uint8_t>(encodeSize(fileRecordSize(sectorSize), clusterSize));
    sector[kDefaultClustersPerIndexAllocationBuffer] =
        static_cast<std::uint8_t>(encodeSize(indexBufferSize(sectorSize), clusterSize));
    Core::storeLittleEndian64(sector.data() + kSerialNumber, serialNumber);
    Core::storeLittleEndian32(sector.data() + kChecksum, 0);
    Core::storeLittleEndian16(sector.data() + kSignature, 0xAA55);
    return sector;
}

} // namespace Tovra::Filesystem
