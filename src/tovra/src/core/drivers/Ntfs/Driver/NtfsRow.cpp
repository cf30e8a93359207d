/*
 * Publishes the NTFS driver to the rest of the engine as one table row of properties and
 * functions. The check and label functions each build a short-lived driver over the two clone
 * points, without engine calls, and take the full-check setting from the source point even when
 * side names the destination.
 */
#include "tovra/src/core/drivers/CopyDriver/CopyDriverRow.h"

#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/drivers/Ntfs/Driver/DcNtfs.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "Utilities/Settings/SettingKeys.h"

namespace Tovra {

namespace {

bool checkNtfs(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& drive, ImagePartitionRecord& entry,
               int side)
{
    Ntfs::DcNtfs driver(&source, &destination, nullptr);
    // canClone comes first, and a refusal ends the check before CheckNTFSPartition opens the
    // volume and updates the entry and the drive record.
    return driver.canClone(drive, entry, side) &&
           driver.CheckNTFSPartition(drive, entry, side, source.get(Utilities::Keys::kFullCheck));
}

std::string ntfsLabel(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& drive, ImagePartitionRecord& entry,
                      int side)
{
    // The driver is a temporary that lives until the end of this statement, so the label is
    // returned by value.
    return Ntfs::DcNtfs(&source, &destination, nullptr)
        .getVolumeLabel(entry, drive, side, source.get(Utilities::Keys::kFullCheck));
}

} // namespace

// constinit requires constant initialisation, so the row is ready before any dynamic initialiser
// in another source file could use it.
constinit const CopyDriverRow kNtfsRow = {.kind = CopyDriverKind::Ntfs,
                                          .name = "NTFS",
                                          .flag = CF_NTFS,
                                          .smartImageFlag = 0,
                                          .ofType = nullptr,
                                          .sizeRule = SizeRule::Resizes,
                                          .probe = probeDriver<Ntfs::DcNtfs>,
                                          .make = makeDriver<Ntfs::DcNtfs>,
                                          .check = checkNtfs,
                                          .label = ntfsLabel,
                                          .restoreHeader = std::nullopt,
                                          .untakenCopy = nullptr,
                                          .layoutUnit = nullptr,
                                          .rebuildsLayout = false,
                                          .smartImageStart = nullptr};

} // namespace Tovra
