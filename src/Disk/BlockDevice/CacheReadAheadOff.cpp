#include "Disk/BlockDevice/CacheReadAheadOff.h"

#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/Cache/StandardCache.h"
#include "Disk/Drive/DiskDrive.h"

namespace Tovra::Disk {

CacheReadAheadOff::CacheReadAheadOff(BlockDevice* device) : device_(device)
{
    set(false);
}

CacheReadAheadOff::~CacheReadAheadOff()
{
    set(true);
}

void CacheReadAheadOff::set(bool on) noexcept
{
    if (device_ == nullptr)
        return;
    if (StandardCache* cache = device_->getCache())
        cache->setReadAhead(on);
    try {
        const auto* drive = dynamic_cast<const DiskDrive*>(device_->getDiskDrive());
        if (drive != nullptr && drive->getCache() != nullptr)
            drive->getCache()->setReadAhead(on);
    } catch (...) {
        // A device that cannot name its drive keeps the drive's read-ahead.
    }
}

} // namespace Tovra::Disk
