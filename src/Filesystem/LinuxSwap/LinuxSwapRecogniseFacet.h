// Recognition of a Linux swap area by the signature that ends its first
// page ("SWAP-SPACE" of version 0, "SWAPSPACE2" of version 1), for page sizes
// of 2 to 32 KiB, with the area's label.
#pragma once

#include "Filesystem/Neutral/FilesystemFacets.h"

namespace Tovra::Disk {
class BlockDevice;
}

namespace Tovra::Filesystem {

class LinuxSwapRecogniseFacet : public FilesystemRecogniseFacet {
public:
    FilesystemInfoRef recognise(const VolumeRef& volume) override;
};

// fsfLinuxSwap with the label (at most 15 characters), or null.
FilesystemInfoRef recogniseLinuxSwap(Disk::BlockDevice& device);

} // namespace Tovra::Filesystem
