// File data read ahead across files: the runs of blocks a walk will ask
// for, planned in its order, cut into batches of at most a budget of
// blocks. Each batch is read in disk order, each block once, neighbouring
// runs (and short gaps between them) joined into one read.
#pragma once

#include "Disk/Cache/StandardCache.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace Tovra::Ext {

class FileDataBatch {
public:
    // count blocks from first into buffer; false when they failed to read.
    using Reader = std::function<bool(std::uint64_t first, std::uint64_t count, std::uint8_t* buffer)>;

    struct Limits {
        std::uint64_t batchBlocks = 4096;   // the planned blocks of one batch
        std::uint64_t gapBlocks = 16;       // the longest gap read to join two runs
        std::uint64_t readBlocks = 1024;    // the longest read
        std::uint64_t bufferBlocks = 8192;  // the batch's blocks with its gaps
    };

    FileDataBatch(std::uint32_t blockSize, Limits limits);

    // count blocks from first, after the runs planned before.
    void plan(std::uint64_t first, std::uint64_t count);
    // Blocks and runs planned and not yet in a batch.
    std::uint64_t plannedBlocks() const noexcept { return plannedBlocks_; }
    // The blocks planned since the plan was last dropped, and the part of
    // them the batch read last holds: a run planned from position from to
    // to is in it whole when batchFrom() <= from and to <= batchTo().
    std::uint64_t plannedTotal() const noexcept { return plannedTotal_; }
    std::uint64_t batchFrom() const noexcept { return batchFrom_; }
    std::uint64_t batchTo() const noexcept { return batchTo_; }
    // Where the batch holds the block, read; null where it does not.
    const std::uint8_t* heldBlock(std::uint64_t block) const;
    std::size_t plannedRuns() const noexcept { return plan_.size(); }
    // Drops the plan and the batch.
    void clear() noexcept;

    // The blocks from first that the batch holds one after another (at
    // most count), data pointing at them until the next call; 0 when it
    // holds not first. Where the batch holds not first and the plan's next
    // run begins with it, the next batch is read with read first.
    std::uint64_t take(std::uint64_t first, std::uint64_t count, const std::uint8_t*& data, const Reader& read);

    // The reads of the batch, in disk order (for its tests).
    struct Read {
        std::uint64_t first = 0;
        std::uint64_t count = 0;
    };
    std::vector<Read> batchReads() const;
    // The batches read so far.
    std::uint64_t batches() const noexcept { return batches_; }

private:
    // Blocks that belong to the batch, one after another, at offset in the buffer.
    struct Piece {
        std::uint64_t first = 0;
        std::uint64_t count = 0;
        std::size_t offset = 0;
        bool held = false;
    };
    // One read: pieces [begin, end) and the gaps between them.
    struct Joined {
        std::size_t begin = 0;
        std::size_t end = 0;
    };

    void nextBatch(const Reader& read);
    const Piece* pieceOf(std::uint64_t block) const;

    std::uint32_t blockSize_;
    Limits limits_;
    std::deque<Read> plan_;
    std::uint64_t plannedBlocks_ = 0;
    std::uint64_t plannedTotal_ = 0;
    std::uint64_t batchFrom_ = 0;
    std::uint64_t batchTo_ = 0;
    std::vector<Piece> pieces_;
    std::vector<Joined> joined_;
    Disk::PageAlignedBytes buffer_;
    std::uint64_t batches_ = 0;
};

} // namespace Tovra::Ext
