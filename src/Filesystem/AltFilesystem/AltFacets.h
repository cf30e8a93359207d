// The mount and format facets of the ext2/ext3 filesystem type.
#pragma once

#include "Filesystem/Neutral/FilesystemFacets.h"

#include <array>

namespace Tovra::Filesystem {

class AltMountFacet : public FilesystemMountFacet {
public:
    // A volume that needs a check mounts only when forced, and then only
    // for reading.
    FileBasedFilesystemRef mount(FilesystemStatus& status, const VolumeRef& volume, const FilesystemInfoRef& info,
                                 std::int32_t mountType, std::int32_t forceType) override;
};

class AltFormatFacet : public FilesystemFormatFacet {
public:
    static constexpr std::array<FilesystemFormatType, 2> kFormats = {fsfExt2, fsfExt3};

    std::size_t getSupportedFormatCount() override { return kFormats.size(); }
    FilesystemFormatType getSupportedFormat(std::size_t index) override { return kFormats.at(index); }
    std::size_t getBootCodeLength() override { return 0; }
    bool format(FilesystemStatus& status, const VolumeRef& volume, FilesystemFormatType type,
                const std::u16string& label, std::uint64_t clusterSize, const std::uint8_t* bootCode,
                std::size_t bootCodeLength, const std::uint8_t* extraBootCode, std::size_t extraLength,
                std::int32_t& partitionFormat) override;
    bool checkFormatPossible(FilesystemStatus& status, const VolumeRef& volume, FilesystemFormatType type,
                             std::uint64_t clusterSize, std::uint64_t& unusedBytes) override;
};

} // namespace Tovra::Filesystem
