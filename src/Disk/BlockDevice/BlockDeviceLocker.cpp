#include "Disk/BlockDevice/BlockDeviceLocker.h"

namespace Tovra::Disk {

BlockDeviceLocker::BlockDeviceLocker(BlockDeviceRef lockedDevice, std::int32_t lockMode, bool force)
    : device(std::move(lockedDevice)), mode(lockMode)
{
    locked = device->lock(mode, force, &forceNeeded);
}

BlockDeviceLocker::~BlockDeviceLocker()
{
    if (locked) {
        try {
            device->unlock(mode);
        } catch (...) {
            // The cache flush of the unlock failed; the device reported it.
        }
    }
}

} // namespace Tovra::Disk
