#include "tovra/src/core/network/Dispatch/DiskDispatch.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/DiskFormat/RootPartitionNodeManager.h"
#include "Disk/DiskMounter/DiskMounter.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "Filesystem/FileAccessManager/LfoFilesystemManager.h"
#include "Platform/HostFiles.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/ClonePoint/DestinationPlan.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/network/Dispatch/BootPartitionSlot.h"
#include "tovra/src/core/network/Dispatch/SavedBootCode.h"
#include "tovra/src/core/run/ErrorCallback/TovraErrorCallback.h"
#include "tovra/src/core/base/DebugLog.h"
#include "tovra/src/core/base/MessageIds/CloneEngineMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/layout/OsLayout/OsLayout.h"
#include "tovra/src/core/network/PeerDisks/PeerDeviceView.h"
#include "tovra/src/core/network/PeerDisks/RemoteMasterDeviceCommand.h"
#include "tovra/src/core/targets/PeerLink/RemoteComm.h"
#include "tovra/src/core/run/Progress/CloneEngineCalls.h"
#include "tovra/src/core/run/RunOptions/LayoutState.h"
#include "tovra/src/core/run/RunState/TovraState.h"
#include "tovra/src/core/targets/DiskTable/VirtualPartitionRecord.h"
#include "tovra/src/core/targets/SectorIo/SectorIo.h"
#include "tovra/src/core/targets/TargetDevice/DeviceCommand.h"
#include "tovra/src/core/targets/TargetDevice/Multicast/AMcast.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"

#include <algorithm>
#include <cstring>

