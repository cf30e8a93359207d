#include "Filesystem/Format/FilesystemFormatType.h"

#include "Core/Assert.h"

#include <array>

namespace Tovra::Filesystem {

namespace {

constexpr std::array<const char*, 16> kNames = {
    "fsfFat",           "fsfFat12",           "fsfFat16",           "fsfFat32",
    "fsfNtfs",          "fsfNtfsWindowsNt351", "fsfNtfsWindowsNt40", "fsfNtfsWindows2000",
    "fsfNtfsWindowsXP", "fsfNtfsWindowsVista", "fsfExt2",           "fsfExt3",
    "fsfReiser",        "fsfXfs",             "fsfLinuxSwap",       "fsfExt4",
};

constexpr std::array<FilesystemFormatType, 16> kFamilies = {
    fsfFat,  fsfFat,  fsfFat,    fsfFat, fsfNtfs, fsfNtfs,      fsfNtfs, fsfNtfs,
    fsfNtfs, fsfNtfs, fsfExt2,   fsfExt3, fsfReiser, fsfXfs,    fsfLinuxSwap, fsfExt4,
};

struct FormatCode {
    FilesystemFormatType formatType;
    std::uint32_t code;
};

constexpr std::array<FormatCode, 13> kFormatCodes = {{
    {fsfFat12, 1},
    {fsfFat16, 2},
    {fsfFat32, 3},
    {fsfNtfsWindowsNt351, 100},
    {fsfNtfsWindowsNt40, 101},
    {fsfNtfsWindows2000, 102},
    {fsfNtfsWindowsXP, 103},
    {fsfNtfsWindowsVista, 104},
    {fsfExt2, 200},
    {fsfExt3, 201},
    {fsfReiser, 300},
    {fsfXfs, 400},
    {fsfLinuxSwap, 500},
}};

} // namespace

const char* formatTypeName(std::int32_t type) noexcept
{
    if (type < 0 || type >= static_cast<std::int32_t>(kNames.size())) {
        return "fsfUnknown";
    }
    return kNames[static_cast<std::size_t>(type)];
}

FilesystemFormatType getFormatTypeFamily(std::int32_t type)
{
    if (type < 0 || type >= static_cast<std::int32_t>(kFamilies.size())) {
        Core::assertionFailed("Filesystem/FilesystemFormatType", 62, "false");
        throw Core::XAssert(Core::SourceLocation("Filesystem/FilesystemFormatType", 62), "false");
    }
    return kFamilies[static_cast<std::size_t>(type)];
}

std::uint32_t formatTypeCode(std::int32_t type) noexcept
{
    for (const FormatCode& entry : kFormatCodes)
        if (entry.formatType == type)
            return entry.code;
    return 0;
}

FilesystemFormatType formatTypeOfStoredCode(std::uint32_t code) noexcept
{
    for (const FormatCode& entry : kFormatCodes)
        if (entry.code == code)
            return entry.formatType;
    return fsfUnknown;
}

Disk::PartitionNodeFormat partitionNodeFormatOf(std::int32_t type) noexcept
{
    using Disk::PartitionNodeFormat;
    switch (type) {
    case fsfFat:
        return PartitionNodeFormat::Fat;
    case fsfFat12:
        return PartitionNodeFormat::Fat12;
    case fsfFat16:
        return PartitionNodeFormat::Fat16;
    case fsfFat32:
        return PartitionNodeFormat::Fat32;
    case fsfNtfs:
    case fsfNtfsWindowsNt351:
    case fsfNtfsWindowsNt40:
    case fsfNtfsWindows2000:
    case fsfNtfsWindowsXP:
    case fsfNtfsWindowsVista:
        return PartitionNodeFormat::Ntfs;
    case fsfExt2:
    case fsfExt3:
        return PartitionNodeFormat::Ext2;
    case fsfXfs:
        return PartitionNodeFormat::Xfs;
    case fsfLinuxSwap:
        return PartitionNodeFormat::LinuxSwap;
    default:
        return PartitionNodeFormat::Unknown;
    }
}

} // namespace Tovra::Filesystem
