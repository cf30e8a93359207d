#include "tovra/src/core/destination/DestinationLayout/PartitionDrivers.h"

#include "tovra/src/core/destination/DestinationLayout/Alignment.h"
#include "tovra/src/core/drivers/DriverTable/DriverRecognisers.h"
#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/layout/PartitionTypes/PartitionTypes.h"
#include "tovra/src/core/layout/VolumeSettings/VolumeSettings.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"

#include "Core/Trace.h"
#include "Filesystem/Format/FilesystemInfo.h"

#include <cctype>
#include <string>

namespace Tovra {

namespace {

// The name in the system's single-byte code page; other characters become '?'.
std::string ansiName(const std::u16string& name)
{
    std::string text;
    for (char16_t c : name)
        text.push_back(c < 0x100 ? static_cast<char>(c) : '?');
    return text;
}

} // namespace

bool canResizePartition(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& record, std::size_t index,
                        bool fullCheck)
{
    Core::TraceScope scope("canResizePartition");
    (void)fullCheck;
    if (index >= record.partitions.size())
        return false;
    ImagePartitionRecord& entry = record.partitions[index];
    if (entry.gflags & CF_SECTOR_COPY)
        return false;
    if (entry.systemId == 0x82)
        return false;
    return driverResizes(source, destination, record, entry);
}

bool keepsSourceSize(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& record, std::size_t index,
                     bool fullCheck)
{
    return layoutFlags().keepSourceSizes || imageAllPartitions() ||
           !canResizePartition(source, destination, record, index, fullCheck);
}

bool IsVariableSizePartition(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& record, std::size_t index,
                             bool fullCheck)
{
    Core::TraceScope scope("IsVariableSizePartition");
    return getVolumeSizeCode(static_cast<int>(index)) == kSizeVariable &&
           canResizePartition(source, destination, record, index, fullCheck);
}

void GetPartName(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& record, int side,
                 ImagePartitionRecord& entry, char* buffer, std::size_t size, bool fullCheck)
{
    Core::TraceScope scope("GetPartName");
    (void)fullCheck;
    const Utilities::PropertySet& properties = entry.extraProperties;
    if (properties.contains(Filesystem::PID_VOLUME_NAME)) {
        const std::u16string name = properties[Filesystem::PID_VOLUME_NAME].getUcs2String();
        if (!name.empty()) {
            copyPartitionText(ansiName(name), buffer, size);
            return;
        }
    }
    const auto fatLabel = [&] {
        std::string label = driverVolumeLabel(CopyDriverKind::Fat, source, destination, record, entry, side);
        if (!label.empty() && !std::isprint(static_cast<unsigned char>(label[0])))
            label.clear();
        return label;
    };
    std::string name;
    if (!imageAllPartitions() && !(entry.gflags & CF_SECTOR_COPY)) {
        if (driverAccepts(CopyDriverKind::Ntfs, source, destination, record, entry, side))
            name = driverVolumeLabel(CopyDriverKind::Ntfs, source, destination, record, entry, side);
        else if (driverAccepts(CopyDriverKind::Fat, source, destination, record, entry, side))
            name = fatLabel();
    }
    // A FAT-typed partition a restore may write over, whose boot sector the
    // FAT driver cannot read (copied by sectors): the driver warns of it.
    if (name.empty() && !imageAllPartitions() && side == 1 && isImageRestoreOption(source.getTransferOption()) &&
        IsFat(entry.systemId))
        name = fatLabel();
    copyPartitionText(name, buffer, size);
}

} // namespace Tovra
