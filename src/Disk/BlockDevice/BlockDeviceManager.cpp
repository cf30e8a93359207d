#include "Disk/BlockDevice/BlockDeviceManager.h"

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

} // namespace Tovra::Disk
