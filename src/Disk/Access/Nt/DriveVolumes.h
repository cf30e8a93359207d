// The Windows volumes of a drive, as its back-end handles them while it
// locks the drive or hands Windows a new table. The system's volume manager
// answers; a machine without one has no volumes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace Tovra::Disk {

class DriveVolume {
public:
    virtual ~DriveVolume() = default;
    // A hold on the volume's lock; null when the volume refuses it.
    virtual std::shared_ptr<void> lock(bool force) = 0;
    // The volume's own handle let go while Windows takes a new table, taken
    // back after it, and dropped.
    virtual void unlockToTempState() = 0;
    virtual void lockFromTempState() = 0;
    virtual void releaseHandle() = 0;
    virtual bool isSame(const DriveVolume& other) const = 0;
};

using DriveVolumePtr = std::shared_ptr<DriveVolume>;

class DriveVolumes {
public:
    virtual ~DriveVolumes() = default;
    // The removable or the fixed volumes with an extent on the drive of the
    // external id, in the system's order.
    virtual std::vector<DriveVolumePtr> getDriveVolumes(std::int32_t driveNumber, bool removable) = 0;
};

} // namespace Tovra::Disk
