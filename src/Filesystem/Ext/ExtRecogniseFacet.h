// Tells an ext2 or ext3 volume from its superblock.
#pragma once

#include "Filesystem/Neutral/FilesystemFacets.h"

namespace Tovra::Filesystem {

class ExtRecogniseFacet : public FilesystemRecogniseFacet {
public:
    FilesystemInfoRef recognise(const VolumeRef& volume) override;
};

} // namespace Tovra::Filesystem
