#include "tovra/src/core/network/PeerDisks/PeerDisks.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/DiskManager/DiskManager.h"
#include "Disk/DiskMounter/DiskMounter.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/network/PeerDisks/DiskDriveRemote.h"
#include "tovra/src/core/network/PeerDisks/RemoteMasterDeviceCommand.h"
#include "tovra/src/core/targets/PeerLink/RemoteComm.h"
#include "tovra/src/core/targets/TargetDevice/DeviceCommand.h"

namespace Tovra {

namespace {

constexpr int kFirstPeerSlot = 99;

} // namespace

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
    }
    cacheAllDisks();
    return true;
}

} // namespace Tovra
