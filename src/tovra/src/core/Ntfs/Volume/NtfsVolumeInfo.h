// The classic NTFS engine's record of one open volume: its geometry from the
// boot sector, its FILE record buffers, its cluster-run map and the way to
// its partition.
#pragma once

#include "Disk/Cache/StandardCache.h"
#include "tovra/src/core/Ntfs/ClusterMap/ClusterMap.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Tovra {
class ImageDriveRecord;
class ImagePartitionRecord;
}
namespace Tovra::Disk {
class PartitionNode;
}
namespace Tovra::Utilities {
class AsyncIo;
}

namespace Tovra::Ntfs {

class NtfsDriverContext;

// Volume states (flags bits 0 to 2) and further flags.
inline constexpr std::int16_t VOL_OK = 0;
inline constexpr std::int16_t VOL_BAD = 1;
inline constexpr std::int16_t VOL_RAW = 2;
inline constexpr std::int16_t VOL_IGNORE = 4;
inline constexpr std::int16_t VOL_STATE_MASK = 7;
inline constexpr std::int16_t VOL_RECORD_CRC = 0x10;

// ImagePartitionRecord::gflags: the partition holds an NTFS volume.
inline constexpr std::uint64_t CF_NTFS = 0x4;

// Boot-sector offsets the engine reads or writes.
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

    std::int16_t infoVersion = 0;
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
    // Bytes of the volume from runWindowStart on, of the run being copied
    // or captured (NtfsRunReader); runWindowBytes of them are held.
    Disk::PageAlignedBytes runWindow;
    std::int64_t runWindowStart = 0;
    std::int64_t runWindowBytes = 0;

    std::int16_t state() const noexcept { return static_cast<std::int16_t>(flags & VOL_STATE_MASK); }
    void setState(std::int16_t s) noexcept { flags = static_cast<std::int16_t>((flags & ~VOL_STATE_MASK) | s); }
    // Boot-sector fields.
    std::int64_t mftCluster() const;
    std::int64_t mftMirrorCluster() const;
};

bool InitExistingNTFSVolume(NtfsDriverContext& driver, ImageDriveRecord* drive, ImagePartitionRecord* entry,
                            NtfsVolumeInfo* vol, bool stateCheck);
bool InitNewNTFSVolume(NtfsDriverContext& driver, ImageDriveRecord* drive, ImagePartitionRecord* entry,
                       NtfsVolumeInfo* vol, const NtfsVolumeInfo* source);
bool setupDynamicStructures(NtfsDriverContext& driver, NtfsVolumeInfo* vol, bool existing);
void setupShiftValues(NtfsVolumeInfo* vol);
// Trailing zero bits; 0 is an internal error.
std::int16_t calcShift(std::uint64_t value);
void cleanupNTFSVolume(NtfsDriverContext& driver, NtfsVolumeInfo* vol);
bool readVolumeInfo(NtfsDriverContext& driver, NtfsVolumeInfo* vol, bool stateCheck);
bool readLogInfo(NtfsDriverContext& driver, NtfsVolumeInfo* vol, bool stateCheck);
bool readBitmapInfo(NtfsDriverContext& driver, NtfsVolumeInfo* vol);
bool isNt351Volume(NtfsDriverContext& driver, NtfsVolumeInfo* vol);
std::int64_t NTFSGetClusterCount(NtfsDriverContext& driver, NtfsVolumeInfo* vol, bool countUsed);
// Size of a $Bitmap for the volume's clusters: clusters it occupies and its
// used byte length (8-byte aligned).
void retBitMapSizeClusters(const NtfsVolumeInfo* vol, std::int64_t& clusters, std::int64_t& usedBytes);

// The diagnostic record that the abort report prints.
void recordDiagAttribute(NtfsDriverContext& driver, const std::uint8_t* attribute);
void recordDiagRecord(NtfsDriverContext& driver, const NtfsVolumeInfo* vol, const std::uint8_t* record);
void clearDiagRecord(NtfsDriverContext& driver);
bool verifyRunTranslation(const NtfsDriverContext& driver);
void DumpDiagInfo(std::ostream& out, const std::uint8_t* record, std::uint16_t length);

// Records whose files change after a restore (left out of the volume CRC).
void clearVolatileRecords();
bool trackVolatileRecord(std::int64_t number, const std::uint8_t* record, const std::uint8_t* name,
                         std::size_t length);
bool isVolatileRecord(std::int64_t number, const std::uint8_t* record);
bool isVolatileFileName(const char* name);

// A FILE record whose base reference has a sequence number.
bool isExtensionRecord(const std::uint8_t* record);
std::int64_t baseRecordNumber(const std::uint8_t* record);

} // namespace Tovra::Ntfs
