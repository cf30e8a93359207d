// Holds a whole destination disk locked while an operation writes it.
#pragma once

#include <cstdint>
#include <string>

namespace Tovra {

class ClonePoint;

class DestinationDiskLocker {
public:
    // Nothing is locked under "DestinationDiskLocker::Disable". A disk that
    // cannot be locked is ERROR_COULD_NOT_LOCK_DST_DISK, with what holds it
    // below: raised in a command-line run, shown otherwise.
    DestinationDiskLocker(ClonePoint& destination, std::int32_t level);
    ~DestinationDiskLocker();
    DestinationDiskLocker(const DestinationDiskLocker&) = delete;
    DestinationDiskLocker& operator=(const DestinationDiskLocker&) = delete;

    bool isLocked() const noexcept { return locked_; }
    // The disk may be written: locked, or its locking switched off.
    bool mayWrite() const noexcept { return locked_ || disabled_; }

private:
    bool lockDisk();
    // What holds the disk, one line each, for the failure's text.
    std::string usersOfDisk();

    bool locked_ = false;
    bool disabled_ = false;
    std::int32_t level_;
    ClonePoint& point_;
};

} // namespace Tovra
