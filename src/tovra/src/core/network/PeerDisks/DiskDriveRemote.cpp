#include "tovra/src/core/network/PeerDisks/DiskDriveRemote.h"

#include "Core/Exception.h"
#include "Disk/Errors/XDiskError.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/network/PeerDisks/RemoteMasterDeviceCommand.h"

namespace Tovra {

namespace {

[[noreturn]] void failTransfer()
{
    // No payload: the disk error callback and TovraDisk take it as a
    // failed transfer of the range.
    throw Disk::XDiskError(TOVRA_HERE, nullptr);
}

} // namespace

DiskDriveRemote::DiskDriveRemote(Corvane::CorvaneMgr& manager, int localNumber, int homeNumber,
                                 std::weak_ptr<remoteMasterDeviceCommand> master)
    : DiskDrive(manager), localNumber_(localNumber), homeNumber_(homeNumber), master_(std::move(master))
{
}

DiskDriveRemote::~DiskDriveRemote()
{
    releaseCache();
}

std::shared_ptr<remoteMasterDeviceCommand> DiskDriveRemote::master() const
{
    return master_.lock();
}

bool DiskDriveRemote::loadGeometry(DriveGeometryRecord& record)
{
    std::shared_ptr<remoteMasterDeviceCommand> link = master();
    if (!link || !link->GetGeometryAndDiskType(static_cast<std::uint8_t>(homeNumber_), record))
        return false;
    record_ = record;
    return true;
}

std::int64_t DiskDriveRemote::entryField(std::size_t offset) const
{
    return record_ ? static_cast<std::int64_t>(record_->entryField(offset)) : 0;
}

std::int64_t DiskDriveRemote::getTotalSectors() const
{
    return entryField(DriveGeometryRecord::kTotalSectors);
}

std::int64_t DiskDriveRemote::getBytesPerSector() const
{
    return record_ ? record_->bytesPerSector() : 512;
}

std::int64_t DiskDriveRemote::getCylinders() const
{
    return entryField(DriveGeometryRecord::kCylinders);
}

std::int64_t DiskDriveRemote::getHeads() const
{
    return entryField(DriveGeometryRecord::kHeads);
}

std::int64_t DiskDriveRemote::getSectorsPerTrack() const
{
    return entryField(DriveGeometryRecord::kSectorsPerTrack);
}

bool DiskDriveRemote::hasModelNumber() const
{
    return record_ && !record_->modelNumber().empty();
}

std::string DiskDriveRemote::getModelNumber() const
{
    return record_ ? record_->modelNumber() : std::string();
}

bool DiskDriveRemote::lock(std::int32_t mode, bool force)
{
    std::shared_ptr<remoteMasterDeviceCommand> link = master();
    const std::uint8_t request[3] = {static_cast<std::uint8_t>(homeNumber_), static_cast<std::uint8_t>(mode),
                                     static_cast<std::uint8_t>(force ? 1 : 0)};
    return link && link->LockDisk(request, 3);
}

bool DiskDriveRemote::unlock(std::int32_t mode)
{
    std::shared_ptr<remoteMasterDeviceCommand> link = master();
    const std::uint8_t request[3] = {static_cast<std::uint8_t>(homeNumber_), static_cast<std::uint8_t>(mode), 0};
    return link && link->UnlockDisk(request, 3);
}

void DiskDriveRemote::flushCache(std::uint64_t start, std::int64_t count)
{
    DiskDrive::flushCache(start, count);
    if (std::shared_ptr<remoteMasterDeviceCommand> link = master())
        link->SyncWrites();
}

bool DiskDriveRemote::readDevice(std::uint64_t start, std::uint64_t count, void* buffer, bool)
{
    std::shared_ptr<remoteMasterDeviceCommand> link = master();
    if (!link || count > 0xFFFFFFFFu ||
        link->ReadDiskSectorsNoCache(static_cast<std::uint16_t>(homeNumber_), start, buffer,
                                     static_cast<std::uint32_t>(count), static_cast<std::uint32_t>(getBytesPerSector()),
                                     0) != 0)
        failTransfer();
    return true;
}

bool DiskDriveRemote::writeDevice(std::uint64_t start, std::uint64_t count, const void* data, bool, bool, bool)
{
    std::shared_ptr<remoteMasterDeviceCommand> link = master();
    if (!link || count > 0xFFFFFFFFu ||
        link->WriteDiskSectorsNoCache(static_cast<std::uint16_t>(homeNumber_), start, data,
                                      static_cast<std::uint32_t>(count),
                                      static_cast<std::uint32_t>(getBytesPerSector()), 0))
        failTransfer();
    return true;
}

bool DiskDriveRemote::verifyDevice(std::uint64_t, std::uint64_t, bool)
{
    throw GError(GError::Usage, 0x2F00, "Can only verify local disks", true);
}

} // namespace Tovra
