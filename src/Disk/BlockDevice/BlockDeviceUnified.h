// One device over a disk reached two ways: through Windows and directly.
#pragma once

#include "Disk/BlockDevice/BlockDevice.h"

namespace Tovra::Disk {

class BlockDeviceUnified : public BlockDevice {
public:
    // Serves the direct-access device, or the Windows-side one when
    // "BlockDeviceUnified::favourOs" is set.
    BlockDeviceUnified(Corvane::CorvaneMgr& manager, BlockDeviceRef osDevice, BlockDeviceRef directDevice);
    ~BlockDeviceUnified() override;

    std::uint64_t getBytesPerBlock() const override;
    std::uint64_t getBlockCount() const override;
    // Every request goes to the served device.
    void handleIoRequest(IoRequest& request) override;
    std::u16string getName() const override;
    // The place on the disk is the direct-access device's: the partition
    // graph keeps its node's extent through the unified device.
    BlockDeviceExtent* getExtent(std::size_t index) override;
    void setExtentStart(std::size_t index, std::uint64_t block) override;
    void setExtentEnd(std::size_t index, std::uint64_t block) override;

    const BlockDeviceRef& getOsDevice() const noexcept { return osDevice_; }
    const BlockDeviceRef& getDirectDevice() const noexcept { return directDevice_; }
    const BlockDeviceRef& getServedDevice() const noexcept { return served_; }

private:
    BlockDeviceRef osDevice_;
    BlockDeviceRef directDevice_;
    BlockDeviceRef served_;
};

} // namespace Tovra::Disk
