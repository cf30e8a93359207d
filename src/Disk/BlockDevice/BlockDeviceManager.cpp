#include "Disk/BlockDevice/BlockDeviceManager.h"

#include <algorithm>

namespace Tovra::Disk {

BlockDeviceManager::BlockDeviceManager(BlockDeviceRefList devices) : devices_(std::move(devices)) {}

BlockDeviceManager::~BlockDeviceManager() = default;

const char* BlockDeviceManager::getName() const
{
    return "BlockDeviceManager";
}

BlockDeviceRef BlockDeviceManager::getBlockDevice(std::size_t index) const
{
    return index < devices_.size() ? devices_[index] : nullptr;
}

void BlockDeviceManager::addBlockDevice(const BlockDeviceRef& device)
{
    if (device && std::find(devices_.begin(), devices_.end(), device) == devices_.end()) {
        devices_.push_back(device);
    }
}

void BlockDeviceManager::removeBlockDevice(const BlockDeviceRef& device)
{
    auto found = std::find(devices_.begin(), devices_.end(), device);
    if (found != devices_.end()) {
        devices_.erase(found);
    }
}

} // namespace Tovra::Disk
