/*
 * Builds the classic ext block map of one file. place and skip move a logical position forward and
 * note where each data block went; finish turns those notes into the inode's direct slots and up
 * to three trees of pointer blocks. finish belongs once, after the last place, since it allocates
 * and writes. The inode's flags and attribute block must be set by then, as the block count
 * depends on them.
 */
#include "tovra/src/core/drivers/Ext/BlockMapPlacement.h"

#include "Core/ByteOrder.h"
#include "tovra/src/core/drivers/Ext/Ext2FileSystem.h"
#include "tovra/src/core/drivers/Ext/ExtDriverContext.h"
#include "tovra/src/core/drivers/Ext/ExtStructures.h"

#include <cstring>

namespace Tovra::Ext {

BlockMapPlacement::BlockMapPlacement(ExtDriverContext& driver, Ext2FileSystem& fileSystem, std::uint8_t* inode)
    : driver_(driver), fileSystem_(fileSystem), inode_(inode)
{
    // Slots that get no block stay zero, which ext reads as a hole.
    std::memset(inode_ + In::kBlock, 0, In::kBlockArea);
}

void BlockMapPlacement::place(const std::uint8_t* data, std::uint32_t count)
{
    if (count == 0)
        return;
    // The run is taken as consecutive: logical block logical_ + i lies at first + i.
    const std::uint32_t first = fileSystem_.AllocateBlocks(count);
    driver_.WriteBlock(first, data, count);
    for (std::uint32_t i = 0; i < count; ++i)
        blocks_.emplace_back(logical_ + i, first + i);
    logical_ += count;
}

std::uint32_t BlockMapPlacement::writePointers(int level, std::uint64_t base, Run& it, Run end)
{
    const std::uint32_t blockSize = driver_.getBlockSize();
    const std::uint64_t perBlock = blockSize / 4;
    // child is the number of logical blocks one slot covers. With 4096-byte blocks perBlock is
    // 1024, so it is 1, 1024 or 1048576 for levels 1 to 3.
    std::uint64_t child = 1;
    for (int i = 1; i < level; ++i)
        child *= perBlock;
    std::vector<std::uint8_t> pointers(blockSize, 0);
    // The iterator is shared with the recursive calls, each of which stops at the end of its own
    // range. Ranges without data are never visited, so they cost no pointer block.
    while (it != end && it->first < base + child * perBlock) {
        // At level 2 with base 1036 and 1024 pointers in a block, logical block 3100 gives (3100 -
        // 1036) / 1024 = slot 2, whose child starts at 3084.
        const std::uint64_t slot = (it->first - base) / child;
        std::uint32_t pointer = 0;
        if (level == 1)
            pointer = (it++)->second;
        else
            pointer = writePointers(level - 1, base + slot * child, it, end);
        Core::storeLittleEndian32(pointers.data() + 4 * slot, pointer);
    }
    const std::uint32_t own = fileSystem_.AllocateBlock();
    ++pointerBlocks_;
    driver_.WriteBlock(own, pointers.data(), 1);
    return own;
}

bool BlockMapPlacement::finish()
{
    Run it = blocks_.begin();
    const Run end = blocks_.end();
    for (; it != end && it->first < In::kDirectSlots; ++it)
        setInodePointer(inode_, static_cast<int>(it->first), it->second);
    const std::uint64_t perBlock = driver_.getBlockSize() / 4;
    std::uint64_t base = In::kDirectSlots;
    std::uint64_t span = perBlock;
    for (int level = 1; level <= 3; ++level) {
        if (it != end && it->first < base + span)
            setInodePointer(inode_, In::kIndirectSlot + level - 1, writePointers(level, base, it, end));
        base += span;
        span *= perBlock;
    }
    const std::uint32_t flags = Core::loadLittleEndian32(inode_ + In::kFlags);
    // The attribute block counts as one more when the inode names one.
    const std::uint64_t blocks =
        blocks_.size() + pointerBlocks_ + (Core::loadLittleEndian32(inode_ + In::kFileAcl) != 0 ? 1 : 0);
    const bool huge = (flags & In::kFlagHugeFile) != 0;
    // A huge-file inode counts filesystem blocks, others 512-byte sectors: ten 4096-byte blocks
    // are stored as 10 or as 80.
    Core::storeLittleEndian32(inode_ + In::kBlocks,
                              static_cast<std::uint32_t>(huge ? blocks : blocks * (driver_.getBlockSize() / 512)));
    return it == end;
}

} // namespace Tovra::Ext
