// The classic NTFS engine's routines over a volume record: opening it on a
// partition or laying it out for a destination, its buffers and map, and the
// volume figures read from the volume's system files.
#pragma once

#include "TovraImageFile/ImageFileNTFSPartition/VolumeInfo/NtfsVolumeInfo.h"
#include "tovra/src/core/drivers/Ntfs/ClusterMap/ClusterMap.h"

#include <cstdint>
#include <string>

namespace Tovra {
class ImagePartitionRecord;
}

namespace Tovra::Ntfs {

class NtfsDriverContext;

// ImagePartitionRecord::gflags: the partition holds an NTFS volume.
inline constexpr std::uint64_t CF_NTFS = 0x4;

// The cluster size of a boot sector whose clusters are larger than the copy
// takes (over 64 KiB, up to the 2 MiB Windows makes), else 0. Such a volume
// is no volume to InitExistingNTFSVolume: it goes sector by sector.
std::uint64_t unhandledClusterSize(const std::uint8_t* bootSector);

bool InitExistingNTFSVolume(NtfsDriverContext& driver, ImageDriveRecord* drive, ImagePartitionRecord* entry,
                            NtfsVolumeInfo* vol, bool stateCheck);
bool InitNewNTFSVolume(NtfsDriverContext& driver, ImageDriveRecord* drive, ImagePartitionRecord* entry,
                       NtfsVolumeInfo* vol, const NtfsVolumeInfo* source);
bool setupDynamicStructures(NtfsDriverContext& driver, NtfsVolumeInfo* vol, bool existing);
void setupShiftValues(NtfsVolumeInfo* vol);
// Trailing zero bits; 0 is an internal error.
std::int16_t calcShift(std::uint64_t value);
void cleanupNTFSVolume(NtfsDriverContext& driver, NtfsVolumeInfo* vol);
// The boot sector at the volume's start, and its copy at
// bootSectorCopyOffset.
void NTFSWriteBootSectors(NtfsDriverContext& driver, NtfsVolumeInfo* vol);
bool readVolumeInfo(NtfsDriverContext& driver, NtfsVolumeInfo* vol, bool stateCheck);
bool readLogInfo(NtfsDriverContext& driver, NtfsVolumeInfo* vol, bool stateCheck);
bool readBitmapInfo(NtfsDriverContext& driver, NtfsVolumeInfo* vol);
bool isNt351Volume(NtfsDriverContext& driver, NtfsVolumeInfo* vol);
std::int64_t NTFSGetClusterCount(NtfsDriverContext& driver, NtfsVolumeInfo* vol, bool countUsed);
// Bytes of one disk-cache block of the volume: the cache controller's
// blocks per cache block times the volume's block size; 0 without one.
std::int64_t getCacheBlockBytes(const NtfsVolumeInfo* vol);
// Size of a $Bitmap for the volume's clusters: clusters it occupies and its
// used byte length (8-byte aligned).
void retBitMapSizeClusters(const NtfsVolumeInfo* vol, std::int64_t& clusters, std::int64_t& usedBytes);

// Records whose files change after a restore (left out of the volume CRC).
void clearVolatileRecords();
bool trackVolatileRecord(std::int64_t number, const std::uint8_t* record, const std::uint8_t* name,
                         std::size_t length);
bool isVolatileRecord(std::int64_t number, const std::uint8_t* record);
bool isVolatileFileName(const char* name);

} // namespace Tovra::Ntfs
