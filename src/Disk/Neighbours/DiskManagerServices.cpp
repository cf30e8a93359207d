#include "Disk/Neighbours/DiskManagerServices.h"

#include "Corvane/CorvaneMgr.h"
#include "Corvane/Neighbours/DiskManager.h"
#include "Disk/Drive/DiskDrive.h"

namespace Tovra::Disk {

bool diskManagerHasOverlay()
{
    return false;
}

void completeUnsafeAsyncIosOnAllDrives()
{
    auto* disks =
        dynamic_cast<DiskManager*>(Corvane::CorvaneMgr::getStaticHandle().getObjectByName("DiskManager"));
    if (disks == nullptr) {
        return;
    }
    for (std::uint32_t i = 0; i < disks->getDiskCount(); ++i) {
        if (DiskDriveRef drive = disks->getDisk(i)) {
            drive->completeUnsafeAsyncIos();
        }
    }
}

} // namespace Tovra::Disk
