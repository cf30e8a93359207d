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

} // namespace Tovra::Filesystem
