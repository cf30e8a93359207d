// The FAT format facets: each lays its own FAT type onto a volume.
#pragma once

#include "Filesystem/Fat/FatStandardFormatter.h"
#include "Filesystem/Neutral/FilesystemFacets.h"

#include <memory>

namespace Tovra::Filesystem {

class FatFormatFacet : public FilesystemFormatFacet {
public:
    FatFormatFacet(std::shared_ptr<FatStandardFormatter> formatter, FilesystemFormatType type);
    std::size_t getSupportedFormatCount() override { return 1; }
    // The facet's own type whatever the index.
    FilesystemFormatType getSupportedFormat(std::size_t) override { return type_; }
    std::size_t getBootCodeLength() override { return formatter_->getBootCodeSize(); }
    bool format(FilesystemStatus& status, const VolumeRef& volume, FilesystemFormatType type,
                const std::u16string& label, std::uint64_t clusterSize, const std::uint8_t* bootCode,
                std::size_t bootCodeLength, const std::uint8_t* extraBootCode, std::size_t extraLength,
                std::int32_t& partitionFormat) override;
    bool checkFormatPossible(FilesystemStatus& status, const VolumeRef& volume, FilesystemFormatType type,
                             std::uint64_t clusterSize, std::uint64_t& unusedBytes) override;

private:
    std::shared_ptr<FatStandardFormatter> formatter_;
    FilesystemFormatType type_;
};

class Fat12FormatFacet : public FatFormatFacet {
public:
    Fat12FormatFacet();
};
class Fat16FormatFacet : public FatFormatFacet {
public:
    Fat16FormatFacet();
};
class Fat32FormatFacet : public FatFormatFacet {
public:
    Fat32FormatFacet();
};

} // namespace Tovra::Filesystem
