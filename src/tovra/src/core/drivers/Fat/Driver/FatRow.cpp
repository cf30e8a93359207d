/*
 * Offers the FAT driver to the copy machinery as one table row: the partition type test, the DcFat
 * factories and two helpers that check a partition and name it. Each helper builds a DcFat that
 * lives for that one call.
 */
#include "tovra/src/core/drivers/CopyDriver/CopyDriverRow.h"

#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/drivers/Fat/Driver/DcFat.h"
#include "tovra/src/core/layout/PartitionTypes/PartitionTypes.h"

namespace Tovra {

namespace {

// The temporary DcFat gets a null cloner, so CheckFatPartition must manage without one; what it
// finds goes back through drive and entry.
bool checkFat(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& drive, ImagePartitionRecord& entry,
              int side)
{
    return DcFat(&source, &destination, nullptr).CheckFatPartition(drive, side, entry);
}

std::string fatLabel(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& drive, ImagePartitionRecord& entry,
                     int side)
{
    return DcFat(&source, &destination, nullptr).GetFatPartName(drive, side, entry);
}

} // namespace

// The members set to nullptr are not supplied by this driver, so code that goes through rows must
// test them before use.
constinit const CopyDriverRow kFatRow = {.kind = CopyDriverKind::Fat,
                                         .name = "FAT",
                                         .flag = CF_FAT32,
                                         .smartImageFlag = 0,
                                         .ofType = IsFatDataPartition,
                                         .sizeRule = SizeRule::ResizesByType,
                                         .probe = probeDriver<DcFat>,
                                         .make = makeDriver<DcFat>,
                                         .check = checkFat,
                                         .label = fatLabel,
                                         .restoreHeader = kHeaderFatPartition,
                                         .untakenCopy = nullptr,
                                         .layoutUnit = nullptr,
                                         .rebuildsLayout = false,
                                         .smartImageStart = nullptr};

} // namespace Tovra
