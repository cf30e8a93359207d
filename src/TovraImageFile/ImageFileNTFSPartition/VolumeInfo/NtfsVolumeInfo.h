// The description of an NTFS volume that the NTFS copy driver keeps with a
// partition's image data: version 4 (a property set, written and read) or
// version 3 (a packed structure, read only), in a zero-filled region whose
// size is a multiple of 2048 bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Tovra {

struct NtfsVolumeInfo {
    std::uint16_t formatVersion = 0; // 3 after reading version 3
    std::uint16_t initialised = 0;
    std::uint16_t flags = 0;
    std::uint64_t runTime0 = 0;
    std::int64_t firstSector = 0;
    std::uint8_t drive = 0;
    std::uint16_t order = 0;
    std::uint16_t version = 0;
    std::int64_t volSize = 0;
    std::int64_t blockSize = 0;
    std::int64_t clusterFactor = 0;
    std::int64_t clusterSize = 0;
    std::uint16_t mftRecordSize = 0;
    std::int64_t indexRecordSize = 0;
    std::int64_t indexClustPerRecord = 0;
    std::int64_t bootSectorCopyOffset = 0;
    std::int64_t pageFileSys = 0;
    std::int64_t bootIni = 0;
    std::array<std::uint8_t, 11> volumeLabel{};
    std::int64_t sectorsInUse = 0;
    std::int64_t totalNonCopiedBytes = 0;
    std::int64_t bytesToCopy = 0;
    std::uint32_t implodeBufSize = 0;
    std::int64_t bitmapClusters = 0;
    std::int64_t bitmapUsedBytes = 0;
    std::int64_t estimatedClusters = 0;
    std::int64_t estimatedUsedBytes = 0;
    std::uint64_t runTime1 = 0;
    std::uint64_t runTime2 = 0;
    std::array<std::uint8_t, 512> bootSector{};
    std::int64_t clusterMapFloor = 0;
    std::int64_t clusterMapCeiling = 0;
    std::uint32_t clusterMapNodesInUse = 0;
    std::uint16_t clusterMapReadOnly = 0;
    std::uint16_t clusterSizeShift = 0;
    std::uint16_t blockSizeShift = 0;
    std::uint16_t mftRecordSizeShift = 0;
    std::uint16_t indexRecordSizeShift = 0;
    std::uint16_t sectorsPerLRUShift = 0;
    std::int64_t lastInt13Sector = 0;
    std::int64_t bitmapCluster = 0;
    std::int64_t sectorCount = 0;
    std::int64_t totalRootMftRecs = 0;

    bool operator==(const NtfsVolumeInfo&) const = default;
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
void clearNtfsVolumeInfo(NtfsVolumeInfo& record);

} // namespace Tovra
