#include "Disk/Drive/GenericDiskDriveDescriptor.h"

#include "Core/Trace.h"

#include <algorithm>

namespace Tovra::Disk {

namespace {
constexpr const char* kClassName = "GenericDiskDriveDescriptor";
}

GenericDiskDriveDescriptor::GenericDiskDriveDescriptor(const DiskDriveDescriptor& other)
    : totalSectors(other.getTotalSectors()), bytesPerSector(other.getBytesPerSector()), heads(other.getHeads()),
      sectorsPerTrack(other.getSectorsPerTrack()), mediaType(other.getMediaType()),
      userInterfaceId(other.getUserInterfaceId()), externalIdPresent(other.hasExternalId()),
      externalId(externalIdPresent ? other.getExternalId() : 0), removable(other.isRemovable()),
      modelNumber(other.hasModelNumber() ? other.getModelNumber() : std::string()),
      serialNumber(other.hasSerialNumber() ? other.getSerialNumber() : std::string())
{
    Core::TraceScope scope(kClassName, "ctor");
}

GenericDiskDriveDescriptor::GenericDiskDriveDescriptor(std::int64_t totalSectors, std::int64_t bytesPerSector,
                                                       std::int64_t heads, std::int64_t sectorsPerTrack,
                                                       std::int32_t mediaType, std::int32_t userInterfaceId,
                                                       bool externalIdPresent, std::int32_t externalId,
                                                       bool removable, std::string modelNumber,
                                                       std::string serialNumber)
    : totalSectors(totalSectors), bytesPerSector(bytesPerSector), heads(heads), sectorsPerTrack(sectorsPerTrack),
      mediaType(mediaType), userInterfaceId(userInterfaceId), externalIdPresent(externalIdPresent),
      externalId(externalId), removable(removable), modelNumber(std::move(modelNumber)),
      serialNumber(std::move(serialNumber))
{
    Core::TraceScope scope(kClassName, "ctor");
}

GenericDiskDriveDescriptor::GenericDiskDriveDescriptor(const GenericDiskDriveDescriptor& other) = default;

GenericDiskDriveDescriptor::~GenericDiskDriveDescriptor()
{
    Core::TraceScope scope(kClassName, "dtor");
}

std::int64_t GenericDiskDriveDescriptor::getCylinders() const
{
    // A description read from outside may carry no geometry.
    if (sectorsPerTrack <= 0 || heads <= 0) {
        return 0;
    }
    return totalSectors / (sectorsPerTrack * heads);
}

bool GenericDiskDriveDescriptor::hasId(std::int32_t kind) const
{
    auto hasKind = [kind](const auto& entry) { return entry.first == kind; };
    return std::any_of(asciiIds.begin(), asciiIds.end(), hasKind) ||
           std::any_of(numericIds.begin(), numericIds.end(), hasKind);
}

std::string GenericDiskDriveDescriptor::getAsciiId(std::int32_t kind) const
{
    for (const auto& [entryKind, value] : asciiIds) {
        if (entryKind == kind) {
            return value;
        }
    }
    return {};
}

std::int32_t GenericDiskDriveDescriptor::getNumericId(std::int32_t kind) const
{
    for (const auto& [entryKind, value] : numericIds) {
        if (entryKind == kind) {
            return value;
        }
    }
    return 0;
}

void GenericDiskDriveDescriptor::addAsciiId(std::int32_t kind, const std::string& value)
{
    asciiIds.emplace_back(kind, value);
}

void GenericDiskDriveDescriptor::addNumericId(std::int32_t kind, std::int32_t value)
{
    numericIds.emplace_back(kind, value);
}

} // namespace Tovra::Disk
