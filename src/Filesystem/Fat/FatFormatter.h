// Lays a new, empty FAT12/16/32 filesystem onto a volume: the request is
// checked into a parameter record, the formatter picks the cluster size and
// layout, fills the boot sector and writes the system area.
#pragma once

#include "Filesystem/Fat/FatBpb.h"
#include "Filesystem/Neutral/Volume.h"
#include "Filesystem/Status/FilesystemStatus.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tovra::Filesystem {

class FatNameHelper;

struct FatClusterCandidate {
    std::uint32_t clusterSize = 0;
    std::uint64_t leastCount = 0;
};

struct FatFormatParameters {
    VolumeRef volume;
    std::shared_ptr<FatNameHelper> nameHelper;
    bool deviceWriteFlag = true;
    std::uint64_t totalSectors = 0;
    bool isFat32 = false;
    std::uint16_t reservedSectors = 0;
    std::uint8_t fatCount = 2;
    std::uint32_t bitsPerFatEntry = 0;
    std::uint16_t rootEntries = 0;
    std::uint8_t mediaByte = 0xF8;
    std::uint32_t minClusterSize = 0;
    std::uint32_t preferredClusterSize = 0;
    std::uint32_t maxClusterSize = 0;
    std::uint64_t candidateCount = 0;
    FatClusterCandidate candidates[8];
    std::uint64_t maxClusterCount = 0;
    std::uint16_t alignmentSectors = 1;
    std::uint8_t driveNumber = 0x80;
    std::uint8_t reservedForNt = 0;
    std::uint8_t bootSignature = 0x29;
    std::uint32_t volumeId = 0;
    std::string label;
    std::string typeText;
    bool fatMirrored = true;
    std::uint32_t activeFat = 0;
    std::uint16_t fsInfoSector = 1;
    std::uint16_t backupBootSector = 6;
    std::vector<std::uint8_t> bootCode;
    std::vector<std::uint8_t> extraBootSector;
    std::vector<std::uint8_t> fatStart;
};

class FatFormatter {
public:
    explicit FatFormatter(const FatFormatParameters& parameters);
    ~FatFormatter();

    // True when a layout was found (status 0); else 27 or 29.
    bool buildBootSector(FilesystemStatus& status, FatBpb& sector) const;
    // Writes the filesystem; a quick format leaves the data area as it is.
    // Failures are thrown.
    void format(bool quick);
    // Clusters that fit with this cluster size; 0 when none.
    std::uint64_t countClusters(std::uint32_t clusterSize, std::uint32_t bytesPerSector) const;
    // 4, 5, 6 or 7 by the new boot sector's cluster and sector counts.
    static std::int32_t partitionFormat(const FatBpb& sector);

private:
    FatFormatParameters parameters_;
    bool hasLabel_ = false;
    std::uint8_t storedLabel_[11];
    std::vector<std::uint8_t> bootTemplate_;
};

} // namespace Tovra::Filesystem
