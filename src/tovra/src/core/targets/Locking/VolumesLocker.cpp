#include "tovra/src/core/targets/Locking/VolumesLocker.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/Snapshot/CVolumeSnapshot.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/targets/Locking/ForceLockAnswers.h"
#include "tovra/src/core/base/MessageIds/CloneEngineMessageIds.h"
#include "tovra/src/core/base/MessageIds/MessageIds.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"

#include <algorithm>
#include <list>

namespace Tovra {

namespace {

constexpr std::uint8_t kSourceKind = 0;
constexpr std::uint8_t kDestinationKind = 2;
constexpr std::uint8_t kModeLock = 0;
constexpr std::uint8_t kModeSnapshot = 1;
constexpr std::uint8_t kModeLockOnly = 2;
constexpr int kAnswerForce = 0;
constexpr int kAnswerSnapshot = 1;

constexpr int kSnapshotWriterFailed = 12;

Disk::CVolumeSnapshotReturnCode* snapshotReturnCode()
{
    return dynamic_cast<Disk::CVolumeSnapshotReturnCode*>(
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName("CVolumeSnapshotReturnCode"));
}

// A failed snapshot's code and text, for the failure message.
void recordSnapshotFailure(std::int32_t code, const std::string& text)
{
    if (Disk::CVolumeSnapshotReturnCode* service = snapshotReturnCode()) {
        if (code != 0) {
            service->code = code;
            service->text = text;
        }
        return;
    }
    auto* service = new Disk::CVolumeSnapshotReturnCode();
    service->code = code;
    service->text = text;
    if (!Corvane::CorvaneMgr::getStaticHandle().addObject(service, false))
        delete service;
}

std::list<std::shared_ptr<LocalVolumeLocker>>& slaveLockers()
{
    static std::list<std::shared_ptr<LocalVolumeLocker>> lockers;
    return lockers;
}

} // namespace

Disk::PartitionNodePtr findVolumeOnDisk(int disk, std::uint64_t firstSector)
{
    auto* containers = dynamic_cast<Disk::VolumeContainerManager*>(
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName("VolumeContainerManager"));
    return containers != nullptr ? containers->findVolumeOnDisk(disk, firstSector) : nullptr;
}

std::uint64_t VolumeLockInfo::firstSector() const noexcept
{
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value |= static_cast<std::uint64_t>(bytes[1 + i]) << (8 * i);
    return value;
}

VolumeLockInfo VolumeLockInfo::make(std::uint8_t disk, std::uint64_t firstSector, std::uint8_t lockKind, bool force,
                                    std::uint8_t mode)
{
    VolumeLockInfo info;
    info.bytes[0] = disk;
    for (int i = 0; i < 8; ++i)
        info.bytes[1 + i] = static_cast<std::uint8_t>(firstSector >> (8 * i));
    info.bytes[9] = lockKind;
    info.bytes[10] = force ? 1 : 0;
    info.bytes[13] = mode;
    return info;
}

LocalVolumeLocker::LocalVolumeLocker(const Disk::DiskDriveRef& disk, std::uint64_t firstSector, std::uint8_t lockKind,
                                     bool force, std::uint8_t mode)
{
    info_ = VolumeLockInfo::make(static_cast<std::uint8_t>(disk->getUserInterfaceId()), firstSector, lockKind, force,
                                 mode);
    lockVolume();
}

LocalVolumeLocker::LocalVolumeLocker(const VolumeLockInfo& info)
{
    info_ = info;
    lockVolume();
}

LocalVolumeLocker::~LocalVolumeLocker()
{
    if (lockState_ == 2) {
        try {
            // The volume may have a new device by now: it is found again.
            if (const Disk::PartitionNodePtr volume = findVolumeOnDisk(info_.disk(), info_.firstSector()))
                if (const Disk::BlockDeviceRef device = volume->getBlockDevice())
                    device->unlock(info_.lockKind());
        } catch (...) {
        }
    }
    snapshot_.reset();
}

void LocalVolumeLocker::snapshot()
{
    snapshot_ = std::make_unique<Disk::CVolumeSnapshot>(volume_);
}

void LocalVolumeLocker::lockVolume()
{
    Core::TraceScope scope("LocalVolumeLocker", "lockVolume");
    forceWorthwhile_ = false;
    volume_ = findVolumeOnDisk(info_.disk(), info_.firstSector());
    const Disk::BlockDeviceRef device = volume_ ? volume_->getBlockDevice() : nullptr;
    if (!device)
        volume_.reset();
    if (volume_) {
        const std::uint8_t mode = info_.mode();
        if (mode == kModeSnapshot) {
            snapshot();
        } else {
            lockState_ = 1;
            if (device->lock(info_.lockKind(), info_.force(), &forceWorthwhile_))
                lockState_ = 2;
            else if (mode == kModeLock && info_.force()) {
                snapshot();
                lockState_ = 0;
            }
        }
    }
    info_.bytes[11] = isLocked() ? 1 : 0;
    info_.bytes[12] = isForceWorthwhile() ? 1 : 0;
}

bool LocalVolumeLocker::isLocked()
{
    if (lockState_ != 0)
        return lockState_ == 2;
    if (snapshot_) {
        if (snapshot_->hasSnapshot() && snapshot_->getErrorCode() == 0)
            return true;
        recordSnapshotFailure(snapshot_->getErrorCode(), snapshot_->getErrorText());
        return false;
    }
    return !volume_;
}

bool LocalVolumeLocker::volumeSnapshotTriedAndFailed()
{
    if (snapshot_)
        return !snapshot_->hasSnapshot();
    return info_.mode() == kModeSnapshot && volume_ != nullptr;
}

bool LocalVolumeLocker::compareVolLockInfo(const VolumeLockInfo& other) const noexcept
{
    return info_.disk() == other.disk() && info_.firstSector() == other.firstSector();
}

void VolumesLocker::addVolumeLocker(ClonePoint&, std::vector<std::shared_ptr<SingleVolumeLocker>>& list,
                                    std::uint8_t kind, int disk, std::uint64_t firstSector, bool force,
                                    std::uint8_t mode)
{
    const bool held = std::any_of(list.begin(), list.end(), [&](const std::shared_ptr<SingleVolumeLocker>& l) {
        return l->info().disk() == getTovraDisk(disk, true)->getUserInterfaceId() &&
               l->info().firstSector() == firstSector && l->info().lockKind() == kind;
    });
    if (held)
        return;
    // Peer disks are not here: every volume is this computer's.
    auto locker = std::make_shared<LocalVolumeLocker>(getTovraDisk(disk, true), firstSector, kind, force, mode);
    if (locker->volumeSnapshotTriedAndFailed())
        snapshotFailed_ = true;
    if (locker->isLocked()) {
        list.push_back(std::move(locker));
        return;
    }
    allLocked_ = false;
    worthwhile_ = !snapshotFailed_ && locker->isForceWorthwhile();
}

void VolumesLocker::lockVolumes(ClonePoint& point, std::vector<std::shared_ptr<SingleVolumeLocker>>& list,
                                std::uint8_t kind, bool single, bool force, std::uint8_t mode)
{
    allLocked_ = true;
    worthwhile_ = false;
    const ImageDriveRecord& record = point.getDriveRecord();
    if (single) {
        addVolumeLocker(point, list, kind, record.drive,
                        static_cast<std::uint64_t>(point.getPartition(point.getCurrentVolume()).firstSector), force,
                        mode);
        return;
    }
    for (const ImagePartitionRecord& partition : record.partitions)
        addVolumeLocker(point, list, kind, record.drive, static_cast<std::uint64_t>(partition.firstSector), force,
                        mode);
}

void VolumesLocker::fail(bool source)
{
    std::uint32_t id = source ? ERROR_COULD_NOT_LOCK_SRC_VOLUME : ERROR_COULD_NOT_LOCK_DST_VOLUME;
    if (source && snapshotFailed_) {
        const Disk::CVolumeSnapshotReturnCode* service = snapshotReturnCode();
        const std::int32_t code = service != nullptr ? service->code : 0;
        id = code == Disk::kSnapshotUnsupportedOs ? ERROR_SNAPSHOT_UNSUPPORTED_OS
             : code == kSnapshotWriterFailed      ? ERROR_SNAPSHOT_WRITER_FAILED
                                                  : ERROR_COULD_NOT_CREATE_SNAPSHOT;
    }
    allLocked_ = false;
    RaiseOrShowError(engineRunFlags().sureMode, 3, static_cast<int>(id));
}

bool VolumesLocker::lockSource(ClonePoint& source, bool singlePartition, std::uint8_t mode)
{
    lockVolumes(source, sourceLockers_, kSourceKind, singlePartition, false, mode);
    if (allLocked_)
        return true;
    if ((mode == kModeSnapshot && snapshotFailed_) || !worthwhile_)
        return false;
    const int answer = getForceSrcVolumeLocks();
    if (answer == kAnswerForce) {
        lockVolumes(source, sourceLockers_, kSourceKind, singlePartition, true, kModeLockOnly);
        if (!allLocked_)
            lockVolumes(source, sourceLockers_, kSourceKind, singlePartition, true, mode);
    } else if (answer == kAnswerSnapshot) {
        lockVolumes(source, sourceLockers_, kSourceKind, singlePartition, true, kModeSnapshot);
    } else {
        return false;
    }
    return allLocked_;
}

VolumesLocker::VolumesLocker(ClonePoint* source, ClonePoint* destination, bool singlePartition, int sourceMode)
{
    Core::TraceScope scope("VolumesLocker", "VolumesLocker");
    if (source == nullptr && destination == nullptr)
        return;
    if (source != nullptr && !lockSource(*source, singlePartition, static_cast<std::uint8_t>(sourceMode))) {
        fail(true);
        return;
    }
    if (destination != nullptr) {
        lockVolumes(*destination, destinationLockers_, kDestinationKind, singlePartition, false, kModeLockOnly);
        if (!allLocked_ && worthwhile_ && getForceDstVolumeLocks())
            lockVolumes(*destination, destinationLockers_, kDestinationKind, singlePartition, true, kModeLockOnly);
        if (!allLocked_)
            fail(false);
    }
}

VolumesLocker::~VolumesLocker()
{
    destinationLockers_.clear();
    sourceLockers_.clear();
}

VolumeLockInfo lockSlaveVolume(const VolumeLockInfo& info)
{
    auto locker = std::make_shared<LocalVolumeLocker>(info);
    VolumeLockInfo answer = info;
    answer.bytes[11] = locker->info().bytes[11];
    answer.bytes[12] = locker->info().bytes[12];
    if (locker->isLocked())
        slaveLockers().push_back(std::move(locker));
    return answer;
}

VolumeLockInfo unlockSlaveVolume(const VolumeLockInfo& info)
{
    auto& lockers = slaveLockers();
    const auto found = std::find_if(lockers.begin(), lockers.end(),
                                    [&](const std::shared_ptr<LocalVolumeLocker>& l) { return l->compareVolLockInfo(info); });
    if (found != lockers.end())
        lockers.erase(found);
    return info;
}

void releaseAllSlaveVolumeLocks()
{
    slaveLockers().clear();
}

} // namespace Tovra
