// The facets through which the filesystem framework recognises and mounts
// NTFS volumes and judges names for them.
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

// A name is valid as a long name or as an 8.3 name.
class NTFSTraitsFacet : public FilesystemTraitsFacet {
public:
    bool isValidName(const std::u16string& name) override;
};

} // namespace Tovra::Filesystem
