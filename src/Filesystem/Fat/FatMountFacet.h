// Mounts a FAT volume of one type: the boot sector checked again, the lower
// graph built in order, the dirty bits looked at unless forced.
#pragma once

#include "Filesystem/Neutral/FilesystemFacets.h"

namespace Tovra::Filesystem {

class FatMountFacet : public FilesystemMountFacet {
public:
    // 12, 16 or 32.
    FatMountFacet(std::uint32_t fatType, const char* className) : fatType_(fatType), className_(className) {}

    FileBasedFilesystemRef mount(FilesystemStatus& status, const VolumeRef& volume, const FilesystemInfoRef& info,
                                 std::int32_t mountType, std::int32_t forceType) override;

private:
    FileBasedFilesystemRef build(FilesystemStatus& status, const VolumeRef& volume, const FilesystemInfoRef& info,
                                 std::int32_t mountType, std::int32_t forceType);

    std::uint32_t fatType_;
    const char* className_;
};

class Fat12MountFacet : public FatMountFacet {
public:
    Fat12MountFacet() : FatMountFacet(12, "Fat12MountFacet") {}
};

class Fat16MountFacet : public FatMountFacet {
public:
    Fat16MountFacet() : FatMountFacet(16, "Fat16MountFacet") {}
};

class Fat32MountFacet : public FatMountFacet {
public:
    Fat32MountFacet() : FatMountFacet(32, "Fat32MountFacet") {}
};

} // namespace Tovra::Filesystem
