#include "Filesystem/Ntfs/NTFSSupportedFormats.h"

#include "Core/Assert.h"

#include <array>

namespace Tovra::Filesystem {

namespace {
constexpr std::array<FilesystemFormatType, 5> kFormats = {fsfNtfsWindowsNt351, fsfNtfsWindowsNt40, fsfNtfsWindows2000,
                                                          fsfNtfsWindowsXP, fsfNtfsWindowsVista};
}

std::size_t NTFSSupportedFormats::getCount()
{
    return kFormats.size();
}

FilesystemFormatType NTFSSupportedFormats::getFormat(std::size_t index)
{
    if (index >= kFormats.size())
        Core::assertionFailed("src/Filesystem/NTFSSupportedFormats", 58, "false");
    return kFormats[index];
}

} // namespace Tovra::Filesystem
