#include "Disk/BlockDevice/BlockDeviceLocker.h"

#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Disk/Errors/DiskLog.h"

namespace Tovra::Disk {

namespace {
constexpr const char* kTraceClass = "BlockDeviceLocker";
}

BlockDeviceLocker::BlockDeviceLocker(BlockDeviceRef lockedDevice, std::int32_t lockMode, bool force)
    : device(std::move(lockedDevice)), mode(lockMode)
{
    Core::TraceScope scope(kTraceClass, "constructor");
    locked = device->lock(mode, force, &forceNeeded);
}

BlockDeviceLocker::~BlockDeviceLocker()
{
    Core::TraceScope scope(kTraceClass, "destructor");
    if (locked) {
        try {
            device->unlock(mode);
        } catch (const Core::GeneralException& e) {
            logDiskMessage(kTraceClass, "Disk error: the unlock could not write the cache back", &e);
        }
    }
}

} // namespace Tovra::Disk
