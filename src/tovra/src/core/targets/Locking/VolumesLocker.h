// Locks (or snapshots) every volume of an operation's source and
// destination points for as long as it lives.
#pragma once

#include "Disk/Drive/DiskDrive.h"
#include "Disk/PartitionNode/PartitionNode.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Tovra {

namespace Disk {
class CVolumeSnapshot;
}

class ClonePoint;

// The 15-byte lock record, also the body of the peer's lock commands.
struct VolumeLockInfo {
    static constexpr std::size_t kSize = 15;
    std::array<std::uint8_t, kSize> bytes{};

    std::uint8_t disk() const noexcept { return bytes[0]; }
    std::uint64_t firstSector() const noexcept;
    std::uint8_t lockKind() const noexcept { return bytes[9]; }
    bool force() const noexcept { return bytes[10] != 0; }
    std::uint8_t mode() const noexcept { return bytes[13]; }
    static VolumeLockInfo make(std::uint8_t disk, std::uint64_t firstSector, std::uint8_t lockKind, bool force,
                               std::uint8_t mode);
};

class SingleVolumeLocker {
public:
    virtual ~SingleVolumeLocker() = default;
    virtual bool isLocked() = 0;
    virtual bool isForceWorthwhile() = 0;
    virtual bool volumeSnapshotTriedAndFailed() = 0;
    const VolumeLockInfo& info() const noexcept { return info_; }

protected:
    VolumeLockInfo info_;
};

class LocalVolumeLocker : public SingleVolumeLocker {
public:
    LocalVolumeLocker(const Disk::DiskDriveRef& disk, std::uint64_t firstSector, std::uint8_t lockKind, bool force,
                      std::uint8_t mode);
    explicit LocalVolumeLocker(const VolumeLockInfo& info);
    ~LocalVolumeLocker() override;

    bool isLocked() override;
    bool isForceWorthwhile() override { return forceWorthwhile_; }
    bool volumeSnapshotTriedAndFailed() override;
    // Same disk and first sector.
    bool compareVolLockInfo(const VolumeLockInfo& other) const noexcept;

private:
    void lockVolume();
    void snapshot();

    Disk::PartitionNodePtr volume_;
    int lockState_ = 0; // 0 nothing or a snapshot, 1 lock tried, 2 locked
    bool forceWorthwhile_ = false;
    std::unique_ptr<Disk::CVolumeSnapshot> snapshot_;
};

// The volume, over every volume container, with an extent on the disk (its
// user-interface id) starting at firstSector; none.
Disk::PartitionNodePtr findVolumeOnDisk(int disk, std::uint64_t firstSector);

class VolumesLocker {
public:
    VolumesLocker(ClonePoint* source, ClonePoint* destination, bool singlePartition, int sourceMode);
    ~VolumesLocker();
    VolumesLocker(const VolumesLocker&) = delete;
    VolumesLocker& operator=(const VolumesLocker&) = delete;

    bool allLocked() const noexcept { return allLocked_; }

private:
    void lockVolumes(ClonePoint& point, std::vector<std::shared_ptr<SingleVolumeLocker>>& list, std::uint8_t kind,
                     bool single, bool force, std::uint8_t mode);
    void addVolumeLocker(ClonePoint& point, std::vector<std::shared_ptr<SingleVolumeLocker>>& list,
                         std::uint8_t kind, int disk, std::uint64_t firstSector, bool force, std::uint8_t mode);
    bool lockSource(ClonePoint& source, bool singlePartition, std::uint8_t mode);
    void fail(bool source);

    bool allLocked_ = false;
    bool snapshotFailed_ = false;
    bool worthwhile_ = false;
    std::vector<std::shared_ptr<SingleVolumeLocker>> sourceLockers_;
    std::vector<std::shared_ptr<SingleVolumeLocker>> destinationLockers_;
};

// The peer's side of the lock commands.
VolumeLockInfo lockSlaveVolume(const VolumeLockInfo& info);
VolumeLockInfo unlockSlaveVolume(const VolumeLockInfo& info);
void releaseAllSlaveVolumeLocks();

} // namespace Tovra
