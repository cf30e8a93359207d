// What the OS layout update needs of the volume containers and the Windows
// volumes, which are not here yet: no container is found for a disk and no
// block device has a Windows volume.
#pragma once

#include "Disk/BlockDevice/BlockDevice.h"

#include <vector>

namespace Tovra {

// The volumes of the disk's container whose native layout was pushed to
// the running system; false when there is no such container.
bool updateNativeLayoutOfContainer(int disk, std::vector<Disk::BlockDeviceRef>& volumes);
// The volumes of the disk's container; empty without one.
std::vector<Disk::BlockDeviceRef> containerVolumes(int disk);
// The Windows volume's letter (0 for none); setting one fails without a
// Windows volume.
char windowsVolumeLetter(const Disk::BlockDeviceRef& device);
bool setWindowsVolumeLetter(const Disk::BlockDeviceRef& device, char letter);

} // namespace Tovra
