// The on-disk formats and versions the system knows, their names and their
// families.
#pragma once

#include "Disk/PartitionNode/PartitionNodeRole.h"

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

// The persistent number of a format type in the filesystem log's header;
// 0 for a type without one.
std::uint32_t formatTypeCode(std::int32_t type) noexcept;
// The format type of such a number; fsfUnknown for any other number.
FilesystemFormatType formatTypeOfStoredCode(std::uint32_t code) noexcept;

// The partition-node format of a recognised format type; Unknown for a
// type no node format names.
Disk::PartitionNodeFormat partitionNodeFormatOf(std::int32_t type) noexcept;

} // namespace Tovra::Filesystem
