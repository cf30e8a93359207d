// The drive-listing record of the image-file device.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tovra {

inline constexpr std::size_t kDriveInfoText = 4096;
inline constexpr std::size_t kDriveInfoKeys = 3;

// One drive, volume or medium that can hold an image; zero-filled when new.
struct DriveInfo {
    char keys[kDriveInfoKeys][kDriveInfoText];
    std::uint64_t keyCount;
    char path[kDriveInfoText];
    char desc[kDriveInfoText];
    std::uint8_t type;
    std::int64_t start;
    std::int64_t size;
};

} // namespace Tovra
