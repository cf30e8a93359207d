#include "Filesystem/Neighbours/EngineFacets.h"

#include "Core/ExtLib/Ucs2.h"
#include "Filesystem/Neighbours/VolumeBytes.h"
#include "Filesystem/Ntfs/NTFSSupportedFormats.h"

#include <cstring>

namespace Tovra::Filesystem {

// --- Engines that are not here -------------------------------------------------

bool AbsentEngineFormatFacet::format(FilesystemStatus& status, const VolumeRef&, FilesystemFormatType,
                                     const std::u16string&, std::uint64_t, const std::uint8_t*, std::size_t,
                                     const std::uint8_t*, std::size_t, std::int32_t&)
{
    status.set(FilesystemStatus::fsNotImplemented);
    return false;
}

bool AbsentEngineFormatFacet::checkFormatPossible(FilesystemStatus& status, const VolumeRef&,
                                                  FilesystemFormatType type, std::uint64_t,
                                                  std::uint64_t& unusedBytes)
{
    unusedBytes = 0;
    bool listed = false;
    for (FilesystemFormatType format : mFormats) {
        listed = listed || format == type;
    }
    status.set(listed ? FilesystemStatus::fsNotImplemented : FilesystemStatus::fsNotSupported);
    return false;
}

namespace {
std::vector<FilesystemFormatType> ntfsFormats()
{
    std::vector<FilesystemFormatType> formats;
    for (std::size_t i = 0; i < NTFSSupportedFormats::getCount(); ++i)
        formats.push_back(NTFSSupportedFormats::getFormat(i));
    return formats;
}
} // namespace

NTFSFormatFacet::NTFSFormatFacet() : AbsentEngineFormatFacet(ntfsFormats(), 8192) {}

FilesystemInfoRef LinuxSwapRecogniseFacet::recognise(const VolumeRef& volume)
{
    for (std::uint64_t pageSize = 2048; pageSize <= 32768; pageSize *= 2) {
        std::vector<std::uint8_t> tail;
        if (!readVolumeBytes(volume, pageSize - 10, 10, tail)) {
            break;
        }
        if (std::memcmp(tail.data(), "SWAP-SPACE", 10) != 0 && std::memcmp(tail.data(), "SWAPSPACE2", 10) != 0) {
            continue;
        }
        auto info = std::make_shared<FilesystemInfo>();
        info->formatType = fsfLinuxSwap;
        std::vector<std::uint8_t> header;
        if (readVolumeBytes(volume, 1052, 16, header)) {
            const char* label = reinterpret_cast<const char*>(header.data());
            info->volumeName = ExtLib::utf8StringToUcs2(std::string(label, strnlen(label, 16)));
        }
        return info;
    }
    return {};
}

} // namespace Tovra::Filesystem
