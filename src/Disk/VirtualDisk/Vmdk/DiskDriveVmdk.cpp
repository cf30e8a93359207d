#include "Disk/VirtualDisk/Vmdk/DiskDriveVmdk.h"

namespace Tovra::Disk {

DiskDriveVmdk::DiskDriveVmdk() : VirtualDiskOverFile("DiskDriveVmdk", kVmdk) {}

DiskDriveVmdk::~DiskDriveVmdk() = default;

std::uint64_t DiskDriveVmdk::getCylinders() const
{
    return file_.getCylinders();
}

std::uint64_t DiskDriveVmdk::getHeads() const
{
    return file_.getHeads();
}

std::uint64_t DiskDriveVmdk::getSectorsPerTrack() const
{
    return file_.getSectorsPerTrack();
}

std::string DiskDriveVmdk::describe() const
{
    return "[VMDK]";
}

} // namespace Tovra::Disk
