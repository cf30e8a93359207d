// The boot-code file "MBR.BIN" of the disk the running Windows booted from.
// This platform has no such boot disk: the path is empty, so no file on a
// volume decides what is written to a disk's boot record. Tests name a file
// for a device as such a boot disk would.
#pragma once

#include <functional>
#include <string>

namespace Tovra::Disk {

class BlockDevice;

std::u16string getMbrFilePath(BlockDevice& device, bool force);

using MbrFilePathDouble = std::function<std::u16string(BlockDevice& device, bool force)>;
// An empty double takes it away.
void installMbrFilePathDouble(MbrFilePathDouble paths);

} // namespace Tovra::Disk
