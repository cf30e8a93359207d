/*
 * Cuts a stream of bytes into whole destination blocks: data() sends aligned runs straight to
 * place() and gathers the rest in one partial block, while hole() only moves the position. place()
 * feeds whichever of the extent tree or block map the constructor made, and turns the gap since
 * the last placed block into a skip. finish() must come last, because a partial block may still be
 * waiting.
 */
#include "tovra/src/core/drivers/Ext/ReblockedPlacement.h"

#include "tovra/src/core/drivers/Ext/ExtDriverContext.h"

#include <algorithm>
#include <cstring>

namespace Tovra::Ext {

ReblockedPlacement::ReblockedPlacement(ExtDriverContext& driver, Ext2FileSystem& fileSystem, std::uint8_t* inode,
                                       bool extents)
    : blockSize_(driver.getBlockSize()), most_(std::max<std::uint32_t>(kLargestPiece / blockSize_, 1)),
      partial_(blockSize_)
{
    if (extents)
        extents_.emplace(driver, fileSystem, inode);
    else
        map_.emplace(driver, fileSystem, inode);
}

void ReblockedPlacement::place(std::uint64_t index, const std::uint8_t* bytes, std::uint32_t count)
{
    // Logical blocks are 32-bit.
    if (beyond_ || index + count > 0xFFFFFFFFull) {
        // Stays set from here on, so later blocks are dropped too and the caller learns of it from
        // finish().
        beyond_ = true;
        return;
    }
    // Holes reach the tree or map only here: with next_ 1 and index 2, one block is skipped first.
    if (extents_) {
        extents_->skip(index - next_);
        extents_->place(bytes, count);
    } else {
        map_->skip(index - next_);
        map_->place(bytes, count);
    }
    next_ = index + count;
}

void ReblockedPlacement::flushPartial()
{
    if (havePartial_)
        place(partialIndex_, partial_.data(), 1);
    havePartial_ = false;
}

void ReblockedPlacement::hole(std::uint64_t n)
{
    at_ += n;
}

void ReblockedPlacement::data(const std::uint8_t* bytes, std::uint64_t n)
{
    while (n > 0) {
        const std::uint64_t index = at_ / blockSize_;
        const auto offset = static_cast<std::uint32_t>(at_ % blockSize_);
        // A hole may have moved the position out of the gathered block: with 4096-byte blocks,
        // 1024 bytes at 0 and a hole of 7168 put the next data in block 2, so block 0 must be
        // placed first.
        if (havePartial_ && index != partialIndex_)
            flushPartial();
        std::uint64_t done = 0;
        if (!havePartial_ && offset == 0 && n >= blockSize_) {
            const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(n / blockSize_, most_));
            place(index, bytes, count);
            done = std::uint64_t{count} * blockSize_;
        } else {
            if (!havePartial_) {
                std::fill(partial_.begin(), partial_.end(), 0);
                havePartial_ = true;
                partialIndex_ = index;
            }
            done = std::min<std::uint64_t>(n, blockSize_ - offset);
            std::memcpy(partial_.data() + offset, bytes, static_cast<std::size_t>(done));
            if (offset + done == blockSize_)
                flushPartial();
        }
        at_ += done;
        bytes += done;
        n -= done;
    }
}

bool ReblockedPlacement::finish()
{
    flushPartial();
    if (extents_)
        extents_->finish();
    const bool mapped = !map_ || map_->finish();
    return mapped && !beyond_;
}

} // namespace Tovra::Ext
