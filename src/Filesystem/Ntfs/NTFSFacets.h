// The facets through which the filesystem framework recognises, mounts
// and formats NTFS volumes and judges names for them.
#pragma once

#include "Filesystem/Neutral/FilesystemFacets.h"

namespace Tovra::Filesystem {

// Format, label and clean flag by quick detection, without mounting.
class NTFSRecogniseFacet : public FilesystemRecogniseFacet {
public:
    ~NTFSRecogniseFacet() override;
    FilesystemInfoRef recognise(const VolumeRef& volume) override;
};

// The engine's volume over the volume, mounted read-only or read-write;
// empty with the status of the failed mount.
class NTFSMountFacet : public FilesystemMountFacet {
public:
    ~NTFSMountFacet() override;
    FileBasedFilesystemRef mount(FilesystemStatus& status, const VolumeRef& volume, const FilesystemInfoRef& info,
                                 std::int32_t mountType, std::int32_t forceType) override;
};

// A new volume of the format type's NTFS version made by the engine: 1.2
// for NT 3.51 and NT 4.0, 3.0 for 2000 (and plain NTFS), 3.1 for XP and
// Vista; the partition then carries the NTFS format.
class NTFSFormatFacet : public FilesystemFormatFacet {
public:
    ~NTFSFormatFacet() override;
    std::size_t getSupportedFormatCount() override;
    FilesystemFormatType getSupportedFormat(std::size_t index) override;
    std::size_t getBootCodeLength() override { return 8192; }
    bool format(FilesystemStatus& status, const VolumeRef& volume, FilesystemFormatType type,
                const std::u16string& label, std::uint64_t clusterSize, const std::uint8_t* bootCode,
                std::size_t bootCodeLength, const std::uint8_t* extraBootCode, std::size_t extraLength,
                std::int32_t& partitionFormat) override;
    // NTFS sets no condition of its own.
    bool checkFormatPossible(FilesystemStatus& status, const VolumeRef& volume, FilesystemFormatType type,
                             std::uint64_t clusterSize, std::uint64_t& unusedBytes) override;
};

// A name is valid as a long name or as an 8.3 name.
class NTFSTraitsFacet : public FilesystemTraitsFacet {
public:
    bool isValidName(const std::u16string& name) override;
};

} // namespace Tovra::Filesystem
