#include "tovra/src/core/targets/Locking/DestinationDiskLocker.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Platform/DeviceUsers.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/CloneEngineMessageIds.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/targets/Locking/ForceLockAnswers.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/StringTable.h"

#include <iterator>

namespace Tovra {

namespace {

using Utilities::StringTableEntry;

const StringTableEntry kLockMessages[] = {
    {"ERROR_COULD_NOT_LOCK_DST_DISK", ERROR_COULD_NOT_LOCK_DST_DISK, "The destination disk could not be locked"},
    {"QUESTION_FORCE_DST_LOCK", QUESTION_FORCE_DST_LOCK,
     "A destination volume could not be locked as it is in use by another process. Do you wish to attempt to "
     "force a dismount on the volume?\nALL OPEN FILES ON THIS VOLUME WOULD THEN BE INVALID."},
    {"QUESTION_FORCE_SRC_LOCK", QUESTION_FORCE_SRC_LOCK,
     "A source volume could not be locked as it is in use by another process. Do you wish to attempt to force a "
     "dismount on the volume or to use Volume Snapshot?\nIf you choose 'Force a Dismount' then ALL OPEN FILES ON "
     "THIS VOLUME WOULD THEN BE INVALID."},
    {"REQ_VOLUMELOCKER_TXT", REQ_VOLUMELOCKER_TXT, "Cannot lock the volume"},
    {"BUTTONS_FORCE_VOLUMESNAPSHOT_CANCEL", BUTTONS_FORCE_VOLUMESNAPSHOT_CANCEL,
     "&Force Lock||&Volume Snapshot||&Cancel"},
    {"ERROR_COULD_NOT_LOCK_SRC_VOLUME", ERROR_COULD_NOT_LOCK_SRC_VOLUME, "A source volume could not be locked"},
    {"ERROR_COULD_NOT_LOCK_DST_VOLUME", ERROR_COULD_NOT_LOCK_DST_VOLUME, "A destination volume could not be locked"},
};
const Utilities::StringTable kLockMessageTable(kLockMessages, std::size(kLockMessages));

} // namespace

DestinationDiskLocker::DestinationDiskLocker(ClonePoint& destination, std::int32_t level)
    : level_(level), point_(destination)
{
    Core::TraceScope scope("DestinationDiskLocker", "DestinationDiskLocker");
    Utilities::ConfigurationRef store;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(store);
    disabled_ = store.getBool("DestinationDiskLocker::Disable", false);
    if (disabled_)
        return;
    locked_ = lockDisk();
    if (!locked_)
        RaiseOrShowErrorDetail(cloneArguments().commandLineOperation, 3,
                               static_cast<int>(ERROR_COULD_NOT_LOCK_DST_DISK), usersOfDisk());
}

DestinationDiskLocker::~DestinationDiskLocker()
{
    if (!locked_)
        return;
    const int number = point_.getDriveRecord().drive;
    // The disk's last asynchronous write ends before its lock does; a
    // failure stays held as the run's disk error.
    try {
        if (TovraDisk* disk = getTovraDiskEntry(number))
            disk->completePendingWrite();
    } catch (...) {
    }
    try {
        Disk::DiskDriveRef drive = getTovraDisk(number, true);
        drive->flushCache(0, -1);
        drive->unlock(level_);
    } catch (...) {
        // The disk left the table: its lock went with it.
    }
}

std::string DestinationDiskLocker::usersOfDisk()
{
    std::string text;
    try {
        const Disk::DiskDriveRef drive = getTovraDisk(point_.getDriveRecord().drive, true);
        // A peer's disk is known only at the peer.
        if (isRemoteDrive(point_.getDriveRecord()) || !drive->hasExternalId())
            return text;
        for (const Platform::DeviceUse& use : Platform::physicalDriveUses(static_cast<DWORD>(drive->getExternalId())))
            text += (text.empty() ? "" : "\n") + Platform::describeDeviceUse(use);
    } catch (const GError&) {
    }
    return text;
}

bool DestinationDiskLocker::lockDisk()
{
    Disk::DiskDriveRef drive = getTovraDisk(point_.getDriveRecord().drive, true);
    if (drive->lock(level_, false))
        return true;
    // Forcing dismounts the disk's volumes: only a user's own answer does it.
    return getForceDstVolumeLocks() && drive->lock(level_, true);
}

} // namespace Tovra
