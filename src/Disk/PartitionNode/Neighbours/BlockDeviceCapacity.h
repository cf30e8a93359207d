// The capacity operations of block devices (largest block count, changing
// the count, keeping the drive's capacity) are not in the block-device layer
// yet: every device answers as one whose size cannot change.
#pragma once

#include "Disk/BlockDevice/BlockDevice.h"

#include <cstdint>

namespace Tovra::Disk::Capacity {

inline std::uint64_t getMaxBlockCount(BlockDevice& device)
{
    return device.getBlockCount();
}

inline bool keepsDriveCapacity(BlockDevice&)
{
    return false;
}

// Nothing changes; false.
inline bool setBlockCount(BlockDevice&, std::uint64_t, bool)
{
    return false;
}

} // namespace Tovra::Disk::Capacity
