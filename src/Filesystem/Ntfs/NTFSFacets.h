// The facets through which the filesystem framework recognises NTFS
// volumes and judges names for them.
#pragma once

#include "Filesystem/Neutral/FilesystemFacets.h"

namespace Tovra::Filesystem {

// Format, label and clean flag by quick detection, without mounting.
class NTFSRecogniseFacet : public FilesystemRecogniseFacet {
public:
    ~NTFSRecogniseFacet() override;
    FilesystemInfoRef recognise(const VolumeRef& volume) override;
};

// A name is valid as a long name or as an 8.3 name.
class NTFSTraitsFacet : public FilesystemTraitsFacet {
public:
    bool isValidName(const std::u16string& name) override;
};

} // namespace Tovra::Filesystem
