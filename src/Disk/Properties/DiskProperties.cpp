#include "Disk/Properties/DiskProperties.h"

#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Disk/Errors/XDiskError.h"
#include "Disk/Properties/DiskPropertyIds.h"
#include "Utilities/Properties/PropertyIdRegistry.h"
#include "Utilities/Properties/PropertySet.h"

#include <algorithm>

namespace Tovra::Disk {

using Utilities::Property;
using Utilities::PropertyCount;
using Utilities::PropertySet;

namespace {

constexpr const char* kClassName = "DiskProperties";

#define TOVRA_REGISTER(name) Utilities::registerPropertyIdName(#name, name)

// Registered by name during static initialisation.
[[maybe_unused]] const std::uint32_t kRegisteredIds[] = {
    TOVRA_REGISTER(PID_TOTAL_SECTORS),     TOVRA_REGISTER(PID_BYTES_PER_SECTOR), TOVRA_REGISTER(PID_CYLINDERS),
    TOVRA_REGISTER(PID_HEADS),             TOVRA_REGISTER(PID_SECTORS_PER_TRACK), TOVRA_REGISTER(PID_MODEL_NUMBER),
    TOVRA_REGISTER(PID_SERIAL_NUMBER),     TOVRA_REGISTER(PID_EXTERNAL_ID),      TOVRA_REGISTER(PID_USER_INTERFACE_ID),
    TOVRA_REGISTER(PID_REMOVABLE),         TOVRA_REGISTER(PID_MEDIA_TYPE),       TOVRA_REGISTER(PID_ASCII_ID_TYPES),
    TOVRA_REGISTER(PID_ASCII_IDS),         TOVRA_REGISTER(PID_NUMERIC_ID_TYPES), TOVRA_REGISTER(PID_NUMERIC_IDS),
};

#undef TOVRA_REGISTER

// The property of a value every description holds.
const Property& required(const PropertySet& set, std::uint32_t id)
{
    if (!set.contains(id) || set[id].getCount() == 0) {
        const char* name = Utilities::lookupPropertyIdName(id);
        throw XDiskError(TOVRA_HERE, std::make_shared<Core::ErrorString>(
                                         std::string("The stored disk description has no ") +
                                         (name != nullptr ? name : "required property")));
    }
    return set[id];
}

// Values of an optional property: 0 when it is absent.
std::size_t valueCount(const PropertySet& set, std::uint32_t id)
{
    return set.contains(id) ? set[id].getCount() : 0;
}

} // namespace

DiskProperties::DiskProperties()
{
    Core::TraceScope scope(kClassName, "null constructor");
}

DiskProperties::DiskProperties(const DiskDriveDescriptor& drive)
    : DiskDriveDescriptor(drive), totalSectors(drive.getTotalSectors()), bytesPerSector(drive.getBytesPerSector()),
      cylinders(drive.getCylinders()), heads(drive.getHeads()), sectorsPerTrack(drive.getSectorsPerTrack())
{
    Core::TraceScope scope(kClassName, "constructor");
    modelNumberPresent = drive.hasModelNumber();
    if (modelNumberPresent) {
        modelNumber = drive.getModelNumber();
    }
    serialNumberPresent = drive.hasSerialNumber();
    if (serialNumberPresent) {
        serialNumber = drive.getSerialNumber();
    }
    externalIdPresent = drive.hasExternalId();
    externalId = externalIdPresent ? drive.getExternalId() : -1;
    userInterfaceId = drive.getUserInterfaceId();
    removable = drive.isRemovable();
    mediaType = drive.getMediaType();
    for (std::int32_t kind : kAsciiIdKinds) {
        if (drive.hasId(kind)) {
            asciiIds.emplace_back(kind, drive.getAsciiId(kind));
        }
    }
    for (std::int32_t kind : kNumericIdKinds) {
        if (drive.hasId(kind)) {
            numericIds.emplace_back(kind, drive.getNumericId(kind));
        }
    }
}

DiskProperties::~DiskProperties()
{
    Core::TraceScope scope(kClassName, "destructor");
}

void DiskProperties::write(PropertySet& set) const
{
    Core::TraceScope scope(kClassName, "write");
    set.clear();
    set.insert(Property(PID_TOTAL_SECTORS, static_cast<std::uint64_t>(totalSectors)));
    set.insert(Property(PID_BYTES_PER_SECTOR, static_cast<std::uint64_t>(bytesPerSector)));
    set.insert(Property(PID_CYLINDERS, static_cast<std::uint64_t>(cylinders)));
    set.insert(Property(PID_HEADS, static_cast<std::uint64_t>(heads)));
    set.insert(Property(PID_SECTORS_PER_TRACK, static_cast<std::uint64_t>(sectorsPerTrack)));
    if (modelNumberPresent) {
        set.insert(Property(PID_MODEL_NUMBER, modelNumber));
    }
    if (serialNumberPresent) {
        set.insert(Property(PID_SERIAL_NUMBER, serialNumber));
    }
    if (externalIdPresent) {
        set.insert(Property(PID_EXTERNAL_ID, static_cast<std::uint32_t>(externalId)));
    }
    set.insert(Property(PID_USER_INTERFACE_ID, static_cast<std::uint32_t>(userInterfaceId)));
    set.insert(Property(PID_REMOVABLE, static_cast<std::uint32_t>(removable ? 1 : 0)));
    const bool knownMedia = mediaType == kFloppy || mediaType == kCdDvd;
    set.insert(Property(PID_MEDIA_TYPE, static_cast<std::uint32_t>(knownMedia ? mediaType : kFixedDisk)));
    if (!asciiIds.empty()) {
        const auto n = static_cast<std::uint32_t>(asciiIds.size());
        Property kinds(PID_ASCII_ID_TYPES, PropertyCount<std::uint32_t>{n});
        Property texts(PID_ASCII_IDS, PropertyCount<std::string>{n});
        for (std::uint32_t i = 0; i < n; ++i) {
            kinds.setUInt32(static_cast<std::uint32_t>(asciiIds[i].first), i);
            texts.setString(asciiIds[i].second, i);
        }
        set.insert(kinds);
        set.insert(texts);
    }
    if (!numericIds.empty()) {
        const auto n = static_cast<std::uint32_t>(numericIds.size());
        Property kinds(PID_NUMERIC_ID_TYPES, PropertyCount<std::uint32_t>{n});
        Property values(PID_NUMERIC_IDS, PropertyCount<std::uint32_t>{n});
        for (std::uint32_t i = 0; i < n; ++i) {
            kinds.setUInt32(static_cast<std::uint32_t>(numericIds[i].first), i);
            values.setUInt32(static_cast<std::uint32_t>(numericIds[i].second), i);
        }
        set.insert(kinds);
        set.insert(values);
    }
}

void DiskProperties::read(const PropertySet& set)
{
    Core::TraceScope scope(kClassName, "read");
    totalSectors = static_cast<std::int64_t>(required(set, PID_TOTAL_SECTORS).getUInt64());
    bytesPerSector = static_cast<std::int64_t>(required(set, PID_BYTES_PER_SECTOR).getUInt64());
    cylinders = static_cast<std::int64_t>(required(set, PID_CYLINDERS).getUInt64());
    heads = static_cast<std::int64_t>(required(set, PID_HEADS).getUInt64());
    sectorsPerTrack = static_cast<std::int64_t>(required(set, PID_SECTORS_PER_TRACK).getUInt64());
    modelNumberPresent = set.contains(PID_MODEL_NUMBER);
    if (modelNumberPresent) {
        modelNumber = valueCount(set, PID_MODEL_NUMBER) > 0 ? set[PID_MODEL_NUMBER].getString() : std::string();
    }
    serialNumberPresent = set.contains(PID_SERIAL_NUMBER);
    if (serialNumberPresent) {
        serialNumber = valueCount(set, PID_SERIAL_NUMBER) > 0 ? set[PID_SERIAL_NUMBER].getString() : std::string();
    }
    externalIdPresent = set.contains(PID_EXTERNAL_ID);
    if (externalIdPresent) {
        externalId = static_cast<std::int32_t>(required(set, PID_EXTERNAL_ID).getUInt32());
    }
    userInterfaceId = static_cast<std::int32_t>(required(set, PID_USER_INTERFACE_ID).getUInt32());
    removable = required(set, PID_REMOVABLE).getUInt32() != 0;
    const std::uint32_t media = required(set, PID_MEDIA_TYPE).getUInt32();
    if (media <= static_cast<std::uint32_t>(kCdDvd)) {
        mediaType = static_cast<std::int32_t>(media);
    }
    // Only the pairs whose kind and value are both stored.
    if (set.contains(PID_ASCII_IDS)) {
        const std::size_t n = std::min(valueCount(set, PID_ASCII_ID_TYPES), valueCount(set, PID_ASCII_IDS));
        for (std::size_t i = 0; i < n; ++i) {
            asciiIds.emplace_back(static_cast<std::int32_t>(set[PID_ASCII_ID_TYPES].getUInt32(i)),
                                  set[PID_ASCII_IDS].getString(i));
        }
    }
    if (set.contains(PID_NUMERIC_IDS)) {
        const std::size_t n = std::min(valueCount(set, PID_NUMERIC_ID_TYPES), valueCount(set, PID_NUMERIC_IDS));
        for (std::size_t i = 0; i < n; ++i) {
            numericIds.emplace_back(static_cast<std::int32_t>(set[PID_NUMERIC_ID_TYPES].getUInt32(i)),
                                    static_cast<std::int32_t>(set[PID_NUMERIC_IDS].getUInt32(i)));
        }
    }
}

bool DiskProperties::hasId(std::int32_t kind) const
{
    return std::any_of(asciiIds.begin(), asciiIds.end(), [kind](const auto& id) { return id.first == kind; }) ||
           std::any_of(numericIds.begin(), numericIds.end(), [kind](const auto& id) { return id.first == kind; });
}

std::string DiskProperties::getAsciiId(std::int32_t kind) const
{
    for (const auto& id : asciiIds) {
        if (id.first == kind) {
            return id.second;
        }
    }
    return {};
}

std::int32_t DiskProperties::getNumericId(std::int32_t kind) const
{
    for (const auto& id : numericIds) {
        if (id.first == kind) {
            return id.second;
        }
    }
    return 0;
}

} // namespace Tovra::Disk
