// Whether a path lies on a CD-ROM drive, from its drive's storage device type.
#pragma once

#include "Platform/File.h"

#include <cstdint>
#include <string>

namespace Tovra::Win32 {

// Opens the device of the path's drive ("\\.\X:" for "X:..."; false for a
// path without a colon) for reading and writing and asks its device number.
bool getStorageDeviceType(const std::u16string& path, std::uint32_t& deviceType);
bool isOnCdRomDrive(const std::u16string& path);

} // namespace Tovra::Win32
