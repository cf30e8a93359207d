// The FAT types' defrag facet: a defragmenter over the volume as mounted
// for writing.
#pragma once

#include "Filesystem/Neutral/FilesystemFacets.h"

namespace Tovra::Filesystem {

class FatDefragFacet : public FilesystemDefragFacet {
public:
    // Status 19 when another engine holds the volume.
    FilesystemDefragRef createDefragger(FilesystemStatus& status, const VolumeRef& volume) override;
};

} // namespace Tovra::Filesystem
