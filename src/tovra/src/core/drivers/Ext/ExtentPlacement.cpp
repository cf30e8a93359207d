#include "tovra/src/core/drivers/Ext/ExtentPlacement.h"

#include "Core/ByteOrder.h"
#include "tovra/src/core/drivers/Ext/Ext2FileSystem.h"
#include "tovra/src/core/drivers/Ext/ExtDriverContext.h"
#include "tovra/src/core/drivers/Ext/ExtStructures.h"

#include <algorithm>
#include <cstddef>

namespace Tovra::Ext {

ExtentPlacement::ExtentPlacement(ExtDriverContext& driver, Ext2FileSystem& fileSystem, std::uint8_t* inode)
    : driver_(driver), fileSystem_(fileSystem), inode_(inode), tree_(driver, fileSystem, inode + In::kBlock)
{
    tree_.Reset();
}

void ExtentPlacement::addPending()
{
    if (!pending_)
        return;
    tree_.AddExtent(static_cast<std::uint32_t>(logical_), start_,
                    unwritten_ ? length_ + kUninitialisedLength : length_);
    logical_ += length_;
    pending_ = false;
}

void ExtentPlacement::skip(std::uint64_t count)
{
    if (count == 0)
        return;
    addPending();
    logical_ += count;
}

std::uint32_t ExtentPlacement::allocate(std::uint32_t count, bool unwritten)
{
    const std::uint32_t first = fileSystem_.AllocateBlocks(count);
    dataBlocks_ += count;
    if (pending_ && unwritten_ == unwritten && start_ + length_ == first && length_ + count <= kLongestPlacedRun) {
        length_ += count;
        return first;
    }
    addPending();
    pending_ = true;
    unwritten_ = unwritten;
    start_ = first;
    length_ = count;
    return first;
}

void ExtentPlacement::place(const std::uint8_t* data, std::uint32_t count, bool unwritten)
{
    if (count == 0)
        return;
    driver_.WriteBlock(allocate(count, unwritten), data, count);
}

void ExtentPlacement::placeInPieces(const std::uint8_t* data, std::uint32_t count, bool unwritten,
                                    Disk::UnfilledPageBytes* owned)
{
    const std::uint32_t blockSize = driver_.getBlockSize();
    const std::uint32_t piece = std::max<std::uint32_t>(kLargestPiece / blockSize, 1);
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    for (std::uint32_t done = 0; done < count;) {
        const std::uint32_t n = std::min(piece, count - done);
        const std::uint32_t first = allocate(n, unwritten);
        if (length != 0 && start + length != first) {
            driver_.WriteBlock(start, data, length);
            data += std::size_t{length} * blockSize;
            length = 0;
        }
        if (length == 0)
            start = first;
        length += n;
        done += n;
    }
    if (owned != nullptr && length == count && owned->data() == data)
        driver_.writeBlocksTaking(start, length, *owned);
    else
        driver_.WriteBlock(start, data, length);
}

void ExtentPlacement::finish()
{
    addPending();
    const std::uint32_t blockSize = driver_.getBlockSize();
    const std::uint32_t flags = Core::loadLittleEndian32(inode_ + In::kFlags);
    const bool huge = (flags & In::kFlagHugeFile) != 0;
    const std::uint64_t blocks =
        tree_.treeBlocks() + (Core::loadLittleEndian32(inode_ + In::kFileAcl) != 0 ? 1 : 0) + dataBlocks_;
    Core::storeLittleEndian32(inode_ + In::kBlocks,
                              static_cast<std::uint32_t>(huge ? blocks : blocks * (blockSize / 512)));
    tree_.Finish();
    Core::storeLittleEndian32(inode_ + In::kFlags, flags | In::kFlagExtents);
    std::uint8_t* sb = fileSystem_.superBlock();
    Core::storeLittleEndian32(sb + Sb::kIncompat, Core::loadLittleEndian32(sb + Sb::kIncompat) | Sb::kIncompatExtents);
}

} // namespace Tovra::Ext
