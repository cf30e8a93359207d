/*
 * Compares the drive number of each side that is a disk with that of the system's own volumes, and
 * the destructor puts back only what the constructor removed.
 */
#include "tovra/src/core/operations/CopyOperations/OsVolumesDiskGuard.h"

#include "Core/Trace.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"

namespace Tovra {

namespace {

bool onOsVolumesDisk(ClonePoint& point)
{
    return point.getDriveRecord().drive == kOsVolumesDiskNumber;
}

} // namespace

OsVolumesDiskGuard::OsVolumesDiskGuard(ClonePoint& source, ClonePoint& destination)
{
    Core::TraceScope scope("OsVolumesDiskGuard", "OsVolumesDiskGuard");
    if (!getOsVolumesDisk())
        return;
    const TransferOption option = source.getTransferOption();
    // In an image restore the source is a file, so its drive number is not asked; likewise the
    // destination's in an image creation.
    const bool sourceOnIt = !isImageRestoreOption(option) && onOsVolumesDisk(source);
    const bool destinationOnIt = !isImageCreateOption(option) && onOsVolumesDisk(destination);
    if (!sourceOnIt && !destinationOnIt)
        removed_ = removeOsVolumesDisk();
}

OsVolumesDiskGuard::~OsVolumesDiskGuard()
{
    if (!removed_)
        return;
    try {
        addOsVolumesDisk();
    } catch (...) {
    }
}

} // namespace Tovra
