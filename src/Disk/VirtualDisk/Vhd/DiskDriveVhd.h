// A VHD file (fixed or dynamic) as a virtual disk.
#pragma once

#include "Disk/VirtualDisk/File/VirtualDiskOverFile.h"
#include "Disk/VirtualDisk/Vhd/VhdFile.h"

#include <cstdint>
#include <string>

namespace Tovra::Disk {

class DiskDriveVhd : public VirtualDiskOverFile<VhdFile> {
public:
    DiskDriveVhd();
    ~DiskDriveVhd() override;

    // 255 heads and 63 sectors per track over the disk's size.
    std::uint64_t getCylinders() const override;
    std::uint64_t getHeads() const override;
    std::uint64_t getSectorsPerTrack() const override;
    // "[VHD]"
    std::string describe() const override;
};

} // namespace Tovra::Disk
