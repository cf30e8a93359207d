/*
 * Recognises a swap area by trying each page size in turn and reading the label once a signature
 * matches.
 */
#include "Filesystem/Neighbours/EngineFacets.h"

#include "Core/ExtLib/Ucs2.h"
#include "Filesystem/Neighbours/VolumeBytes.h"

#include <cstring>

namespace Tovra::Filesystem {

FilesystemInfoRef LinuxSwapRecogniseFacet::recognise(const VolumeRef& volume)
{
    for (std::uint64_t pageSize = 2048; pageSize <= 32768; pageSize *= 2) {
        std::vector<std::uint8_t> tail;
        // For 4096-byte pages this reads bytes 4086 to 4095. A range beyond the device ends the
        // loop, as larger pages would lie beyond it too.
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
            // A label that fills all 16 bytes has no terminator, so the length is bounded.
            info->volumeName = ExtLib::utf8StringToUcs2(std::string(label, strnlen(label, 16)));
        }
        return info;
    }
    return {};
}

} // namespace Tovra::Filesystem
