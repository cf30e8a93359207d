#include "Disk/BlockDevice/BlockDeviceDiskManager.h"

#include "Core/Trace.h"

#include <algorithm>

namespace Tovra::Disk {

namespace {
constexpr const char* kTraceClass = "BlockDeviceDiskManager";
}

BlockDeviceDiskManager::BlockDeviceDiskManager(Corvane::CorvaneMgr& manager) : manager_(manager) {}

BlockDeviceDiskManager::~BlockDeviceDiskManager() = default;

const char* BlockDeviceDiskManager::getName() const
{
    return "BlockDeviceDiskManager";
}

BlockDeviceDiskRef BlockDeviceDiskManager::getBlockDeviceDisk(const DiskDriveRef& drive)
{
    Core::TraceScope scope(kTraceClass, "getBlockDeviceDisk");
    if (!drive) {
        return nullptr;
    }
    for (const auto& [known, device] : devices_) {
        if (known == drive) {
            return device;
        }
    }
    devices_.emplace_back(drive, std::make_shared<BlockDeviceDisk>(manager_, drive));
    return devices_.back().second;
}

void BlockDeviceDiskManager::release(const DiskDrive* drive)
{
    Core::TraceScope scope(kTraceClass, "release");
    auto found = std::find_if(devices_.begin(), devices_.end(),
                              [drive](const auto& entry) { return entry.first.get() == drive; });
    if (found != devices_.end()) {
        devices_.erase(found);
    }
}

} // namespace Tovra::Disk
