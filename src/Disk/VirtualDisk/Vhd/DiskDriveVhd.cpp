#include "Disk/VirtualDisk/Vhd/DiskDriveVhd.h"

namespace Tovra::Disk {

DiskDriveVhd::DiskDriveVhd() : VirtualDiskOverFile("DiskDriveVhd", kVhd) {}

DiskDriveVhd::~DiskDriveVhd() = default;

std::uint64_t DiskDriveVhd::getCylinders() const
{
    return translatedGeometry(getTotalSectors()).cylinders;
}

std::uint64_t DiskDriveVhd::getHeads() const
{
    return translatedGeometry(getTotalSectors()).heads;
}

std::uint64_t DiskDriveVhd::getSectorsPerTrack() const
{
    return translatedGeometry(getTotalSectors()).sectorsPerTrack;
}

std::string DiskDriveVhd::describe() const
{
    return "[VHD]";
}

} // namespace Tovra::Disk
