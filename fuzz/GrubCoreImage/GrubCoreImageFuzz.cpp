// The first block of a stage file as the GRUB repair reads it from a
// hostile inode: the input's first 60 bytes are the inode's block area
// (pointers or an extent root), the next byte picks block pointers or
// extents and the block size, the rest are the filesystem's first blocks,
// which hold the tree's further nodes. The block lists of a file of the
// next length starting at that block are planned as the repair would.
#include "tovra/src/core/drivers/Grub/GrubSector.h"

#include "Core/ByteOrder.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace Grub = Tovra::Grub;
    constexpr std::size_t kArea = 60;
    if (size < kArea + 1)
        return 0;
    std::array<std::uint8_t, kArea> area{};
    std::memcpy(area.data(), data, kArea);
    const std::uint8_t mode = data[kArea];
    const bool extents = (mode & 0x80) != 0;
    const std::uint32_t blockSize = 1024u << (mode & 3);
    const std::uint8_t* blocks = data + kArea + 1;
    const std::size_t blockBytes = size - kArea - 1;
    const std::uint64_t blocksCount = 1 + (mode & 0x70) * 64u;
    const std::uint64_t firstBlock = Grub::stageFirstBlock(
        area.data(), extents, blockSize, blocksCount, [&](std::uint64_t block, std::uint8_t* buffer) {
            if (block >= blocksCount)
                __builtin_trap();
            std::memset(buffer, 0, blockSize);
            const std::uint64_t at = block * blockSize;
            if (at < blockBytes)
                std::memcpy(buffer, blocks + at, blockBytes - at < blockSize ? blockBytes - at : blockSize);
            return true;
        });
    if (extents && firstBlock >= blocksCount)
        __builtin_trap();
    const std::uint32_t sectors = blockBytes >= 4 ? Tovra::Core::loadLittleEndian32(blocks) : 0;
    Grub::BlockLists lists;
    if (Grub::planBlockLists((mode & 0x08) != 0, extents, firstBlock * (blockSize / 512), sectors, blockSize, lists)) {
        std::array<std::uint8_t, Grub::kSectorBytes> sector{};
        Grub::writeBlockLists(sector.data(), (mode & 0x08) != 0, lists);
    }
    return 0;
}
