// The drive the running Windows booted from: by the external id setting or
// the BIOS drive numbers, else the disk of the system volume, else the ARC
// names of the drives.
#pragma once

#include "Disk/Drive/DiskDrive.h"

namespace Tovra::Disk {

// Empty when no drive can be told.
DiskDriveRef getOsBootDrive();
// The search that needs no system volume: "Tovra::OsBootDrive::ExternalId",
// else the BIOS drives 80h and 81h.
DiskDriveRef OsBootDriveGeneric();

} // namespace Tovra::Disk
