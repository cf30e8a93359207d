#include "tovra/src/core/drivers/DriverTable/CopyDriverTable.h"

#include "Utilities/Settings/SettingKeys.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/drivers/CopyDriver/DcExt.h"
#include "tovra/src/core/drivers/Fat/Driver/DcFat.h"
#include "tovra/src/core/drivers/Ntfs/Driver/DcNtfs.h"
#include "tovra/src/core/drivers/Xfs/DcXfs.h"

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

const CopyDriverRow kRows[] = {
    {CopyDriverKind::Ntfs, probeDriver<Ntfs::DcNtfs>, makeDriver<Ntfs::DcNtfs>, checkNtfs, ntfsLabel, std::nullopt},
    {CopyDriverKind::Fat, probeDriver<DcFat>, makeDriver<DcFat>, checkFat, fatLabel, kHeaderFatPartition},
    {CopyDriverKind::Ext, probeDriver<DcExt>, makeDriver<DcExt>, checkExt, noLabel, std::nullopt},
    {CopyDriverKind::Xfs, probeDriver<Xfs::DcXfs>, makeDriver<Xfs::DcXfs>, checkXfs, noLabel, std::nullopt},
};

const CopyDriverKind kPartitionCheckOrder[] = {CopyDriverKind::Fat, CopyDriverKind::Ntfs, CopyDriverKind::Ext,
                                               CopyDriverKind::Xfs};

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

std::span<const CopyDriverKind> partitionCheckOrder()
{
    return kPartitionCheckOrder;
}

} // namespace Tovra
