// Runs format code and turns the fault it throws into a virtual disk's
// error result.
#pragma once

#include "Disk/VirtualDisk/File/ErrorVirtualDisk.h"
#include "Disk/VirtualDisk/XVirtualDiskError.h"

#include <cstdint>
#include <memory>

namespace Tovra::Disk {

template <class Call>
XVirtualDiskErrorRef virtualDiskResult(Call call)
{
    try {
        call();
        return nullptr;
    } catch (const VirtualDiskFault& fault) {
        return std::make_shared<XVirtualDiskError>(fault.location, fault.error);
    }
}

// Geometry of a disk without one of its own: 255 heads, 63 sectors per track.
struct VirtualDiskGeometry {
    std::uint64_t cylinders;
    std::uint64_t heads;
    std::uint64_t sectorsPerTrack;
};

inline VirtualDiskGeometry translatedGeometry(std::uint64_t totalSectors) noexcept
{
    return {totalSectors / (255 * 63), 255, 63};
}

} // namespace Tovra::Disk
