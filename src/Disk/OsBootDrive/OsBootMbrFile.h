// The boot-code file "MBR.BIN" of the drive the running Windows booted from:
// in the root of the volume of the first active entry of that drive's master
// boot record, else in the running Windows' boot path.
#pragma once

#include <string>

namespace Tovra::Disk {

class BlockDevice;

// Empty on Windows PE unless forced, and for a device that does not lie on
// the boot drive (or when no boot drive is known).
std::u16string findOsBootMbrFilePath(BlockDevice& device, bool force);
// Makes it the answer of getMbrFilePath.
void installOsBootMbrFileLookup();

} // namespace Tovra::Disk
