#include "tovra/src/core/DiskTable/DriveGeometryRecord.h"

#include "Core/Trace.h"
#include "Disk/Drive/DiskDrive.h"
#include "Hal/Version/Version.h"

#include <algorithm>
#include <cstring>

namespace Tovra {

namespace {

std::uint64_t readLe(const std::uint8_t* p, std::size_t width)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return value;
}

void writeLe(std::uint8_t* p, std::uint64_t value, std::size_t width)
{
    for (std::size_t i = 0; i < width; ++i)
        p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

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
    return static_cast<std::uint32_t>(readLe(&bytes[kCurrentEntry], 4));
}

std::uint64_t DriveGeometryRecord::entryField(std::size_t field) const noexcept
{
    const std::uint32_t entry = std::min<std::uint32_t>(currentEntry(), 1);
    return readLe(&bytes[kEntries + kEntrySize * entry + field], 8);
}

std::uint64_t DriveGeometryRecord::entry1Field(std::size_t field) const noexcept
{
    return readLe(&bytes[kEntries + kEntrySize + field], 8);
}

std::uint64_t DriveGeometryRecord::rawTotalSectors() const noexcept
{
    return readLe(&bytes[kRawTotalSectors], 8);
}

std::int64_t DriveGeometryRecord::biosSectors() const noexcept
{
    return static_cast<std::int64_t>(readLe(&bytes[kBiosSectors], 8));
}

std::uint32_t DriveGeometryRecord::diskType() const noexcept
{
    return static_cast<std::uint32_t>(readLe(&bytes[kDiskType], 4));
}

void DriveGeometryRecord::setDiskType(std::uint32_t type) noexcept
{
    writeLe(&bytes[kDiskType], type, 4);
}

std::string DriveGeometryRecord::serialNumber() const
{
    return text(&bytes[kSerial], kSerialSize);
}

std::string DriveGeometryRecord::modelNumber() const
{
    return text(&bytes[kModel], kModelSize);
}

DriveGeometryRecord DriveGeometryRecord::compute(Disk::DiskDrive& drive)
{
    Core::TraceScope scope("DriveGeometryRecord", "compute");
    DriveGeometryRecord record;
    const std::int64_t bytesPerSector = drive.getBytesPerSector();
    if (bytesPerSector != 512 && bytesPerSector != 4096)
        return record;
    std::uint8_t* b = record.bytes.data();
    writeLe(b + kCurrentEntry, 1, 4);
    std::uint8_t* entry1 = b + kEntries + kEntrySize;
    const auto total = static_cast<std::uint64_t>(drive.getTotalSectors());
    writeLe(entry1 + kTotalSectors, total, 8);
    writeLe(entry1 + kSectorsPerTrack, static_cast<std::uint64_t>(drive.getSectorsPerTrack()), 8);
    writeLe(entry1 + kHeads, static_cast<std::uint64_t>(drive.getHeads()), 8);
    writeLe(entry1 + kCylinders, static_cast<std::uint64_t>(drive.getCylinders()), 8);
    b[kEntries + 41] = 1;
    entry1[32] = 32;
    b[kValid] = 1;
    writeLe(b + kRawTotalSectors, static_cast<std::uint64_t>(drive.getNativeTotalSectors()), 8);
    if (drive.hasModelNumber())
        copyText(b + kModel, drive.getModelNumber(), kModelSize);
    if (drive.hasSerialNumber())
        copyText(b + kSerial, drive.getSerialNumber(), kSerialSize);
    // The BIOS services that would tell a non-NT system's visible size do
    // not exist here: the visible size is the total.
    writeLe(b + kBiosSectors, total, 8);
    return record;
}

} // namespace Tovra
