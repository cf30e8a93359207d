// Holds a lock on a block device for as long as it lives.
#pragma once

#include "Disk/BlockDevice/BlockDevice.h"

#include <cstdint>

namespace Tovra::Disk {

class BlockDeviceLocker {
public:
    BlockDeviceLocker(BlockDeviceRef device, std::int32_t mode, bool force);
    BlockDeviceLocker(const BlockDeviceLocker&) = delete;
    BlockDeviceLocker& operator=(const BlockDeviceLocker&) = delete;
    // Unlocks with the same mode when the lock was granted.
    ~BlockDeviceLocker();

    BlockDeviceRef device;
    bool locked = false;
    std::int32_t mode;
    // Set when the lock was refused and a forced one would be needed.
    bool forceNeeded = false;
};

} // namespace Tovra::Disk
