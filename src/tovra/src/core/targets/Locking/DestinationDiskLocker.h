// Holds a whole destination disk locked while an operation writes it.
#pragma once

#include <cstdint>

namespace Tovra {

class ClonePoint;

class DestinationDiskLocker {
public:
    // Nothing is locked under "DestinationDiskLocker::Disable". A disk that
    // cannot be locked is ERROR_COULD_NOT_LOCK_DST_DISK: raised in a
    // command-line run, shown otherwise.
    DestinationDiskLocker(ClonePoint& destination, std::int32_t level);
    ~DestinationDiskLocker();
    DestinationDiskLocker(const DestinationDiskLocker&) = delete;
    DestinationDiskLocker& operator=(const DestinationDiskLocker&) = delete;

    bool isLocked() const noexcept { return locked_; }

private:
    bool lockDisk();

    bool locked_ = false;
    std::int32_t level_;
    ClonePoint& point_;
};

} // namespace Tovra
