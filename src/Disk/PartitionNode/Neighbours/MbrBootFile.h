// The boot-code file "MBR.BIN" of the disk the running Windows booted from.
// This platform has no such boot disk: the path is always empty, so no file
// on a volume decides what is written to a disk's boot record.
#pragma once

#include <string>

namespace Tovra::Disk {

class BlockDevice;

inline std::u16string getMbrFilePath(BlockDevice&, bool)
{
    return {};
}

} // namespace Tovra::Disk
