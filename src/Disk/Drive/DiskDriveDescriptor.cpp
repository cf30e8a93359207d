#include "Disk/Drive/DiskDriveDescriptor.h"

namespace Tovra::Disk {

DiskDriveDescriptor::~DiskDriveDescriptor() = default;

void DiskDriveDescriptor::setBytesPerSector(std::int64_t) {}

bool DiskDriveDescriptor::hasModelNumber() const
{
    return false;
}

std::string DiskDriveDescriptor::getModelNumber() const
{
    return {};
}

bool DiskDriveDescriptor::hasSerialNumber() const
{
    return false;
}

std::string DiskDriveDescriptor::getSerialNumber() const
{
    return {};
}

bool DiskDriveDescriptor::hasExternalId() const
{
    return false;
}

std::int32_t DiskDriveDescriptor::getExternalId() const
{
    return 0;
}

std::int32_t DiskDriveDescriptor::getUserInterfaceId() const
{
    return 0;
}

bool DiskDriveDescriptor::isRemovable() const
{
    return false;
}

bool DiskDriveDescriptor::hasMediumFlag() const
{
    return false;
}

} // namespace Tovra::Disk
