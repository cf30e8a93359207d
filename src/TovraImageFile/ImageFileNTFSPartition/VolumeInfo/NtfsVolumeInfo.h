// The record of one NTFS volume that the NTFS copy driver has open: its
// geometry from the boot sector, the counters of the copy, its FILE record
// buffers, its cluster-run map and the way to its partition. The image keeps
// its persistent fields with a partition's image data: version 4 (a property
// set, written and read) or version 3 (a packed structure, read only), in a
// zero-filled region whose size is a multiple of 2048 bytes.
#pragma once

#include "Disk/Cache/StandardCache.h"
#include "TovraImageFile/ImageFileNTFSPartition/VolumeInfo/ClusterMap.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace Tovra {
class ImageDriveRecord;
}
namespace Tovra::Disk {
class PartitionNode;
class WriteGather;
}
namespace Tovra::Utilities {
class AsyncIo;
}

namespace Tovra {

// Volume states (flags bits 0 to 2) and further flags.
inline constexpr std::int16_t VOL_OK = 0;
inline constexpr std::int16_t VOL_BAD = 1;
inline constexpr std::int16_t VOL_RAW = 2;
inline constexpr std::int16_t VOL_IGNORE = 4;
inline constexpr std::int16_t VOL_STATE_MASK = 7;
inline constexpr std::int16_t VOL_RECORD_CRC = 0x10;

// Offsets in bootSector.
namespace BootSector {
inline constexpr std::size_t name = 3;
inline constexpr std::size_t blocksize = 0x0B;
inline constexpr std::size_t clusterfactor = 0x0D;
inline constexpr std::size_t reservedSectorsUnused = 0x0E;
inline constexpr std::size_t mediaType = 0x15;
inline constexpr std::size_t secPerTrack = 0x18;
inline constexpr std::size_t numHeads = 0x1A;
inline constexpr std::size_t hiddenSectors = 0x1C;
inline constexpr std::size_t volsize = 0x28;
inline constexpr std::size_t mftcluster = 0x30;
inline constexpr std::size_t mftmirrorcluster = 0x38;
inline constexpr std::size_t clustersPerMFTRecord = 0x40;
inline constexpr std::size_t clustersPerIndexBuffer = 0x44;
} // namespace BootSector

struct NtfsVolumeInfo {
    NtfsVolumeInfo();
    ~NtfsVolumeInfo();
    // Copies every value; the buffers and the map's storage are not shared
    // (the copy has none), the handles are.
    NtfsVolumeInfo& operator=(const NtfsVolumeInfo& source);
    NtfsVolumeInfo(const NtfsVolumeInfo&) = delete;

    std::int16_t infoVersion = 0; // 3 after reading version 3
    std::int16_t initialised = 0;
    std::int16_t flags = 0;
    ImageDriveRecord* tovraDrv = nullptr;
    std::int64_t firstSector = 0;
    std::uint8_t drive = 0;
    std::int16_t order = 0;
    std::uint16_t version = 0;
    std::int64_t volsize = 0;
    std::int64_t blocksize = 0;
    std::int64_t clusterfactor = 0;
    std::int64_t clustersize = 0;
    std::uint16_t mftrecordsize = 0;
    std::int64_t indexrecordsize = 0;
    std::int64_t indexclustperrecord = 0;
    std::int64_t bootSectorCopyOffset = 0;
    std::int64_t pagefileSys = -1;
    std::int64_t bootIni = -1;
    std::array<char, 11> volumeLabel{};
    std::int64_t sectorsInUse = 0;
    std::int64_t totalNonCopiedBytes = 0;
    std::int64_t bytesToCopy = 0;
    std::int32_t implodeBufSize = 0;
    std::int64_t bitmapClusters = 0;
    std::int64_t bitmapUsedBytes = 0;
    std::int64_t estimatedClusters = 0;
    std::int64_t estimatedUsedBytes = 0;
    std::unique_ptr<std::uint8_t[]> mastermft;
    std::unique_ptr<std::uint8_t[]> workmft;
    std::array<std::uint8_t, 512> bootSector{};
    ClusterMap map;
    std::int16_t clustersizeShift = 0;
    std::int16_t blocksizeShift = 0;
    std::int16_t mftrecordsizeShift = 0;
    std::int16_t indexrecordsizeShift = 0;
    std::int16_t sectorsPerLRUShift = 0;
    std::int64_t lastInt13Sector = 0;
    std::int64_t bitmapCluster = 0;
    std::int64_t sectorCount = 0;
    std::int64_t totalRootMftRecs = 0;
    std::uint32_t secondaryRmCount = 0;
    std::shared_ptr<Disk::PartitionNode> partitionHandle;
    std::vector<std::pair<std::int64_t, std::int64_t>> bigRunList;
    // The (first cluster, count) runs that SkipSectors::reserve took in map.
    std::vector<std::pair<std::int64_t, std::int64_t>> skipRuns;
    std::shared_ptr<Utilities::AsyncIo> pendingWrite;
    std::vector<std::uint8_t> asyncWriteBuffer;
    // A copy's new clusters held and written in disk order, in volume
    // sectors; any other transfer over them sends them first.
    std::shared_ptr<Disk::WriteGather> gatheredWrites;
    // Bytes of the volume from runWindowStart on, of the run being copied
    // or captured (NtfsRunReader); runWindowBytes of them are held.
    Disk::PageAlignedBytes runWindow;
    std::int64_t runWindowStart = 0;
    std::int64_t runWindowBytes = 0;
    // FILE records mftWindowFirst on, as on the volume (update sequences not
    // undone), mftWindowRecords of them, read together past the disk cache;
    // up to mftWindowMissEnd each record is read by itself (that window could
    // not be read). Only a volume opened on its partition takes a window
    // (mftWindowOn), and any write to the volume empties it.
    Disk::PageAlignedBytes mftWindow;
    std::int64_t mftWindowFirst = 0;
    std::int64_t mftWindowRecords = 0;
    std::int64_t mftWindowMissEnd = 0;
    bool mftWindowOn = false;

    std::int16_t state() const noexcept { return static_cast<std::int16_t>(flags & VOL_STATE_MASK); }
    void setState(std::int16_t s) noexcept { flags = static_cast<std::int16_t>((flags & ~VOL_STATE_MASK) | s); }
    // Boot-sector fields.
    std::int64_t mftCluster() const;
    std::int64_t mftMirrorCluster() const;
};

inline constexpr std::size_t kNtfsVolumeInfoV3Size = 856;
// The smallest region a record may be given: more than the record's fixed form.
inline constexpr std::size_t kNtfsVolumeInfoFixedSize = 864;
inline constexpr std::size_t kNtfsVolumeInfoRegionUnit = 2048;

std::size_t getSerialisedNtfsVolumeInfoLength(const NtfsVolumeInfo& record);
// The set's length plus the version word, rounded up to 2048.
std::size_t getNtfsVolumeInfoSizeInImage(const NtfsVolumeInfo& record);
// Version 4; the region must hold the version word and the set.
void writeNtfsVolumeInfo(const NtfsVolumeInfo& record, void* region, std::size_t size);
// Clears the record, then reads version 3 or 4; false for anything else, a
// region too short for its version, a damaged set or a missing key.
bool readNtfsVolumeInfo(NtfsVolumeInfo& record, const void* region, std::size_t size);
// Every value as a new record has it; the buffers and the map's storage are
// freed, the handles released and the lists emptied.
void clearNtfsVolumeInfo(NtfsVolumeInfo& record);

} // namespace Tovra
