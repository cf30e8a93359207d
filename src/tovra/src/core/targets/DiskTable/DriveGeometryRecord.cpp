#include "tovra/src/core/targets/DiskTable/DriveGeometryRecord.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "Disk/Drive/DiskDrive.h"
#include "Hal/Version/Version.h"

#include <algorithm>
#include <cstring>

namespace Tovra {

namespace {

std::string text(const std::uint8_t* p, std::size_t size)
{
    std::size_t length = 0;
    while (length < size && p[length] != 0)
        ++length;
    return std::string(reinterpret_cast<const char*>(p), length);
}

void copyText(std::uint8_t* p, const std::string& value, std::size_t size)
{
    std::memcpy(p, value.data(), std::min(value.size(), size));
}

} // namespace

std::uint32_t DriveGeometryRecord::currentEntry() const noexcept
{
    return Core::loadLittleEndian32(&bytes[kCurrentEntry]);
}

std::uint64_t DriveGeometryRecord::entryField(std::size_t field) const noexcept
{
    const std::uint32_t entry = std::min<std::uint32_t>(currentEntry(), 1);
    return Core::loadLittleEndian64(&bytes[kEntries + kEntrySize * entry + field]);
}

std::uint64_t DriveGeometryRecord::entry1Field(std::size_t field) const noexcept
{
    return Core::loadLittleEndian64(&bytes[kEntries + kEntrySize + field]);
}

std::uint64_t DriveGeometryRecord::rawTotalSectors() const noexcept
{
    return Core::loadLittleEndian64(&bytes[kRawTotalSectors]);
}

std::int64_t DriveGeometryRecord::biosSectors() const noexcept
{
    return static_cast<std::int64_t>(Core::loadLittleEndian64(&bytes[kBiosSectors]));
}

std::uint32_t DriveGeometryRecord::diskType() const noexcept
{
    return Core::loadLittleEndian32(&bytes[kDiskType]);
}

void DriveGeometryRecord::setDiskType(std::uint32_t type) noexcept
{
    Core::storeLittleEndian32(&bytes[kDiskType], static_cast<std::uint32_t>(type));
}

std::uint32_t DriveGeometryRecord::bytesPerSector() const noexcept
{
    return Core::loadLittleEndian32(&bytes[kBytesPerSector]) == 4096 ? 4096 : 512;
}

std::string DriveGeometryRecord::serialNumber() const
{
    return text(&bytes[kSerial], kSerialSize);
}

std::string DriveGeometryRecord::modelNumber() const
{
    return text(&bytes[kModel], kModelSize);
}

bool DriveGeometryRecord::readOnly() const noexcept
{
    return Core::loadLittleEndian32(&bytes[kReadOnly]) == 1;
}

DriveGeometryRecord DriveGeometryRecord::compute(Disk::DiskDrive& drive)
{
    Core::TraceScope scope("DriveGeometryRecord", "compute");
    DriveGeometryRecord record;
    const std::int64_t bytesPerSector = drive.getBytesPerSector();
    if (bytesPerSector != 512 && bytesPerSector != 4096)
        return record;
    std::uint8_t* b = record.bytes.data();
    Core::storeLittleEndian32(b + kCurrentEntry, 1);
    std::uint8_t* entry1 = b + kEntries + kEntrySize;
    const auto total = static_cast<std::uint64_t>(drive.getTotalSectors());
    Core::storeLittleEndian64(entry1 + kTotalSectors, total);
    Core::storeLittleEndian64(entry1 + kSectorsPerTrack, static_cast<std::uint64_t>(drive.getSectorsPerTrack()));
    Core::storeLittleEndian64(entry1 + kHeads, static_cast<std::uint64_t>(drive.getHeads()));
    Core::storeLittleEndian64(entry1 + kCylinders, static_cast<std::uint64_t>(drive.getCylinders()));
    b[kEntries + 41] = 1;
    entry1[32] = 32;
    b[kValid] = 1;
    Core::storeLittleEndian32(b + kBytesPerSector, static_cast<std::uint32_t>(bytesPerSector));
    Core::storeLittleEndian32(b + kReadOnly, drive.hasMediumFlag() ? 1 : 0);
    Core::storeLittleEndian64(b + kRawTotalSectors, static_cast<std::uint64_t>(drive.getNativeTotalSectors()));
    if (drive.hasModelNumber())
        copyText(b + kModel, drive.getModelNumber(), kModelSize);
    if (drive.hasSerialNumber())
        copyText(b + kSerial, drive.getSerialNumber(), kSerialSize);
    // The BIOS services that would tell a non-NT system's visible size do
    // not exist here: the visible size is the total.
    Core::storeLittleEndian64(b + kBiosSectors, total);
    return record;
}

} // namespace Tovra
