#include "TvRegUpd/DiskLocation.h"

#include "Disk/PartitionNode/DiskFormatProperties.h"
#include "Disk/VolumeProperties/VolumePropertiesGpt.h"

namespace Tovra::TvRegUpd {

DiskLocation DiskLocation::fromProperties(const Utilities::PropertySet& diskProps, std::uint64_t byteOffset,
                                          const Utilities::PropertySet* partitionProps)
{
    DiskLocation location;
    const Disk::DiskFormatPropertiesGpt gpt(diskProps);
    if (gpt.isGptUuidAvailable()) {
        location.style = kGpt;
        location.diskGuid = gpt.getGptUuid();
        if (partitionProps != nullptr) {
            const Disk::VolumePropertiesGpt partition(*partitionProps);
            if (partition.isIdAvailable())
                location.partitionGuid = partition.getId();
        }
        return location;
    }
    const Disk::DiskFormatPropertiesBios bios(diskProps);
    location.style = kMbr;
    location.diskSignature = bios.isNtIdAvailable() ? bios.getWindowsNtId() : 0;
    location.byteOffset = byteOffset;
    return location;
}

bool DiskLocation::isZero() const noexcept
{
    const Utilities::UUID none{};
    return style == kGpt && Utilities::uuidEqual(diskGuid, none) && Utilities::uuidEqual(partitionGuid, none);
}

bool DiskLocation::operator==(const DiskLocation& other) const noexcept
{
    if (style != other.style)
        return false;
    if (style == kMbr)
        return diskSignature == other.diskSignature && byteOffset == other.byteOffset;
    if (style == kGpt)
        return Utilities::uuidEqual(diskGuid, other.diskGuid) &&
               Utilities::uuidEqual(partitionGuid, other.partitionGuid);
    return false;
}

} // namespace Tovra::TvRegUpd
