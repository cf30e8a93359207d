// Recognition of a Linux swap area by its signature at the end of the first
// page, for page sizes of 2 to 32 KiB.
#pragma once

#include "Filesystem/Format/FilesystemInfo.h"

namespace Tovra::Disk {
class BlockDevice;
}

namespace Tovra {

// fsfLinuxSwap with the area's label (at most 15 characters), or null.
Filesystem::FilesystemInfoRef recogniseLinuxSwap(Disk::BlockDevice& device);

} // namespace Tovra
