// The running system's own volumes, by kind, as block devices.
#pragma once

#include "Disk/BlockDevice/BlockDevice.h"

#include <cstdint>

namespace Tovra::Disk {

// Volume kinds.
inline constexpr std::int32_t kFixedVolumes = 0;
inline constexpr std::int32_t kRemovableVolumes = 1;
inline constexpr std::int32_t kCdRomVolumes = 2;

class NativeBlockDeviceManager {
public:
    virtual ~NativeBlockDeviceManager();
    virtual BlockDeviceRefList getBlockDevices(std::int32_t kind) = 0;
    // Whether the partitions of a newly set drive layout become volumes here.
    virtual bool mountsNewPartitions() const { return true; }
};

} // namespace Tovra::Disk
