// The capabilities a filesystem type holds, one interface per capability.
#pragma once

#include "Filesystem/Format/FilesystemFormatType.h"
#include "Filesystem/Format/FilesystemInfo.h"
#include "Filesystem/Neutral/Volume.h"
#include "Filesystem/Neutral/FileBasedFilesystem.h"
#include "Filesystem/Neutral/FilesystemDefrag.h"
#include "Filesystem/Status/FilesystemStatus.h"
#include "Filesystem/Types/FilesystemType.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Tovra::Filesystem {

class FilesystemRecogniseFacet : public FilesystemType::Facet {
public:
    ~FilesystemRecogniseFacet() override;
    // Empty when the volume holds no filesystem of this kind.
    virtual FilesystemInfoRef recognise(const VolumeRef& volume) = 0;
};

class FilesystemMountFacet : public FilesystemType::Facet {
public:
    ~FilesystemMountFacet() override;
    // Empty with the status set when the mount fails.
    virtual FileBasedFilesystemRef mount(FilesystemStatus& status, const VolumeRef& volume,
                                         const FilesystemInfoRef& info, std::int32_t mountType,
                                         std::int32_t forceType) = 0;
};

class FilesystemFormatFacet : public FilesystemType::Facet {
public:
    ~FilesystemFormatFacet() override;
    virtual std::size_t getSupportedFormatCount() = 0;
    virtual FilesystemFormatType getSupportedFormat(std::size_t index) = 0;
    // Bytes of boot code the format writes; 0 when it takes none.
    virtual std::size_t getBootCodeLength() = 0;
    // The caller sets partitionFormat to 1; the facet sets the format the
    // partition node carries afterwards.
    virtual bool format(FilesystemStatus& status, const VolumeRef& volume, FilesystemFormatType type,
                        const std::u16string& label, std::uint64_t clusterSize, const std::uint8_t* bootCode,
                        std::size_t bootCodeLength, const std::uint8_t* extraBootCode, std::size_t extraLength,
                        std::int32_t& partitionFormat) = 0;
    virtual bool checkFormatPossible(FilesystemStatus& status, const VolumeRef& volume, FilesystemFormatType type,
                                     std::uint64_t clusterSize, std::uint64_t& unusedBytes) = 0;
};

class FilesystemDefragFacet : public FilesystemType::Facet {
public:
    ~FilesystemDefragFacet() override;
    virtual FilesystemDefragRef createDefragger(FilesystemStatus& status, const VolumeRef& volume) = 0;
};

class FilesystemTraitsFacet : public FilesystemType::Facet {
public:
    ~FilesystemTraitsFacet() override;
    virtual bool isValidName(const std::u16string& name) = 0;
};

} // namespace Tovra::Filesystem
