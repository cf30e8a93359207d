// The engine service listing the disk block devices of the run.
#pragma once

#include "Core/CorvaneObject.h"
#include "Disk/BlockDevice/BlockDevice.h"

namespace Tovra::Disk {

class BlockDeviceManager : public Corvane::CorvaneObject {
public:
    explicit BlockDeviceManager(BlockDeviceRefList devices);
    ~BlockDeviceManager() override;

    // "BlockDeviceManager"
    const char* getName() const override;

    std::size_t getBlockDeviceCount() const noexcept { return devices_.size(); }
    // Null for an index beyond the last device.
    BlockDeviceRef getBlockDevice(std::size_t index) const;
    const BlockDeviceRefList& getBlockDevices() const noexcept { return devices_; }
    // Appended unless registered already.
    void addBlockDevice(const BlockDeviceRef& device);
    // Nothing for a device not registered.
    void removeBlockDevice(const BlockDeviceRef& device);

private:
    BlockDeviceRefList devices_;
};

} // namespace Tovra::Disk
