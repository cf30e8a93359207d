#include "Disk/MemoryDisk/DiskDriveMemory.h"

#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Disk/Drive/DiskAsyncIoNormal.h"

#include <cstring>

namespace Tovra::Disk {

namespace {

constexpr const char* kClassName = "DiskDriveMemory";
constexpr std::int32_t kOpenModeSizeLocked = 2;

// The fewest sectors per track up to 32, then the fewest heads up to 64,
// that bring the cylinders to 1024; above that 63 sectors and 255 heads.
void computeGeometry(std::int64_t total, std::int64_t& cylinders, std::int64_t& heads, std::int64_t& sectors)
{
    std::int64_t s = 1;
    std::int64_t h = 1;
    while (h < 255 && total / (s * h) > 1024) {
        if (s < 32) {
            ++s;
        } else if (h < 64) {
            ++h;
        } else {
            s = 63;
            h = 255;
            break;
        }
        if (s >= 63) {
            break;
        }
    }
    cylinders = total / (s * h);
    heads = h;
    sectors = s;
}

} // namespace

DiskDriveMemory::DiskDriveMemory(Corvane::CorvaneMgr&, std::int32_t number, std::int64_t total,
                                 std::int32_t openMode, std::int64_t maximum)
    : totalSectors(total), maximumSectors(maximum), driveNumber(number), asyncIoPool(DiskAsyncIoNormal::pool()),
      sizeLocked(openMode == kOpenModeSizeLocked)
{
    Core::TraceScope scope(kClassName, "constructor");
    virtualDiskType = kMemory;
    computeGeometry(totalSectors, cylinders, heads, sectorsPerTrack);
}

DiskDriveMemory::~DiskDriveMemory()
{
    Core::TraceScope scope(kClassName, "destructor");
    sectors.clear();
}

XVirtualDiskErrorRef DiskDriveMemory::open(const std::string&, std::int32_t, const std::string*)
{
    return {};
}

XVirtualDiskErrorRef DiskDriveMemory::close()
{
    return {};
}

std::int32_t DiskDriveMemory::getVirtualDiskType() const
{
    return kMemory;
}

XVirtualDiskErrorRef DiskDriveMemory::checkRange(std::uint64_t firstSector, std::uint64_t count) const
{
    const auto size = static_cast<std::uint64_t>(totalSectors > 0 ? totalSectors : 0);
    if (firstSector > size || count > size - firstSector) {
        return std::make_shared<XVirtualDiskError>(
            TOVRA_HERE, std::make_shared<Core::ErrorString>(
                            "Sectors " + std::to_string(firstSector) + " to " + std::to_string(firstSector + count) +
                            " lie past the end of the memory disk (" + std::to_string(size) + " sectors)"));
    }
    return {};
}

XVirtualDiskErrorRef DiskDriveMemory::readDevice(std::uint64_t firstSector, std::uint64_t count, void* buffer)
{
    Core::TraceScope scope(kClassName, "readDevice");
    if (XVirtualDiskErrorRef error = checkRange(firstSector, count)) {
        return error;
    }
    auto* out = static_cast<std::uint8_t*>(buffer);
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto found = sectors.find(firstSector + i);
        if (found != sectors.end()) {
            std::memcpy(out + i * kBytesPerSector, found->second.data(), kBytesPerSector);
        } else {
            std::memset(out + i * kBytesPerSector, 0, kBytesPerSector);
        }
    }
    return {};
}

XVirtualDiskErrorRef DiskDriveMemory::writeDevice(std::uint64_t firstSector, std::uint64_t count, const void* buffer)
{
    Core::TraceScope scope(kClassName, "writeDevice");
    if (XVirtualDiskErrorRef error = checkRange(firstSector, count)) {
        return error;
    }
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    for (std::uint64_t i = 0; i < count; ++i) {
        std::memcpy(sectors[firstSector + i].data(), in + i * kBytesPerSector, kBytesPerSector);
    }
    return {};
}

std::uint64_t DiskDriveMemory::getTotalSectors() const
{
    return static_cast<std::uint64_t>(totalSectors);
}

std::uint64_t DiskDriveMemory::getPreferredBlockCount() const
{
    return static_cast<std::uint64_t>(preferredBlockCount);
}

std::uint64_t DiskDriveMemory::getBytesPerSector() const
{
    return static_cast<std::uint64_t>(bytesPerSector);
}

std::uint64_t DiskDriveMemory::getCylinders() const
{
    return static_cast<std::uint64_t>(cylinders);
}

std::uint64_t DiskDriveMemory::getHeads() const
{
    return static_cast<std::uint64_t>(heads);
}

std::uint64_t DiskDriveMemory::getSectorsPerTrack() const
{
    return static_cast<std::uint64_t>(sectorsPerTrack);
}

std::uint64_t DiskDriveMemory::getNativeTotalSectors() const
{
    return static_cast<std::uint64_t>(maximumSectors);
}

bool DiskDriveMemory::canSetTotalSectors() const
{
    return true;
}

bool DiskDriveMemory::setTotalSectors(std::uint64_t total)
{
    if (sizeLocked || total > static_cast<std::uint64_t>(maximumSectors)) {
        return false;
    }
    totalSectors = static_cast<std::int64_t>(total);
    return true;
}

std::uint64_t DiskDriveMemory::getMaximumBlockCount() const
{
    return 0;
}

std::string DiskDriveMemory::getPath() const
{
    return path;
}

std::string DiskDriveMemory::describe() const
{
    return "[MEM]";
}

bool DiskDriveMemory::hasExternalId() const
{
    return driveNumber != 0;
}

std::int32_t DiskDriveMemory::getExternalId() const
{
    return driveNumber;
}

std::int32_t DiskDriveMemory::getUserInterfaceId() const
{
    return driveNumber;
}

} // namespace Tovra::Disk
