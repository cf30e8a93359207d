// The NTFS engine's boot-sector check and the geometry it derives.
#include "Filesystem/Ntfs/NTFSFilesystem.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Derives the geometry of a fresh volume from input that passes the boot-sector check; the check
// sees the true size, the geometry a copy padded with zeros to at least 512 bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> sector(data, data + size);
    sector.resize(std::max<std::size_t>(size, 512));
    if (Tovra::Filesystem::NTFSFilesystem::checkBootSector(data, size)) {
        Tovra::Filesystem::NTFSFilesystem volume(nullptr, 0x0301);
        volume.initialiseFilesystemConstants(sector.data());
        (void)volume.getMaximumAttributeSize();
    }
    return 0;
}
