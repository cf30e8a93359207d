// The NTFS type's defrag facet: a defragmenter over the volume as mounted
// for writing.
#pragma once

#include "Filesystem/Neutral/FilesystemFacets.h"

namespace Tovra::Filesystem {

class NTFSDefragFacet : public FilesystemDefragFacet {
public:
    ~NTFSDefragFacet() override;
    // Empty with the mounter's status when the volume does not mount.
    FilesystemDefragRef createDefragger(FilesystemStatus& status, const VolumeRef& volume) override;
};

} // namespace Tovra::Filesystem
