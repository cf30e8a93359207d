// GRUB's sectors as they lie on disk: the boot sector that points at the
// first sector of the next stage (legacy stage2 or GRUB 2's core image),
// and the block lists in that first sector that say where the rest lies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace Tovra::Grub {

inline constexpr std::size_t kSectorBytes = 512;
// Legacy: u32 first sector of stage2.
inline constexpr std::size_t kLegacyStageSector = 68;
// GRUB 2: u16 load address 0x8000, then the u64 first sector of the core image.
inline constexpr std::size_t kGrub2LoadAddress = 90;
inline constexpr std::uint16_t kGrub2LoadAddressValue = 0x8000;
inline constexpr std::size_t kGrub2StageSector = 92;
// GRUB 2 block lists: runs of 12 bytes from byte 500 down; legacy: 8 from 504.
inline constexpr std::size_t kGrub2FirstRun = 500;
inline constexpr std::size_t kLegacyFirstRun = 504;
inline constexpr std::uint16_t kFirstRunSegment = 0x820;

// 0xAA55 at 510 and "GRUB", a blank and a zero byte starting at 74..439.
bool isGrubBootSector(const std::uint8_t* sector);
// The load address at 90 tells GRUB 2 from legacy GRUB.
bool isGrub2BootSector(const std::uint8_t* sector);
std::uint64_t stageSectorOf(const std::uint8_t* sector, bool grub2);
// False, the sector untouched, when a legacy pointer cannot hold the value.
bool setStageSector(std::uint8_t* sector, bool grub2, std::uint64_t value);

// The runs of a stage file's first sector, for a file of stageSectors
// 512-byte sectors whose first sector is the absolute sector first, on a
// filesystem of blockSize bytes; extents: one contiguous run, else the
// twelve direct blocks, the indirect block and the rest after it.
struct BlockListRun {
    std::uint64_t start = 0;
    std::uint16_t count = 0;
    std::uint16_t segment = 0;
};
struct BlockLists {
    BlockListRun runs[2];
    int runCount = 0;
};
// False when the runs cannot be told in the generation's fields (counts,
// segment or, in legacy GRUB, starts too large; a file reaching past its
// indirect block; a block size that is no multiple of 512).
bool planBlockLists(bool grub2, bool extents, std::uint64_t first, std::uint64_t stageSectors, std::uint32_t blockSize,
                    BlockLists& lists);
// The table area cleared and the runs written into a 512-byte sector.
void writeBlockLists(std::uint8_t* sector, bool grub2, const BlockLists& lists);

// Run 1's start in a GRUB 2 core image's first sector.
std::uint64_t coreImageFirstRunStart(const std::uint8_t* sector);
void setCoreImageFirstRunStart(std::uint8_t* sector, std::uint64_t start);

// The first data block of a stage file from its inode's 60-byte block area:
// block pointer 0, or with extents the start of the first extent at logical
// block 0 (0 when none, or when the tree is damaged). readNode reads a tree
// block of blockSize bytes below blocksCount.
std::uint64_t stageFirstBlock(const std::uint8_t* blockArea, bool extents, std::uint32_t blockSize,
                              std::uint64_t blocksCount,
                              const std::function<bool(std::uint64_t block, std::uint8_t* buffer)>& readNode);

} // namespace Tovra::Grub
