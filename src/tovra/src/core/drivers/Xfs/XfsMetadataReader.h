// Reads what the XFS copy driver needs of a partition: the primary
// superblock, the free-space header (AGF) of each allocation group and
// the free extents of its by-block-number free-space tree.
#pragma once

#include "tovra/src/core/drivers/Xfs/XfsSuperBlock.h"

#include <cstdint>
#include <functional>
#include <unordered_set>
#include <vector>

namespace Tovra::Xfs {

class XfsVolume;

inline constexpr std::uint32_t kAgfMagic = 0x58414746; // "XAGF"
// Levels a free-space tree may have; an XFS tree of 2^32 blocks has far fewer.
inline constexpr std::uint16_t kMaxTreeLevels = 16;

// One free extent, in blocks from the start of its allocation group.
struct XfsFreeExtent {
    std::uint32_t start = 0;
    std::uint32_t count = 0;
    bool operator==(const XfsFreeExtent&) const = default;
};

enum class XfsTreeFault {
    None,
    BlockOutsideGroup,
    WrongLevel,
    TooManyRecords,
    BlockRevisited,
    ExtentOutsideGroup,
    ExtentsOutOfOrder,
};

const char* describeTreeFault(XfsTreeFault fault);

class XfsMetadataReader {
public:
    explicit XfsMetadataReader(XfsVolume& volume);

    // True when the partition's first 512 bytes are a superblock the driver
    // can copy (XfsSuperBlock::isCopyable) of a filesystem the partition
    // holds; the reader then addresses the volume by it.
    bool ReadXfsSuperBlock(XfsSuperBlock& superBlock);
    const XfsSuperBlock& superBlock() const noexcept { return superBlock_; }
    // After ReadXfsSuperBlock declined a superblock with the magic: why.
    const char* superBlockDamage() const noexcept { return damage_; }

    // The AGF of the group carries its magic; root is then its free-space
    // tree's root block (by block number).
    bool ReadXfsAGFBlock(std::uint32_t group, std::uint32_t& root);
    // Appends the group's free extents below the tree block in ascending
    // order; false, with fault(), when the tree is damaged: a block outside
    // the group, a child not one level below its parent, more records
    // than a block holds, a block met twice, an extent outside the group
    // or extents that overlap or go backwards.
    bool ReadFreeExtents(std::uint32_t group, std::uint32_t block, std::vector<XfsFreeExtent>& list);
    XfsTreeFault fault() const noexcept { return fault_; }

    // The runs of blocks the free-space trees do not list as free, in block
    // order, each to run(first, count): one before each free extent of each
    // group (count 0 when the extent starts where the run would) and one for
    // the blocks after the last. False at the first group whose AGF lacks
    // its magic (fault() None) or whose tree is damaged (fault()), its number
    // in group; the runs before it have been handed out.
    bool forEachUsedRun(const std::function<void(std::uint64_t first, std::uint64_t count)>& run,
                        std::uint32_t& group);

    // Filesystem block number block (blockSize bytes) into bytes.
    void readBlock(std::uint64_t block, std::uint8_t* bytes);
    // count blocks from first, in one device read where the blocks are whole device blocks.
    void readBlocks(std::uint64_t first, std::uint32_t count, std::uint8_t* bytes);

private:
    void readBytes(std::uint64_t offset, std::uint32_t length, std::uint8_t* bytes);
    bool walk(std::uint32_t group, std::uint32_t block, int level, std::vector<XfsFreeExtent>& list);
    bool fail(XfsTreeFault fault);

    XfsVolume& volume_;
    XfsSuperBlock superBlock_;
    std::vector<std::uint8_t> scratch_;
    std::unordered_set<std::uint32_t> visited_;
    XfsTreeFault fault_ = XfsTreeFault::None;
    const char* damage_ = nullptr;
};

} // namespace Tovra::Xfs
