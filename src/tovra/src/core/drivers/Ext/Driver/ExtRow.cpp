/*
 * Ties the ext copy driver into one constant row of functions and properties, through which a
 * caller can probe, make or check it without naming its class.
 */
#include "tovra/src/core/drivers/CopyDriver/CopyDriverRow.h"

#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/drivers/Ext/Driver/DcExt.h"

namespace Tovra {

namespace {

bool checkExt(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& drive, ImagePartitionRecord& entry,
              int side)
{
    // The driver lives for this one check and is given a null cloner.
    DcExt driver(&source, &destination, nullptr);
    // Must come before canClone, so that the probe already runs as a partition check.
    driver.setPartitionCheck(true);
    if (!driver.canClone(drive, entry, side))
        return false;
    // Reached once canClone has accepted the entry; a refused partition returns false before its
    // used sectors are counted.
    driver.CheckLinuxPartition(drive, side, entry);
    return true;
}

} // namespace

constinit const CopyDriverRow kExtRow = {.kind = CopyDriverKind::Ext,
                                         .name = "ext",
                                         .flag = CF_EXT,
                                         .smartImageFlag = 0,
                                         .ofType = nullptr,
                                         .sizeRule = SizeRule::Resizes,
                                         .probe = probeDriver<DcExt>,
                                         .make = makeDriver<DcExt>,
                                         .check = checkExt,
                                         .label = noLabel,
                                         .restoreHeader = std::nullopt,
                                         .untakenCopy = nullptr,
                                         .layoutUnit = DcExt::layoutUnitOf,
                                         .rebuildsLayout = true,
                                         .smartImageStart = nullptr};

} // namespace Tovra
