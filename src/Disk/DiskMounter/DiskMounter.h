// The engine service that brings a drive into the disk layer and takes it
// out again: drive list, cache, block device, partition graph, block-device
// list and volume containers, in that order.
#pragma once

#include "Core/CorvaneObject.h"
#include "Disk/Drive/DiskDrive.h"

#include <cstdint>

namespace Tovra::Disk {

class DiskMounter : public Corvane::CorvaneObject {
public:
    DiskMounter();
    // Takes out every drive mounted here.
    ~DiskMounter() override;

    // "DiskMounter"
    const char* getName() const override;

    // True when the drive was mounted. A drive without a block device or a
    // partition graph is not mounted, and what the attempt put in place (the
    // drive list entry and the cache) is taken out again. With
    // waitForOsVolumes, see waitForOsVolumes.
    virtual bool mount(const DiskDriveRef& drive, bool waitForOsVolumes, std::uint32_t timeLimitMs, bool* allVisible);
    // False for a drive not mounted here, unless force (then a drive with a
    // root node, such as one present at start-up, is taken out too).
    virtual bool dismount(const DiskDriveRef& drive, bool force);
    void dismountAll();
    // Waits until every volume on the drive is matched with a volume of the
    // operating system, or timeLimitMs have passed; allVisible tells which.
    // At least one attempt is made.
    void waitForOsVolumes(const DiskDriveRef& drive, std::uint32_t timeLimitMs, bool* allVisible);

    const DiskDriveRefList& getMountedDrives() const noexcept { return mounted_; }

private:
    // The take-out steps; false (nothing done) for a drive without a root node.
    bool takeOut(const DiskDriveRef& drive);

    DiskDriveRefList mounted_;
};

} // namespace Tovra::Disk
