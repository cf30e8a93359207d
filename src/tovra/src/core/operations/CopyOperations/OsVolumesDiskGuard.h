// For one disk or partition copy: the disk of the running system's own
// volumes leaves the disk table when neither side of the copy is on it,
// and comes back at the end.
#pragma once

namespace Tovra {

class ClonePoint;

class OsVolumesDiskGuard {
public:
    OsVolumesDiskGuard(ClonePoint& source, ClonePoint& destination);
    ~OsVolumesDiskGuard();
    OsVolumesDiskGuard(const OsVolumesDiskGuard&) = delete;
    OsVolumesDiskGuard& operator=(const OsVolumesDiskGuard&) = delete;

    bool removed() const noexcept { return removed_; }

private:
    bool removed_ = false;
};

} // namespace Tovra
