// The patch area of LDLINUX.SYS as the FAT driver hands it over, hostile:
// the first sector and length of the file from the input's first bytes,
// then the file's first data. A patched table is checked: pointers are the
// first sector and on, the checksum plus the pointers unchanged, and
// nothing else moved; a boot sector from the data is patched too. The
// seeds are a table-layout file and the start of SYSLINUX 6.04's.
#include "Core/ByteOrder.h"
#include "tovra/src/core/drivers/Syslinux/SysLinux.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Tovra;
    if (size < 10)
        return 0;
    const std::uint64_t first = Core::loadLittleEndian64(data);
    const std::uint64_t sectors = Core::loadLittleEndian16(data + 8);
    // Exactly the bytes given: a patch past them reads or writes outside.
    std::vector<std::uint8_t> file(data + 10, data + size);
    const std::vector<std::uint8_t> before = file;
    const SysLinux sysLinux(first, sectors);
    if (sysLinux.PatchSectorPointers(file.data(), file.size()) && file != before) {
        const long at = SysLinux::findMagic(file.data(), file.size());
        if (at < 0)
            std::abort();
        std::uint32_t sumBefore = 0;
        std::uint32_t sumAfter = 0;
        for (std::size_t j = 0; j <= SysLinux::kPointerCount; ++j) {
            const std::size_t offset = static_cast<std::size_t>(at) + SysLinux::kChecksumOffset + 4 * j;
            if (offset + 4 > file.size())
                break;
            sumBefore += Core::loadLittleEndian32(before.data() + offset);
            sumAfter += Core::loadLittleEndian32(file.data() + offset);
        }
        for (std::uint64_t i = 1; i < sectors; ++i)
            if (Core::loadLittleEndian32(file.data() + at + SysLinux::kPointersOffset + 4 * (i - 1)) !=
                static_cast<std::uint32_t>(first + i))
                std::abort();
        if (sumBefore != sumAfter || std::memcmp(file.data(), before.data(), static_cast<std::size_t>(at)) != 0)
            std::abort();
    }
    if (file.size() >= 512) {
        std::vector<std::uint8_t> boot(before.begin(), before.begin() + 512);
        if (sysLinux.PatchBootSector(boot.data()) &&
            Core::loadLittleEndian32(boot.data() + SysLinux::kBootPointerOffset) != static_cast<std::uint32_t>(first))
            std::abort();
    }
    return 0;
}
