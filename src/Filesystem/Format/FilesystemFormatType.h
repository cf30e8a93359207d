// The on-disk formats and versions the system knows, their names and their
// families.
#pragma once

#include <cstdint>

namespace Tovra::Filesystem {

enum FilesystemFormatType : std::int32_t {
    fsfFat = 0,
    fsfFat12 = 1,
    fsfFat16 = 2,
    fsfFat32 = 3,
    fsfNtfs = 4,
    fsfNtfsWindowsNt351 = 5,
    fsfNtfsWindowsNt40 = 6,
    fsfNtfsWindows2000 = 7,
    fsfNtfsWindowsXP = 8,
    fsfNtfsWindowsVista = 9,
    fsfExt2 = 10,
    fsfExt3 = 11,
    fsfReiser = 12,
    fsfXfs = 13,
    fsfLinuxSwap = 14,
    fsfExt4 = 15,
    fsfUnknown = 32766,
};

// "fsfFat" to "fsfExt4"; "fsfUnknown" for any other value.
const char* formatTypeName(std::int32_t type) noexcept;

// The family of a known format type (0 to 15); any other value is an
// internal fault.
FilesystemFormatType getFormatTypeFamily(std::int32_t type);

} // namespace Tovra::Filesystem
