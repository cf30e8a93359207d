#include "tovra/src/core/drivers/DriverTable/CopyDriverTable.h"

#include "Utilities/Settings/SettingKeys.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/drivers/CopyDriver/DcExt.h"
#include "tovra/src/core/drivers/Fat/Driver/DcFat.h"
#include "tovra/src/core/drivers/Ntfs/Driver/DcNtfs.h"
#include "tovra/src/core/drivers/Xfs/DcXfs.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/DriverTableMessageIds.h"
#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/layout/PartitionTypes/PartitionTypes.h"

#include <algorithm>

namespace Tovra {

namespace {

template <class Driver>
DriverAnswer probeDriver(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& drive,
                         const ImagePartitionRecord& entry, int side)
{
    return Driver(&source, &destination, nullptr).probe(drive, entry, side);
}

template <class Driver>
std::shared_ptr<CloneInterface> makeDriver(ClonePoint* source, ClonePoint* destination, CloneEngineCalls* cloner)
{
    return std::make_shared<Driver>(source, destination, cloner);
}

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

bool checkNtfs(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& drive, ImagePartitionRecord& entry,
               int side)
{
    Ntfs::DcNtfs driver(&source, &destination, nullptr);
    return driver.canClone(drive, entry, side) &&
           driver.CheckNTFSPartition(drive, entry, side, source.get(Utilities::Keys::kFullCheck));
}

std::string ntfsLabel(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& drive, ImagePartitionRecord& entry,
                      int side)
{
    return Ntfs::DcNtfs(&source, &destination, nullptr)
        .getVolumeLabel(entry, drive, side, source.get(Utilities::Keys::kFullCheck));
}

bool checkExt(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& drive, ImagePartitionRecord& entry,
              int side)
{
    DcExt driver(&source, &destination, nullptr);
    driver.setPartitionCheck(true);
    if (!driver.canClone(drive, entry, side))
        return false;
    driver.CheckLinuxPartition(drive, side, entry);
    return true;
}

bool checkXfs(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& drive, ImagePartitionRecord& entry,
              int side)
{
    Xfs::DcXfs driver(&source, &destination, nullptr);
    return driver.canClone(drive, entry, side) && driver.CheckLinuxPartition(drive, side, entry);
}

// The drivers that read no volume label.
std::string noLabel(ClonePoint&, ClonePoint&, ImageDriveRecord&, ImagePartitionRecord&, int)
{
    return {};
}

bool linuxType(const ImagePartitionRecord& entry)
{
    return entry.systemId == 0x83;
}

// One order for every question; the partition check counts a partition
// with the first row whose check takes it.
const CopyDriverRow kRows[] = {
    {.kind = CopyDriverKind::Fat,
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
     .smartImageStart = nullptr},
    {.kind = CopyDriverKind::Ntfs,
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
     .smartImageStart = nullptr},
    {.kind = CopyDriverKind::Ext,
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
     .smartImageStart = nullptr},
    {.kind = CopyDriverKind::Xfs,
     .name = "XFS",
     .flag = CF_XFS,
     .smartImageFlag = CF_XFS_SMART,
     .ofType = linuxType,
     .sizeRule = SizeRule::KeepsDiskSizes,
     .probe = probeDriver<Xfs::DcXfs>,
     .make = makeDriver<Xfs::DcXfs>,
     .check = checkXfs,
     .label = noLabel,
     .restoreHeader = std::nullopt,
     .untakenCopy = Xfs::DcXfs::usedBlockCopy,
     .layoutUnit = Xfs::DcXfs::layoutUnitOf,
     .rebuildsLayout = false,
     .smartImageStart = Xfs::DcXfs::smartImageStart},
};

} // namespace

std::span<const CopyDriverRow> copyDriverRows()
{
    return kRows;
}

const CopyDriverRow& copyDriverRow(CopyDriverKind kind)
{
    return *std::find_if(std::begin(kRows), std::end(kRows),
                         [kind](const CopyDriverRow& row) { return row.kind == kind; });
}

const CopyDriverRow* claimingRow(std::span<const CopyDriverRow> rows, ImagePartitionRecord& entry, std::size_t number,
                                 const std::function<DriverAnswer(const CopyDriverRow&)>& answerOf)
{
    const CopyDriverRow* taker = nullptr;
    DriverAnswer taken;
    std::vector<DriverAnswer> declined;
    for (const CopyDriverRow& row : rows) {
        const DriverAnswer answer = answerOf(row);
        if (!answer.takes) {
            declined.push_back(answer);
            continue;
        }
        if (taker != nullptr) {
            raiseUserError(static_cast<int>(ERROR_PARTITION_TAKEN_TWICE), static_cast<unsigned>(number), taker->name,
                           row.name);
        }
        taker = &row;
        taken = answer;
    }
    for (const DriverAnswer& answer : declined)
        answer.applyTo(entry);
    if (taker != nullptr)
        taken.applyTo(entry);
    return taker;
}

} // namespace Tovra
