#include "tovra/src/core/targets/Locking/VolumesLocker.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/Snapshot/CVolumeSnapshot.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "Platform/DeviceUsers.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/CloneEngineMessageIds.h"
#include "tovra/src/core/base/MessageIds/MessageIds.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/targets/Locking/ForceLockAnswers.h"
#include "Utilities/Settings/SettingKeys.h"

#include <algorithm>
#include <list>
#include <sstream>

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

PeerVolumeLockSender& peerSender()
{
    static PeerVolumeLockSender sender = nullptr;
    return sender;
}

// The uses by others of the device's bytes on the machine's drives, or of
// the whole of those drives.
std::vector<Platform::DeviceUse> usesOf(Disk::BlockDevice& device, bool wholeDrives)
{
    std::vector<Platform::DeviceUse> uses;
    for (const Disk::DiskExtent& extent : device.getExtents()) {
        if (extent.drive == nullptr || !extent.drive->hasExternalId() || extent.count == 0)
            continue;
        const auto bytes = static_cast<std::uint64_t>(extent.drive->getBytesPerSector());
        std::vector<Platform::DeviceUse> found =
            Platform::physicalDriveUses(static_cast<DWORD>(extent.drive->getExternalId()),
                                        wholeDrives ? 0 : extent.start * bytes, wholeDrives ? 0 : extent.count * bytes);
        uses.insert(uses.end(), found.begin(), found.end());
    }
    return uses;
}

// What keeps a source volume from being read as it stands: a read-write
// mount, or another process holding the volume open (the whole disk only
// when it writes).
bool changesSource(const Platform::DeviceUse& use)
{
    switch (use.kind) {
    case Platform::DeviceUse::Kind::Mounted:
        return !use.readOnly;
    case Platform::DeviceUse::Kind::Holder:
        return false;
    case Platform::DeviceUse::Kind::OpenedBy:
        return !use.wholeDisk || !use.readOnly;
    }
    return true;
}

void appendLine(std::string& text, const std::string& line)
{
    if (line.empty() || (("\n" + text + "\n").find("\n" + line + "\n") != std::string::npos))
        return;
    text += (text.empty() ? "" : "\n") + line;
}

// The peer's disk number in a record the master sent is the slave's disk
// number: its volumes are found by the disk's user-interface id.
VolumeLockInfo slaveRecord(const VolumeLockInfo& info)
{
    VolumeLockInfo local = info;
    if (const Disk::DiskDriveRef disk = getTovraDisk(info.disk(), false))
        local.bytes[0] = static_cast<std::uint8_t>(disk->getUserInterfaceId());
    return local;
}

} // namespace

bool sourceVolumeChanging(Disk::BlockDevice& device)
{
    const std::vector<Platform::DeviceUse> uses = usesOf(device, false);
    return std::any_of(uses.begin(), uses.end(), changesSource);
}

Disk::PartitionNodePtr findVolumeOnDisk(int disk, std::uint64_t firstSector)
{
    auto* containers = dynamic_cast<Disk::VolumeContainerManager*>(
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName("VolumeContainerManager"));
    return containers != nullptr ? containers->findVolumeOnDisk(disk, firstSector) : nullptr;
}

namespace {

// The first sector of each volume that lies on the disk alone (a volume
// with extents on other disks, of a dynamic group, is the group's).
std::vector<std::uint64_t> volumeStartsOnDisk(int disk)
{
    std::vector<std::uint64_t> starts;
    const Disk::DiskDriveRef drive = getTovraDisk(disk, false);
    auto* containers = dynamic_cast<Disk::VolumeContainerManager*>(
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName("VolumeContainerManager"));
    if (!drive || containers == nullptr)
        return starts;
    for (const Disk::PartitionNodePtr& volume : containers->getAllVolumes(drive->getUserInterfaceId())) {
        const Disk::BlockDeviceRef device = volume ? volume->getBlockDevice() : nullptr;
        if (!device)
            continue;
        const std::vector<Disk::DiskExtent> extents = device->getExtents();
        const bool alone =
            !extents.empty() && std::all_of(extents.begin(), extents.end(),
                                            [&](const Disk::DiskExtent& e) { return e.drive == drive.get(); });
        if (alone)
            starts.push_back(extents.front().start);
    }
    return starts;
}

} // namespace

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
    info_ =
        VolumeLockInfo::make(static_cast<std::uint8_t>(disk->getUserInterfaceId()), firstSector, lockKind, force, mode);
    lockVolume();
}

LocalVolumeLocker::LocalVolumeLocker(const VolumeLockInfo& info)
{
    info_ = info;
    lockVolume();
}

