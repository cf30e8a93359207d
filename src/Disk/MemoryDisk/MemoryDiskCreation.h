// The memory disks the settings ask for, made into drives of the engine.
#pragma once

#include "Disk/Drive/DiskDrive.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Tovra::Disk {

// The sizes in sectors of "DiskManager::memoryDisk" ("32768,16384"); items
// that are no number above 0 are left out.
std::vector<std::uint64_t> memoryDiskSizes(const std::string& setting);

// The number the next virtual drive gets: one more than the larger of 49
// and the largest user-interface id among the disk manager's virtual drives.
std::int32_t nextVirtualDriveNumber();

// One memory disk per size of "DiskManager::memoryDisk": numbered, wrapped
// as the drive "[MEMDISK n]" with serial "MemoryDisk", mounted by the disk
// mounter and, when mounted, added to the disk manager's fixed drives.
// Without a disk manager or a disk mounter none is made. Answers the drives
// added.
DiskDriveRefList createMemoryDisks();

} // namespace Tovra::Disk
