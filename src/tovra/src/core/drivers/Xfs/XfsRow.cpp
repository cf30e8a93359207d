#include "tovra/src/core/drivers/CopyDriver/CopyDriverRow.h"

#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/drivers/Xfs/DcXfs.h"

namespace Tovra {

namespace {

bool checkXfs(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& drive, ImagePartitionRecord& entry,
              int side)
{
    Xfs::DcXfs driver(&source, &destination, nullptr);
    return driver.canClone(drive, entry, side) && driver.CheckLinuxPartition(drive, side, entry);
}

// The size rule asks about the Linux partitions only.
bool linuxTypeForXfs(const ImagePartitionRecord& entry)
{
    return entry.systemId == 0x83;
}

} // namespace

constinit const CopyDriverRow kXfsRow = {.kind = CopyDriverKind::Xfs,
                                         .name = "XFS",
                                         .flag = CF_XFS,
                                         .smartImageFlag = CF_XFS_SMART,
                                         .ofType = linuxTypeForXfs,
                                         .sizeRule = SizeRule::KeepsDiskSizes,
                                         .probe = probeDriver<Xfs::DcXfs>,
                                         .make = makeDriver<Xfs::DcXfs>,
                                         .check = checkXfs,
                                         .label = noLabel,
                                         .restoreHeader = std::nullopt,
                                         .untakenCopy = Xfs::DcXfs::usedBlockCopy,
                                         .layoutUnit = Xfs::DcXfs::layoutUnitOf,
                                         .rebuildsLayout = false,
                                         .smartImageStart = Xfs::DcXfs::smartImageStart};

} // namespace Tovra