LocalVolumeLocker::~LocalVolumeLocker()
{
    if (lockState_ == 2 && lockHeld_) {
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
            const bool source = info_.lockKind() == kSourceKind;
            if (device->lock(info_.lockKind(), info_.force(), &forceWorthwhile_)) {
                lockState_ = 2;
                lockHeld_ = true;
            }
            // A lock of this machine's device does not keep others from
            // changing a source volume: what uses it is looked at too.
            if (source) {
                std::vector<Platform::DeviceUse> uses = usesOf(*device, false);
                const bool changing = std::any_of(uses.begin(), uses.end(), changesSource);
                const bool readOnlyMount = std::any_of(uses.begin(), uses.end(), [](const Platform::DeviceUse& use) {
                    return use.kind == Platform::DeviceUse::Kind::Mounted && use.readOnly;
                });
                if (changing) {
                    if (lockHeld_)
                        device->unlock(info_.lockKind());
                    lockState_ = 1;
                    lockHeld_ = false;
                    forceWorthwhile_ = true;
                    for (const Platform::DeviceUse& use : uses)
                        if (changesSource(use))
                            appendLine(usedBy_, Platform::describeDeviceUse(use));
                } else if (lockState_ != 2 && readOnlyMount) {
                    // Mounted read-only, nothing changes it: it counts as locked.
                    lockState_ = 2;
                }
            } else if (lockState_ != 2) {
                // A destination's lock is its drive's.
                for (const Platform::DeviceUse& use : usesOf(*device, true))
                    appendLine(usedBy_, Platform::describeDeviceUse(use));
            }
            if (lockState_ != 2 && mode == kModeLock && info_.force()) {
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

RemoteVolumeLocker::RemoteVolumeLocker(const Disk::DiskDriveRef&, int number, std::uint64_t firstSector,
                                       std::uint8_t lockKind, bool force, std::uint8_t mode)
{
    Core::TraceScope scope("RemoteVolumeLocker", "RemoteVolumeLocker");
    info_ = VolumeLockInfo::make(static_cast<std::uint8_t>(getTovraDiskHomeNumber(number)), firstSector, lockKind,
                                 force, mode);
    VolumeLockInfo answer = info_;
    if (peerSender() == nullptr || !peerSender()(answer, true))
        return;
    // Only the holder's bytes are taken: the volume stays the one asked for.
    for (const std::size_t byte : {11u, 12u, 14u})
        info_.bytes[byte] = answer.bytes[byte];
}

RemoteVolumeLocker::~RemoteVolumeLocker()
{
    if (!isLocked() || peerSender() == nullptr)
        return;
    try {
        VolumeLockInfo record = info_;
        peerSender()(record, false);
    } catch (...) {
        // The link is gone: the peer lets its locks go at its end.
    }
}

void setPeerVolumeLockSender(PeerVolumeLockSender sender)
{
    peerSender() = sender;
}

void VolumesLocker::noteRefusal(const SingleVolumeLocker& locker)
{
    std::istringstream lines(locker.usedBy());
    std::string line;
    while (std::getline(lines, line))
        appendLine(refusals_, line);
}

void VolumesLocker::addVolumeLocker(ClonePoint& point, std::vector<std::shared_ptr<SingleVolumeLocker>>& list,
                                    std::uint8_t kind, int disk, std::uint64_t firstSector, bool force,
                                    std::uint8_t mode)
{
    const Disk::DiskDriveRef drive = getTovraDisk(disk, true);
    const bool remote = isRemoteDrive(point.getDriveRecord());
    const int recordDisk = remote ? getTovraDiskHomeNumber(disk) : drive->getUserInterfaceId();
    const bool held = std::any_of(list.begin(), list.end(), [&](const std::shared_ptr<SingleVolumeLocker>& l) {
        return l->info().disk() == static_cast<std::uint8_t>(recordDisk) && l->info().firstSector() == firstSector &&
               l->info().lockKind() == kind;
    });
    if (held)
        return;
    std::shared_ptr<SingleVolumeLocker> locker;
    if (remote)
        locker = std::make_shared<RemoteVolumeLocker>(drive, disk, firstSector, kind, force, mode);
    else
        locker = std::make_shared<LocalVolumeLocker>(drive, firstSector, kind, force, mode);
    if (locker->volumeSnapshotTriedAndFailed())
        snapshotFailed_ = true;
    if (locker->isLocked()) {
        list.push_back(std::move(locker));
        return;
    }
    allLocked_ = false;
    noteRefusal(*locker);
    worthwhile_ = !snapshotFailed_ && locker->isForceWorthwhile();
}

void VolumesLocker::lockVolumes(ClonePoint& point, std::vector<std::shared_ptr<SingleVolumeLocker>>& list,
                                std::uint8_t kind, bool single, bool force, std::uint8_t mode)
{
    allLocked_ = true;
    worthwhile_ = false;
    refusals_.clear();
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
    // A copy of every sector of the disk, here or the peer's, reads each
    // volume on it, whatever its record lists.
    if (point.get(Utilities::Keys::kFlagImageRaw))
        for (const std::uint64_t firstSector : volumeStartsOnDisk(record.drive))
            addVolumeLocker(point, list, kind, record.drive, firstSector, force, mode);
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
    // An operation the switches gave ends with the refusal as the run's
    // error, as a destination disk's lock does: the run's exit code says so.
    RaiseOrShowErrorDetail(engineRunFlags().sureMode || cloneArguments().commandLineOperation, 3,
                           static_cast<int>(id), refusals_);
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
    Core::TraceScope scope("lockSlaveVolume");
    auto locker = std::make_shared<LocalVolumeLocker>(slaveRecord(info));
    VolumeLockInfo answer = info;
    answer.bytes[11] = locker->info().bytes[11];
    answer.bytes[12] = locker->info().bytes[12];
    // The master reads byte 14 as the snapshot's failure here.
    answer.bytes[14] = locker->volumeSnapshotTriedAndFailed() ? 1 : 0;
    if (locker->isLocked())
        slaveLockers().push_back(std::move(locker));
    return answer;
}

VolumeLockInfo unlockSlaveVolume(const VolumeLockInfo& info)
{
    auto& lockers = slaveLockers();
    const VolumeLockInfo local = slaveRecord(info);
    const auto found = std::find_if(lockers.begin(), lockers.end(), [&](const std::shared_ptr<LocalVolumeLocker>& l) {
        return l->compareVolLockInfo(local);
    });
    if (found != lockers.end())
        lockers.erase(found);
    return info;
}

void releaseAllSlaveVolumeLocks()
{
    slaveLockers().clear();
}

} // namespace Tovra