namespace Tovra {

namespace {

constexpr std::size_t kSector = 512;
constexpr int kMulticastChannel = 3;
// How long the running system is waited for after an external format.
constexpr std::uint32_t kOsVolumesWaitMs = 30;

CloneEngineCalls* engine()
{
    return getCloneEngine(Corvane::CorvaneMgr::getStaticHandle());
}

ClonePoint* pointWithDevice(ClonePoint* point, int type)
{
    auto has = [type](ClonePoint* p) {
        return p != nullptr && p->getDevice() != nullptr && p->getDevice()->getDeviceType() == type;
    };
    if (point != nullptr)
        return has(point) ? point : nullptr;
    CloneEngineCalls* cloner = engine();
    if (cloner == nullptr)
        return nullptr;
    if (has(cloner->getCurrentSource()))
        return cloner->getCurrentSource();
    if (has(cloner->getCurrentDestination()))
        return cloner->getCurrentDestination();
    return nullptr;
}

// The master device behind a point whose device is the peer master.
remoteMasterDeviceCommand* masterOf(ClonePoint* point);

// The session's master device when the record's disk is a disk of the peer.
std::shared_ptr<remoteMasterDeviceCommand> peerMasterOfDisk(const ImageDriveRecord& record)
{
    return isRemoteDrive(record) ? peerMasterDevice() : nullptr;
}

} // namespace

ClonePoint* IsRemoteMaster(ClonePoint* point)
{
    return pointWithDevice(point, kDeviceRemoteMaster);
}

namespace {

remoteMasterDeviceCommand* masterOf(ClonePoint* point)
{
    ClonePoint* master = IsRemoteMaster(point);
    if (master == nullptr)
        return nullptr;
    return dynamic_cast<remoteMasterDeviceCommand*>(master->getDevice()->getRemoteMaster());
}

} // namespace

ClonePoint* IsRemoteSlave(ClonePoint* point)
{
    return pointWithDevice(point, kDeviceRemoteSlave);
}

ClonePoint* IsRemoteMasterConnected(ClonePoint* point)
{
    ClonePoint* master = IsRemoteMaster(point);
    if (master == nullptr)
        return nullptr;
    remoteComm* channel = master->getDevice()->getRemoteComm();
    return channel != nullptr && channel->isConnected() ? master : nullptr;
}

ClonePoint* IsRemote(ClonePoint* point)
{
    if (point != nullptr)
        return IsRemoteMaster(point) != nullptr || IsRemoteSlave(point) != nullptr ? point : nullptr;
    if (IsRemoteMaster(nullptr) != nullptr)
        return nullptr;
    return IsRemoteSlave(nullptr);
}

ClonePoint* IsMulticastMaster(ClonePoint* point)
{
    ClonePoint* master = IsRemoteMaster(point);
    if (master == nullptr)
        return nullptr;
    remoteComm* channel = master->getDevice()->getRemoteComm();
    return channel != nullptr && channel->connectionKind() == kMulticastChannel ? master : nullptr;
}

bool isMulticastMode(ClonePoint* point, ClonePoint* other)
{
    for (ClonePoint* candidate : {point, other})
        if (candidate != nullptr && IsRemoteMaster(candidate) != nullptr)
            return IsMulticastMaster(candidate) != nullptr;
    Utilities::ConfigurationRef settings;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(settings);
    return settings ? settings.get(Utilities::Keys::kIsMulticastMode) : false;
}

ClonePoint* IsPeerMaster(ClonePoint* point)
{
    ClonePoint* master = IsRemoteMaster(point);
    return master != nullptr && IsMulticastMaster(master) == nullptr ? master : nullptr;
}

ClonePoint* selectLocalDevicePoint(ClonePoint* point)
{
    auto inSession = [](ClonePoint* p) {
        if (p == nullptr || p->getDevice() == nullptr)
            return false;
        const int mode = p->getDevice()->getMulticastMode();
        return mode == 0 || mode == 1;
    };
    if (point != nullptr)
        return inSession(point) ? point : nullptr;
    CloneEngineCalls* cloner = engine();
    if (cloner == nullptr)
        return nullptr;
    if (inSession(cloner->getCurrentSource()))
        return cloner->getCurrentSource();
    if (inSession(cloner->getCurrentDestination()))
        return cloner->getCurrentDestination();
    return nullptr;
}

bool CheckVersionNumber(ClonePoint* point)
{
    if (remoteMasterDeviceCommand* master = masterOf(point))
        return master->CheckVersionNumber();
    return true;
}

bool Connect(const std::string& name, ClonePoint* point)
{
    if (ClonePoint* slave = IsRemoteSlave(point)) {
        remoteComm* channel = slave->getDevice()->getRemoteComm();
        return channel != nullptr && channel->connectSlave(slave, name);
    }
    if (ClonePoint* master = IsRemoteMaster(point)) {
        remoteComm* channel = master->getDevice()->getRemoteComm();
        return channel != nullptr && channel->connectMaster(master, name);
    }
    return true;
}

bool GetLocalCwd(char* buffer, std::size_t size)
{
    // In the drive-letter form the interface lists ("C:\\images").
    const DWORD length = GetCurrentDirectoryA(static_cast<DWORD>(size), buffer);
    return length != 0 && length < size;
}

bool GetCwd(char* buffer, std::size_t size)
{
    if (remoteMasterDeviceCommand* master = masterOf(nullptr)) {
        master->GetCwd(buffer, size);
        return size > 0;
    }
    return GetLocalCwd(buffer, size);
}

bool GetLocalGeometryAndDiskType(std::uint8_t disk, bool force)
{
    const bool known = LocalGetGeometry(disk, force);
    if (known)
        LocalFindDiskType(disk);
    return known;
}

int GetTransferOption(ClonePoint* point)
{
    remoteMasterDeviceCommand* master = masterOf(point);
    return master != nullptr ? master->GetTransferOption() : 0;
}

std::string getConnectionDescription(ClonePoint* point)
{
    if (remoteMasterDeviceCommand* master = masterOf(point))
        return master->progressText();
    // A point in a multicast session names its role, session and group.
    if (ClonePoint* session = selectLocalDevicePoint(point))
        if (auto* multicast = dynamic_cast<AMcast*>(session->getDevice()))
            return multicast->getConnectionDescription();
    return getMessageText(DLG_PROGRESS_TXT_LOCAL);
}

deviceCommand* MakeDevice(const std::string& name, ClonePoint*)
{
    // In a peer session every image lies on the peer.
    if (std::shared_ptr<remoteMasterDeviceCommand> master = peerMasterDevice()) {
        if (master->MakeDevice(name) == nullptr)
            return nullptr;
        return new PeerDeviceView(master);
    }
    return deviceCommand::makeDevice(1, name, nullptr, nullptr);
}

void UpdateDevice(ClonePoint* point, const std::string& name)
{
    if (point == nullptr || name == point->getName())
        return;
    point->setDevice(MakeDevice(name, point), true);
}

bool GetRemoteVirtualPartitionInfo(std::uint8_t* buffer)
{
    const std::shared_ptr<remoteMasterDeviceCommand> master = peerMasterDevice();
    return master != nullptr && master->GetRemoteVirtualPartitionInfo(buffer);
}

void RebootSlave()
{
    if (remoteMasterDeviceCommand* master = masterOf(nullptr)) {
        master->RebootSlave();
        Finish();
    }
}

void UnSubstLocalA()
{
    // Drive A: is never a substituted folder here: nothing to undo.
}

void UnSubstA()
{
    if (remoteMasterDeviceCommand* master = masterOf(nullptr))
        master->UnSubstA();
    else
        UnSubstLocalA();
}

void SetNativePartitionLayout(ClonePoint* point, bool announce)
{
    Core::TraceScope scope("SetNativePartitionLayout");
    CloneEngineCalls* cloner = announce ? engine() : nullptr;
    if (cloner != nullptr)
        cloner->displayMessage(MSG_CONFIGURING_OS_DISK_LAYOUT);
    const std::uint8_t disk = point->getDriveRecord().drive;
    if (std::shared_ptr<remoteMasterDeviceCommand> master = peerMasterOfDisk(point->getDriveRecord()))
        master->SetNativePartitionLayout(static_cast<std::uint8_t>(getTovraDiskHomeNumber(disk)));
    else
        LocalSetNativePartitionLayout(disk);
    if (cloner != nullptr)
        cloner->clearMessage();
}

namespace {

Filesystem::LfoFilesystemManager* fileAccessLayer()
{
    return dynamic_cast<Filesystem::LfoFilesystemManager*>(
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName("LfoFilesystemManager"));
}

} // namespace

void removeFilesystemsOnPartition(ClonePoint& point, std::uint64_t firstSector, bool writing)
{
    Core::TraceScope scope("removeFilesystemsOnPartition");
    const ImageDriveRecord& record = point.getDriveRecord();
    if (std::shared_ptr<remoteMasterDeviceCommand> master = peerMasterOfDisk(record)) {
        master->removeFilesystemsOnPartition(static_cast<std::uint8_t>(getTovraDiskHomeNumber(record.drive)),
                                             firstSector, writing);
        return;
    }
    if (auto* files = fileAccessLayer())
        files->removeFilesystemsOnPartition(point.getDriveRecord().drive, firstSector, writing);
}

void releaseFilesystem(ClonePoint& point, std::uint64_t firstSector)
{
    Core::TraceScope scope("releaseFilesystem");
    const ImageDriveRecord& record = point.getDriveRecord();
    if (std::shared_ptr<remoteMasterDeviceCommand> master = peerMasterOfDisk(record)) {
        master->releaseFilesystem(static_cast<std::uint8_t>(getTovraDiskHomeNumber(record.drive)), firstSector);
        return;
    }
    if (auto* files = fileAccessLayer())
        files->releaseFilesystem(point.getDriveRecord().drive, firstSector);
}

void collectKeptBootPartitionStarts(const ImageDriveRecord& record, int mode, std::vector<std::uint64_t>& list)
{
    Core::TraceScope scope("collectKeptBootPartitionStarts");
    if (mode != kDestinationDisk || !restoreFixupOptions().virirIzuzPresent || !isOsBootDisk(record) ||
        virtualPartitionRecord().found)
        return;
    // Found before the destination's table was written (its label cannot
    // be read once the table is new): the operation's plan holds it.
    const DestinationPlan* plan = currentDestinationPlan();
    if (plan == nullptr || plan->destination == nullptr)
        return;
    for (const std::int64_t first : plan->keptStarts) {
        list.push_back(static_cast<std::uint64_t>(first));
        DebugPrintf("The boot partition at sector %lld keeps its file system\n", static_cast<long long>(first));
    }
}

namespace {

// The first sectors of the point's partitions but the kept ones.
std::vector<std::uint64_t> partitionsNotKept(ClonePoint& point, int mode)
{
    std::vector<std::uint64_t> kept;
    collectKeptBootPartitionStarts(point.getDriveRecord(), mode, kept);
    std::vector<std::uint64_t> starts;
    for (const ImagePartitionRecord& entry : point.getDriveRecord().partitions) {
        const auto first = static_cast<std::uint64_t>(entry.firstSector);
        if (std::find(kept.begin(), kept.end(), first) == kept.end())
            starts.push_back(first);
    }
    return starts;
}

} // namespace

void removeFilesystemsOnDisk(ClonePoint& point, int mode, bool writing)
{
    Core::TraceScope scope("removeFilesystemsOnDisk");
    for (const std::uint64_t first : partitionsNotKept(point, mode))
        removeFilesystemsOnPartition(point, first, writing);
}

void releaseFilesystemsOnDisk(ClonePoint& point, int mode)
{
    Core::TraceScope scope("releaseFilesystemsOnDisk");
    for (const std::uint64_t first : partitionsNotKept(point, mode))
        releaseFilesystem(point, first);
}

void notifyLocalExternalFormat(std::uint8_t disk, bool before)
{
    Core::TraceScope scope("notifyLocalExternalFormat");
    auto* nodes = dynamic_cast<Disk::RootPartitionNodeManager*>(
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName("RootPartitionNodeManager"));
    Disk::VolumeContainerManager* containers = volumeContainerService();
    const Disk::PartitionNodePtr root = getDiskRootNode(disk);
    if (nodes == nullptr || containers == nullptr || !root)
        return;
    // Only the nodes are dropped: the disk's sectors stay as written.
    if (before) {
        containers->dismountDisk(root);
        nodes->prepareForExternalFormat(root, false);
    } else {
        if (const Disk::DiskDriveRef drive = getTovraDisk(disk, false))
            drive->flushCache(0, -1);
        nodes->postExternalFormat(root);
        containers->mountDisk(root);
        // The running system is given a moment to see the disk's volumes
        // again; whether it did is not told.
        auto* mounter = dynamic_cast<Disk::DiskMounter*>(
            Corvane::CorvaneMgr::getStaticHandle().getObjectByName("DiskMounter"));
        if (const Disk::DiskDriveRef drive = getTovraDisk(disk, false); mounter != nullptr && drive)
            mounter->waitForOsVolumes(drive, kOsVolumesWaitMs, nullptr);
    }
}

void notifyExternalFormat(ClonePoint& point, bool before)
{
    Core::TraceScope scope("notifyExternalFormat");
    const ImageDriveRecord& record = point.getDriveRecord();
    if (std::shared_ptr<remoteMasterDeviceCommand> master = peerMasterOfDisk(record)) {
        master->notifyExternalFormat(static_cast<std::uint8_t>(getTovraDiskHomeNumber(record.drive)), before);
        return;
    }
    notifyLocalExternalFormat(static_cast<std::uint8_t>(record.drive), before);
}

void prepareDiskForExternalFormat(ClonePoint& point)
{
    notifyExternalFormat(point, true);
}

void finishDiskExternalFormat(ClonePoint& point)
{
    if (const Disk::DiskDriveRef drive = getTovraDisk(point.getDriveRecord().drive, false))
        drive->flushCache(0, -1);
    notifyExternalFormat(point, false);
}

void LocalSetNativePartitionLayout(std::uint8_t disk)
{
    Core::TraceScope scope("LocalSetNativePartitionLayout");
    if (disk == osBootDiskNumber && !mbrFilePath.empty())
        return;
    // No disk table yet: no disk of the running system to tell.
    const Disk::DiskDriveRef drive = getTovraDisk(disk, true);
    if (!drive)
        return;
    drive->flushCache(0, -1);
    updateOsDiskLayout(disk, true);
}

int ReadDiskSectors(void*, ClonePoint*, const ImageDriveRecord& record, std::uint64_t start, void* buffer,
                    std::uint64_t count, bool useMbrFile, bool noCache)
{
    Core::TraceScope scope("ReadDiskSectors");
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    if (start == 0 && count > 0 && useMbrFile && !isRemoteDrive(record) && isOsBootDisk(record) &&
        !mbrFilePath.empty() && ReadMasterBootRecordFromFile(bytes) == kSector) {
        start = 1;
        bytes += kSector;
        --count;
    }
    if (count == 0)
        return 0;
    return DiskRead(record.drive, start, count, bytes, noCache ? 1 : 0);
}

int WriteDiskSectors(void*, ClonePoint*, const ImageDriveRecord& record, std::uint64_t start, const void* buffer,
                     std::uint64_t count, bool reportWriteErrors, bool useMbrFile, bool noCache)
{
    Core::TraceScope scope("WriteDiskSectors");
    getDiskErrorCallback().reportWriteFailures = reportWriteErrors;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    if (count > 0 && start == 0 && useMbrFile && !isRemoteDrive(record) && isOsBootDisk(record) &&
        !mbrFilePath.empty() && WriteMasterBootRecordToFile(bytes)) {
        start = 1;
        bytes += kSector;
        --count;
    }
    if (count == 0)
        return 0;
    return DiskWrite(record.drive, start, count, bytes, noCache ? 1 : 0);
}

char getBootPartitionDriveLetter(ClonePoint* point)
{
    const ImageDriveRecord& record = point->getDriveRecord();
    for (std::size_t i = 0; i < record.partitions.size(); ++i)
        if (record.partitions[i].bootable)
            return getDiskVolumeDriveLetter(record.drive, i);
    return 'c';
}

} // namespace Tovra
