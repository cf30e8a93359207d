// One FAT type's fixed format parameters; checks a format request against
// the volume and fills the record the formatter works from.
#pragma once

#include "Filesystem/Fat/FatFormatter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Tovra::Filesystem {

class FatStandardFormatter {
public:
    struct ClusterRow {
        std::uint64_t limit;
        std::uint32_t clusterSize;
    };

    static FatStandardFormatter fat12();
    static FatStandardFormatter fat16();
    static FatStandardFormatter fat32();

    // False with status 35 (label), 28 (cluster size) or 33 (boot code).
    bool getFormatParameters(FilesystemStatus& status, const VolumeRef& volume, const std::u16string& label,
                             std::uint64_t clusterSize, const std::uint8_t* bootCode, std::size_t bootCodeLength,
                             const std::uint8_t* extraBootCode, std::size_t extraLength,
                             FatFormatParameters& out) const;
    std::size_t getBootCodeSize() const { return defaultBootCode_.size(); }
    bool isFat32() const { return isFat32_; }

private:
    bool isFat32_ = false;
    std::uint16_t reservedSectors_ = 1;
    std::uint32_t bitsPerFatEntry_ = 12;
    std::uint32_t minClusterCount_ = 1;
    std::uint32_t maxClusterCount_ = 4068;
    std::uint32_t dataAlignment_ = 512;
    std::string typeText_;
    std::vector<ClusterRow> clusterSizeTable_;
    std::vector<std::uint8_t> defaultBootCode_;
    std::vector<std::uint8_t> fatStartTemplate_;
};

} // namespace Tovra::Filesystem
