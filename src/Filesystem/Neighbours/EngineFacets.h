// The facets of the own NTFS and Linux swap engines that are not here yet
// (NTFS recognition, mounting and defragmenting are the engine's own:
// Ntfs/NTFSFacets.h, Ntfs/Resize/NTFSDefragFacet.h). Swap is recognised from
// its signature; NTFS formatting answers status 34 ("Functionality not
// implemented"), as a machine without it.
#pragma once

#include "Filesystem/Neutral/FilesystemFacets.h"
#include "Filesystem/Ntfs/NTFSFacets.h"

#include <array>
#include <cstddef>

namespace Tovra::Filesystem {

// The format facet of an engine that is not here.
class AbsentEngineFormatFacet : public FilesystemFormatFacet {
public:
    AbsentEngineFormatFacet(std::vector<FilesystemFormatType> formats, std::size_t bootCodeLength)
        : mFormats(std::move(formats)), mBootCodeLength(bootCodeLength)
    {
    }
    std::size_t getSupportedFormatCount() override { return mFormats.size(); }
    FilesystemFormatType getSupportedFormat(std::size_t index) override { return mFormats.at(index); }
    std::size_t getBootCodeLength() override { return mBootCodeLength; }
    bool format(FilesystemStatus& status, const VolumeRef& volume, FilesystemFormatType type,
                const std::u16string& label, std::uint64_t clusterSize, const std::uint8_t* bootCode,
                std::size_t bootCodeLength, const std::uint8_t* extraBootCode, std::size_t extraLength,
                std::int32_t& partitionFormat) override;
    // Status 33 for a format type not listed, else 34.
    bool checkFormatPossible(FilesystemStatus& status, const VolumeRef& volume, FilesystemFormatType type,
                             std::uint64_t clusterSize, std::uint64_t& unusedBytes) override;

private:
    std::vector<FilesystemFormatType> mFormats;
    std::size_t mBootCodeLength;
};

class NTFSFormatFacet : public AbsentEngineFormatFacet {
public:
    NTFSFormatFacet();
};

class LinuxSwapRecogniseFacet : public FilesystemRecogniseFacet {
public:
    FilesystemInfoRef recognise(const VolumeRef& volume) override;
};

} // namespace Tovra::Filesystem
