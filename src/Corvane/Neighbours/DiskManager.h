// Service that holds the physical disks, and its NT implementation
// (stand-in: its own component is not here yet).
#pragma once

#include "Corvane/CorvaneObject.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Tovra::Disk {

class DiskDrive;

using DiskDriveRef = std::shared_ptr<DiskDrive>;
using DiskDriveRefList = std::vector<DiskDriveRef>;

class DiskManager : public Corvane::CorvaneObject {
public:
    ~DiskManager() override = default;

    std::uint32_t getDiskCount() const { return static_cast<std::uint32_t>(mDisks.size()); }
    // Null for an index beyond the last disk.
    DiskDriveRef getDisk(std::uint32_t index) const { return index < mDisks.size() ? mDisks[index] : nullptr; }

protected:
    DiskDriveRefList mDisks;
};

// Finds the drives as "\\.\PhysicalDriveN" devices.
class DiskManagerNt : public DiskManager {
public:
    // Enumerates the drives once.
    DiskManagerNt();
    ~DiskManagerNt() override;

    // "DiskManager"
    const char* getName() const override;

    // Enumerates the drives again: appends the drives that appeared since
    // the last enumeration to arrived and those that went to removed. Unless
    // ignoreCountSetting is set, at most "DiskManager::driveCount" drives are
    // taken (-1: no limit).
    virtual void enumerateDrives(DiskDriveRefList& arrived, DiskDriveRefList& removed, bool ignoreCountSetting);

protected:
    // For test doubles that hold their own drives.
    struct NoEnumeration {};
    explicit DiskManagerNt(NoEnumeration) {}
};

} // namespace Tovra::Disk
