#include "Disk/VirtualDisk/DiskDriveVirtual.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/Errors/XDiskError.h"

#include <algorithm>
#include <vector>

namespace Tovra::Disk {

namespace {

constexpr const char* kClassName = "DiskDriveVirtual";

std::string modelOf(const VirtualDisk& disk)
{
    const std::string path = disk.getPath();
    return path.empty() ? disk.describe() : disk.describe() + " " + path;
}

void raiseResult(const XVirtualDiskErrorRef& error)
{
    if (error) {
        throw *error;
    }
}

} // namespace

DiskDriveVirtual::DiskDriveVirtual(std::unique_ptr<VirtualDisk> disk, std::int32_t userInterfaceId,
                                   std::optional<std::string> model, std::optional<std::string> serial)
    : DiskDrive(Corvane::CorvaneMgr::getStaticHandle()), disk_(std::move(disk)), userInterfaceId_(userInterfaceId)
{
    Core::TraceScope scope(kClassName, "constructor");
    model_ = model ? *model : modelOf(*disk_);
    serial_ = serial ? *serial : std::string(kDefaultSerial);
}

DiskDriveVirtual::~DiskDriveVirtual()
{
    Core::TraceScope scope(kClassName, "destructor");
    releaseCache();
    disk_->close();
}

std::int64_t DiskDriveVirtual::getTotalSectors() const
{
    return static_cast<std::int64_t>(disk_->getTotalSectors());
}

std::int64_t DiskDriveVirtual::getBytesPerSector() const
{
    return static_cast<std::int64_t>(disk_->getBytesPerSector());
}

std::int64_t DiskDriveVirtual::getCylinders() const
{
    return static_cast<std::int64_t>(disk_->getCylinders());
}

std::int64_t DiskDriveVirtual::getHeads() const
{
    return static_cast<std::int64_t>(disk_->getHeads());
}

std::int64_t DiskDriveVirtual::getSectorsPerTrack() const
{
    return static_cast<std::int64_t>(disk_->getSectorsPerTrack());
}

std::int32_t DiskDriveVirtual::getMediaType() const
{
    return kFixedDisk;
}

bool DiskDriveVirtual::hasModelNumber() const
{
    return true;
}

std::string DiskDriveVirtual::getModelNumber() const
{
    return model_;
}

bool DiskDriveVirtual::hasSerialNumber() const
{
    return true;
}

std::string DiskDriveVirtual::getSerialNumber() const
{
    return serial_;
}

std::int32_t DiskDriveVirtual::getUserInterfaceId() const
{
    return userInterfaceId_;
}

bool DiskDriveVirtual::hasMediumFlag() const
{
    return disk_->hasMediumFlag();
}

std::int64_t DiskDriveVirtual::getNativeTotalSectors() const
{
    return static_cast<std::int64_t>(disk_->getNativeTotalSectors());
}

bool DiskDriveVirtual::canSetTotalSectors() const
{
    return disk_->canSetTotalSectors();
}

bool DiskDriveVirtual::setTotalSectors(std::int64_t totalSectors, bool, bool)
{
    return totalSectors >= 0 && disk_->setTotalSectors(static_cast<std::uint64_t>(totalSectors));
}

std::uint64_t DiskDriveVirtual::getPreferredBlockCount() const
{
    return disk_->getPreferredBlockCount();
}

std::uint64_t DiskDriveVirtual::getMaximumBlockCount() const
{
    return disk_->getMaximumBlockCount();
}

std::uint64_t DiskDriveVirtual::chunk() const
{
    const std::uint64_t maximum = disk_->getMaximumBlockCount();
    return maximum == 0 ? ~0ull : maximum;
}

bool DiskDriveVirtual::readDevice(std::uint64_t start, std::uint64_t count, void* buffer, bool)
{
    Core::TraceScope scope(kClassName, "readDevice");
    checkRange(start, count);
    auto* out = static_cast<std::uint8_t*>(buffer);
    const std::uint64_t bytesPerSector = getBytesPerBlock();
    for (std::uint64_t done = 0; done < count;) {
        const std::uint64_t piece = std::min(chunk(), count - done);
        raiseResult(disk_->readDevice(start + done, piece, out + done * bytesPerSector));
        done += piece;
    }
    return true;
}

bool DiskDriveVirtual::writeDevice(std::uint64_t start, std::uint64_t count, const void* data, bool, bool, bool)
{
    Core::TraceScope scope(kClassName, "writeDevice");
    checkRange(start, count);
    const auto* in = static_cast<const std::uint8_t*>(data);
    const std::uint64_t bytesPerSector = getBytesPerBlock();
    for (std::uint64_t done = 0; done < count;) {
        const std::uint64_t piece = std::min(chunk(), count - done);
        raiseResult(disk_->writeDevice(start + done, piece, in + done * bytesPerSector));
        done += piece;
    }
    return true;
}

bool DiskDriveVirtual::verifyDevice(std::uint64_t start, std::uint64_t count, bool uncached)
{
    Core::TraceScope scope(kClassName, "verifyDevice");
    checkRange(start, count);
    const std::uint64_t piece = std::min<std::uint64_t>(std::min<std::uint64_t>(chunk(), 128), std::max<std::uint64_t>(count, 1));
    std::vector<std::uint8_t> scratch(static_cast<std::size_t>(piece * getBytesPerBlock()));
    for (std::uint64_t done = 0; done < count;) {
        const std::uint64_t blocks = std::min(piece, count - done);
        readDevice(start + done, blocks, scratch.data(), uncached);
        done += blocks;
    }
    return true;
}

} // namespace Tovra::Disk
