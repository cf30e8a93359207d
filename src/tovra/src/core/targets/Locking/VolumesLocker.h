// Locks (or snapshots) every volume of an operation's source and
// destination points for as long as it lives.
#pragma once

#include "Disk/Drive/DiskDrive.h"
#include "Disk/PartitionNode/PartitionNode.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tovra {

namespace Disk {
class BlockDevice;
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
    // What holds a volume that was refused, one line each; empty when
    // nothing is known.
    const std::string& usedBy() const noexcept { return usedBy_; }

protected:
    VolumeLockInfo info_;
    std::string usedBy_;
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
    // Whether the locked source volume may be read: refused while it is
    // mounted read-write or another process holds it open.
    bool sourceFree(Disk::BlockDevice& device);
    void noteUsers(Disk::BlockDevice& device, bool source);

    Disk::PartitionNodePtr volume_;
    int lockState_ = 0; // 0 nothing or a snapshot, 1 lock tried, 2 locked
    bool lockHeld_ = false; // false for a read-only mounted source, locked without a lock
    bool forceWorthwhile_ = false;
    std::unique_ptr<Disk::CVolumeSnapshot> snapshot_;
};

// A volume of the peer, locked there by its lockSlaveVolume for as long as
// this lives.
class RemoteVolumeLocker : public SingleVolumeLocker {
public:
    RemoteVolumeLocker(const Disk::DiskDriveRef& disk, int number, std::uint64_t firstSector, std::uint8_t lockKind,
                       bool force, std::uint8_t mode);
    ~RemoteVolumeLocker() override;

    bool isLocked() override { return info_.bytes[11] != 0; }
    bool isForceWorthwhile() override { return info_.bytes[12] != 0; }
    bool volumeSnapshotTriedAndFailed() override { return info_.bytes[14] != 0; }

private:
    VolumeLockInfo request_;
};

// Sends a lock record to the peer, command 50 (lock) or 51 (unlock), and
// puts the peer's answer into it; false when no peer session can carry it.
// The peer link fills it in while a session runs.
using PeerVolumeLockSender = bool (*)(VolumeLockInfo& record, bool lock);
void setPeerVolumeLockSender(PeerVolumeLockSender sender);

// True when others change the source volume while it is read: a read-write
// mount of it, or another process holding it open; its lock refuses it.
bool sourceVolumeChanging(Disk::BlockDevice& device);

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
    void noteRefusal(const SingleVolumeLocker& locker);

    bool allLocked_ = false;
    bool snapshotFailed_ = false;
    bool worthwhile_ = false;
    std::string refusals_; // what holds the volumes refused, for the failure's text
    std::vector<std::shared_ptr<SingleVolumeLocker>> sourceLockers_;
    std::vector<std::shared_ptr<SingleVolumeLocker>> destinationLockers_;
};

// The peer's side of the lock commands.
VolumeLockInfo lockSlaveVolume(const VolumeLockInfo& info);
VolumeLockInfo unlockSlaveVolume(const VolumeLockInfo& info);
void releaseAllSlaveVolumeLocks();

} // namespace Tovra
