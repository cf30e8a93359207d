// The engine service that keeps one whole-disk device per drive.
#pragma once

#include "Core/CorvaneObject.h"
#include "Disk/BlockDevice/BlockDeviceDisk.h"

#include <utility>
#include <vector>

namespace Tovra::Disk {

class BlockDeviceDiskManager : public Corvane::CorvaneObject {
public:
    explicit BlockDeviceDiskManager(Corvane::CorvaneMgr& manager);
    ~BlockDeviceDiskManager() override;

    // "BlockDeviceDiskManager"
    const char* getName() const override;

    // The drive's device, made on first use; null for a null drive.
    BlockDeviceDiskRef getBlockDeviceDisk(const DiskDriveRef& drive);
    // Drops the drive's device; nothing for a drive without one.
    void release(const DiskDrive* drive);

private:
    Corvane::CorvaneMgr& manager_;
    std::vector<std::pair<DiskDriveRef, BlockDeviceDiskRef>> devices_;
};

} // namespace Tovra::Disk
