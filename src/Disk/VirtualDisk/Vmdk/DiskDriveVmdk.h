// A VMDK disk (a descriptor and its extents, or a monolithic sparse file)
// as a virtual disk.
#pragma once

#include "Disk/VirtualDisk/File/VirtualDiskOverFile.h"
#include "Disk/VirtualDisk/Vmdk/VmdkFile.h"

#include <cstdint>
#include <string>

namespace Tovra::Disk {

class DiskDriveVmdk : public VirtualDiskOverFile<VmdkFile> {
public:
    DiskDriveVmdk();
    ~DiskDriveVmdk() override;

    // The descriptor's geometry.
    std::uint64_t getCylinders() const override;
    std::uint64_t getHeads() const override;
    std::uint64_t getSectorsPerTrack() const override;
    // "[VMDK]"
    std::string describe() const override;
};

} // namespace Tovra::Disk
