// Whether a path lies on a CD-ROM drive, from its drive's storage device type.
#pragma once

#include <cstdint>
#include <string>

namespace Tovra::Win32 {

inline constexpr std::uint32_t FILE_DEVICE_CD_ROM = 2;
inline constexpr std::uint32_t FILE_DEVICE_CD_ROM_FILE_SYSTEM = 3;
inline constexpr std::uint32_t IOCTL_STORAGE_GET_DEVICE_NUMBER = 0x2D1080;

// Opens the device of the path's drive ("\\.\X:" for "X:..."; false for a
// path without a colon) for reading and writing and asks its device number.
bool getStorageDeviceType(const std::u16string& path, std::uint32_t& deviceType);
bool isOnCdRomDrive(const std::u16string& path);

} // namespace Tovra::Win32
