// A disk manager holding the fixed drives it is given.
#pragma once

#include "Disk/DiskManager/DiskManager.h"

namespace DiskTest {

class ListDiskManager : public Tovra::Disk::DiskManager {
public:
    std::uint32_t getFixedDriveCount() override { return static_cast<std::uint32_t>(mFixedDrives.size()); }
    Tovra::Disk::DiskDriveRef getFixedDrive(std::uint32_t index) override { return mFixedDrives[index]; }
    std::uint32_t getFloppyDriveCount() override { return 0; }
    Tovra::Disk::DiskDriveRef getFloppyDrive(std::uint32_t) override { return nullptr; }
};

} // namespace DiskTest
