// One piece of a device's range on a drive.
#pragma once

#include <cstdint>

namespace Tovra::Disk {

class DiskDriveDescriptor;

struct DiskExtent {
    // The drive, or the own descriptor of a stream or placeholder device.
    const DiskDriveDescriptor* drive = nullptr;
    std::uint64_t start = 0;
    std::uint64_t count = 0;
};

} // namespace Tovra::Disk
