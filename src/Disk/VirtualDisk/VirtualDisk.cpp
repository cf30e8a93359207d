#include "Disk/VirtualDisk/VirtualDisk.h"

namespace Tovra::Disk {

VirtualDisk::~VirtualDisk() = default;

std::uint64_t VirtualDisk::getNativeTotalSectors() const
{
    return getTotalSectors();
}

bool VirtualDisk::canSetTotalSectors() const
{
    return false;
}

bool VirtualDisk::setTotalSectors(std::uint64_t)
{
    return false;
}

std::uint64_t VirtualDisk::getMaximumBlockCount() const
{
    return 0;
}

std::string VirtualDisk::getPath() const
{
    return path;
}

bool VirtualDisk::hasMediumFlag() const
{
    return false;
}

} // namespace Tovra::Disk
