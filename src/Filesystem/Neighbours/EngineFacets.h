// The facet of the Linux swap engine that is not here: swap is recognised
// from its signature (NTFS is the engine's own: Ntfs/NTFSFacets.h,
// Ntfs/Resize/NTFSDefragFacet.h).
#pragma once

#include "Filesystem/Neutral/FilesystemFacets.h"

namespace Tovra::Filesystem {

class LinuxSwapRecogniseFacet : public FilesystemRecogniseFacet {
public:
    FilesystemInfoRef recognise(const VolumeRef& volume) override;
};

} // namespace Tovra::Filesystem
