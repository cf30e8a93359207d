// The drive the running Windows booted from (stand-in: its search is not
// here yet; a machine without it knows no boot drive).
#pragma once

#include "Disk/Drive/DiskDrive.h"

namespace Tovra::Disk {

inline DiskDriveRef getOsBootDrive()
{
    return nullptr;
}

} // namespace Tovra::Disk
