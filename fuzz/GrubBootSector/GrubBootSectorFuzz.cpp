// GRUB's sectors as a hostile disk holds them: the boot-sector rules and
// pointer on the input's first 512 bytes, then block lists planned from
// the next bytes (first sector, file length, block size, extents) and
// written into the sector, and a core image's first run read back.
#include "tovra/src/core/drivers/Grub/GrubSector.h"

#include "Core/ByteOrder.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace Grub = Tovra::Grub;
    std::array<std::uint8_t, Grub::kSectorBytes> sector{};
    std::memcpy(sector.data(), data, size < sector.size() ? size : sector.size());
    std::array<std::uint8_t, 15> tail{};
    if (size > sector.size())
        std::memcpy(tail.data(), data + sector.size(),
                    size - sector.size() < tail.size() ? size - sector.size() : tail.size());
    const std::uint64_t first = Tovra::Core::loadLittleEndian64(tail.data());
    const std::uint32_t sectors = Tovra::Core::loadLittleEndian32(tail.data() + 8);
    const std::uint32_t blockSize = static_cast<std::uint32_t>(Tovra::Core::loadLittleEndian16(tail.data() + 12)) << 1;
    const bool extents = (tail[14] & 1) != 0;

    const bool grub = Grub::isGrubBootSector(sector.data());
    const bool grub2 = Grub::isGrub2BootSector(sector.data());
    const std::uint64_t stage = Grub::stageSectorOf(sector.data(), grub2);
    if (grub && Grub::setStageSector(sector.data(), grub2, stage + first) &&
        Grub::stageSectorOf(sector.data(), grub2) != stage + first)
        __builtin_trap();
    Grub::BlockLists lists;
    if (Grub::planBlockLists(grub2, extents, first, sectors, blockSize, lists)) {
        if (lists.runCount < 1 || lists.runCount > 2)
            __builtin_trap();
        Grub::writeBlockLists(sector.data(), grub2, lists);
        if (grub2 && Grub::coreImageFirstRunStart(sector.data()) != lists.runs[0].start)
            __builtin_trap();
    }
    Grub::setCoreImageFirstRunStart(sector.data(), stage);
    return 0;
}
