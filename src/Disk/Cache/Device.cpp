#include "Disk/Cache/Device.h"

#include "Disk/Cache/StandardCache.h"
#include "Disk/Errors/DiskLog.h"
#include "Disk/Errors/XDiskError.h"

namespace Tovra::Disk {

ICacheCallback::~ICacheCallback() = default;

std::shared_ptr<Utilities::AsyncIo> ICacheCallback::readAheadDevice(std::uint64_t, std::uint64_t, void*)
{
    return {};
}

std::shared_ptr<Utilities::AsyncIo> ICacheCallback::writeBehindDevice(std::uint64_t, std::uint64_t, const void*)
{
    return {};
}
DeviceErrorCallback::~DeviceErrorCallback() = default;

std::string DeviceErrorCallback::deviceName() const
{
    return {};
}

Device::Device() = default;

Device::~Device()
{
    // The device's own destructor should have written them back.
    if (cache_ && cache_->hasDirtyBlocks()) {
        logDiskMessage("Device", "Disk error: cached blocks of a destroyed device were not written back", nullptr);
    }
}

bool Device::supportsAsyncIo() const
{
    return false;
}

void Device::flushCache(std::uint64_t start, std::int64_t count)
{
    if (count == -1) {
        count = static_cast<std::int64_t>(getBlockCount());
    }
    if (count < 1 || !cache_) {
        return;
    }
    cache_->flush(start, static_cast<std::uint64_t>(count));
}

void Device::releaseCache() noexcept
{
    if (!cache_) {
        return;
    }
    try {
        cache_->flushAll();
    } catch (const Core::GeneralException& e) {
        logDiskMessage("Device", "Disk error: cached blocks could not be written back", &e);
    } catch (...) {
        logDiskMessage("Device", "Disk error: cached blocks could not be written back", nullptr);
    }
    cache_.reset();
}

} // namespace Tovra::Disk
