#include "tovra/src/core/network/PeerDisks/PeerDisks.h"

#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/DiskManager/DiskManager.h"
#include "Disk/DiskMounter/DiskMounter.h"
#include "Disk/VolumeContainer/VolumeContainer.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "tovra/src/core/network/PeerDisks/DiskDriveRemote.h"
#include "tovra/src/core/network/PeerDisks/RemoteMasterDeviceCommand.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/targets/PeerLink/RemoteComm.h"
#include "tovra/src/core/targets/TargetDevice/DeviceCommand.h"

namespace Tovra {

namespace {

constexpr int kFirstPeerSlot = 99;

// The disk number (from 1) a volume record's path begins with; 0 without one.
long leadingDiskNumber(const char* path)
{
    long number = 0;
    for (; *path >= '0' && *path <= '9' && number < 100000; ++path)
        number = number * 10 + (*path - '0');
    return number;
}

std::u16string widened(const char* text)
{
    std::u16string wide;
    for (; *text != 0; ++text) {
        const auto c = static_cast<unsigned char>(*text);
        wide.push_back(c > 0x7F ? ExtLib::toUcs2Char(-3) : static_cast<char16_t>(c));
    }
    return wide;
}

// The slave's volume records; not its folders, discs, recovery images or
// other records without a volume of a disk.
std::vector<DriveInfo> peerVolumeRecords(deviceCommand& device)
{
    std::vector<DriveInfo> records;
    device.StartDriveEnumeration(false);
    auto info = std::make_unique<DriveInfo>();
    while (device.GetNextDrive(*info)) {
        if (info->type != 2 && info->type != 3 && info->type != 4 && info->type != 5 && info->type != 7)
            records.push_back(*info);
        *info = DriveInfo{};
    }
    return records;
}

Disk::BlockDeviceRefList volumesOfSlot(int slot)
{
    Disk::BlockDeviceRefList devices;
    Disk::VolumeContainerManager* containers = volumeContainerService();
    const Disk::VolumeContainerPtr container =
        containers != nullptr
            ? containers->findVolumeContainer(Disk::formatContainerId({}, static_cast<std::uint64_t>(slot) + 1))
            : nullptr;
    if (container == nullptr)
        return devices;
    for (const Disk::PartitionNodePtr& volume : container->getVolumes(-1))
        if (volume != nullptr && volume->getBlockDevice() != nullptr)
            devices.push_back(volume->getBlockDevice());
    return devices;
}

} // namespace

void nameRemoteVolumes(const std::vector<DriveInfo>& records, int home, const Disk::BlockDeviceRefList& volumes)
{
    for (const DriveInfo& record : records) {
        if (leadingDiskNumber(record.path) != home + 1)
            continue;
        for (const Disk::BlockDeviceRef& device : volumes) {
            if (device->getAbsoluteLba(0) == static_cast<std::uint64_t>(record.start) &&
                device->getBlockCount() == static_cast<std::uint64_t>(record.size)) {
                device->setName(u"REM_" + widened(record.path));
                break;
            }
        }
    }
}

bool addRemoteDisks(deviceCommand* device)
{
    Core::TraceScope scope("PeerDisks", "addRemoteDisks");
    if (device == nullptr || device->getDeviceType() != kDeviceRemoteMaster || device->getRemoteMaster() == nullptr)
        return false;
    std::shared_ptr<remoteMasterDeviceCommand> master = peerMasterDevice();
    remoteComm* channel = device->getRemoteComm();
    if (!master || master.get() != device->getRemoteMaster() || channel == nullptr ||
        channel->connectionKind() == kPeerLinkMulticast)
        return false;
    Corvane::CorvaneMgr& manager = Corvane::CorvaneMgr::getStaticHandle();
    auto* disks = dynamic_cast<Disk::DiskManager*>(manager.getObjectByName("DiskManager"));
    auto* mounter = dynamic_cast<Disk::DiskMounter*>(manager.getObjectByName("DiskMounter"));
    const std::vector<DriveInfo> records = peerVolumeRecords(*device);
    const std::uint32_t count = master->NumDrives();
    for (std::uint32_t i = 0; i < count && i < 256; ++i) {
        int slot = 0;
        if (!findFreeDiskNumber(kFirstPeerSlot, slot))
            continue;
        auto drive = std::make_shared<DiskDriveRemote>(manager, slot, static_cast<int>(i), master);
        if (!addPeerDisk(slot, static_cast<int>(i), drive))
            continue;
        if (!drive->loadGeometry(getTovraDiskGeometry(slot))) {
            dropPeerDisk(slot);
            continue;
        }
        if (mounter == nullptr || !mounter->mount(drive, false, 0, nullptr)) {
            removeRemoteDisks();
            return false;
        }
        if (disks != nullptr)
            disks->addDrive(drive);
        nameRemoteVolumes(records, static_cast<int>(i), volumesOfSlot(slot));
    }
    cacheAllDisks();
    return true;
}

} // namespace Tovra
