// File data read ahead across files: the runs of blocks a walk will ask
// for, planned in its order, cut into batches of at most a budget of
// blocks. Each batch is read in disk order, each block once, neighbouring
// runs (and short gaps between them) joined into one read. Given reads that
// finish later, the next batch is read while the current one is taken.
#pragma once

#include "Disk/Cache/StandardCache.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace Tovra::Utilities {
class AsyncIo;
}

namespace Tovra::Ext {

class FileDataBatch {
public:
    // count blocks from first into buffer; false when they failed to read.
    using Reader = std::function<bool(std::uint64_t first, std::uint64_t count, std::uint8_t* buffer)>;
    // A read of count blocks from first into buffer that finishes later
    // (null where it cannot be started: the blocks are read with the Reader).
    using LaterReader =
        std::function<std::shared_ptr<Utilities::AsyncIo>(std::uint64_t first, std::uint64_t count, std::uint8_t* buffer)>;

    struct Limits {
        std::uint64_t batchBlocks = 4096;   // the planned blocks of one batch
        std::uint64_t gapBlocks = 16;       // the longest gap read to join two runs
        std::uint64_t readBlocks = 1024;    // the longest read
        std::uint64_t bufferBlocks = 8192;  // the batch's blocks with its gaps
    };

    FileDataBatch(std::uint32_t blockSize, Limits limits);
    // Waits for the reads in flight: they fill the batch's buffers.
    ~FileDataBatch();
    FileDataBatch(const FileDataBatch&) = delete;
    FileDataBatch& operator=(const FileDataBatch&) = delete;

    // With reads that finish later, a batch read starts the reads of the next
    // one, which a take past the current batch then waits for.
    void readAheadWith(LaterReader later) { later_ = std::move(later); }

    // count blocks from first, after the runs planned before.
    void plan(std::uint64_t first, std::uint64_t count);
    // The runs planned so far end a group (a folder's files) that a batch
    // had better not cut: where the plan holds more than a batch, the batch
    // ends at the last such end it reaches, so that the files of a group
    // whose blocks lie among each other's are read by one batch.
    void endGroup();
    // Blocks and runs planned and not yet in a batch.
    std::uint64_t plannedBlocks() const noexcept { return plannedBlocks_; }
    // The blocks planned since the plan was last dropped, and the part of
    // them the batch read last holds: a run planned from position from to
    // to is in it whole when batchFrom() <= from and to <= batchTo().
    std::uint64_t plannedTotal() const noexcept { return plannedTotal_; }
    std::uint64_t batchFrom() const noexcept { return current().from; }
    std::uint64_t batchTo() const noexcept { return current().to; }
    // Where the batch holds the block, read; null where it does not.
    const std::uint8_t* heldBlock(std::uint64_t block) const;
    std::size_t plannedRuns() const noexcept { return plan_.size(); }
    // Drops the plan and the batches, waiting for their reads.
    void clear() noexcept;

    // The blocks from first that the batch holds one after another (at
    // most count), data pointing at them until the next call; 0 when it
    // holds not first. Where the batch holds not first and the next batch
    // (or the plan's next run) begins with it, the next batch is read (or
    // its reads waited for) with read first.
    std::uint64_t take(std::uint64_t first, std::uint64_t count, const std::uint8_t*& data, const Reader& read);

    // The reads of the batch, in disk order (for its tests).
    struct Read {
        std::uint64_t first = 0;
        std::uint64_t count = 0;
    };
    std::vector<Read> batchReads() const;
    // The batches read so far.
    std::uint64_t batches() const noexcept { return batches_; }
    // Whether the next batch's reads are in flight.
    bool readingAhead() const noexcept { return ahead().cut; }

private:
    // Blocks that belong to the batch, one after another, at offset in the buffer.
    struct Piece {
        std::uint64_t first = 0;
        std::uint64_t count = 0;
        std::size_t offset = 0;
        bool held = false;
    };
    // One read: pieces [begin, end) and the gaps between them, and the read
    // of it in flight.
    struct Joined {
        std::size_t begin = 0;
        std::size_t end = 0;
        std::shared_ptr<Utilities::AsyncIo> io;
    };
    // A batch: its pieces, reads and buffer, its place in the plan, and
    // whether it was cut from the plan and not yet taken.
    struct Slot {
        std::vector<Piece> pieces;
        std::vector<Joined> joined;
        Disk::PageAlignedBytes buffer;
        std::uint64_t from = 0;
        std::uint64_t to = 0;
        bool cut = false;
    };

    Slot& current() noexcept { return slots_[current_]; }
    const Slot& current() const noexcept { return slots_[current_]; }
    const Slot& ahead() const noexcept { return slots_[1 - current_]; }
    // The plan's next runs up to the budget into slot, which no read fills.
    void cut(Slot& slot);
    void startReads(Slot& slot);
    // The slot's reads finished, or made now with read; the pieces that
    // read are held.
    void finishReads(Slot& slot, const Reader& read);
    // Waits for the slot's reads in flight, dropping them.
    static void settle(Slot& slot) noexcept;
    static const Piece* pieceOf(const Slot& slot, std::uint64_t block);

    std::uint32_t blockSize_;
    Limits limits_;
    LaterReader later_;
    std::deque<Read> plan_;
    // The plan's positions where groups end, in order.
    std::deque<std::uint64_t> groupEnds_;
    // The pieces of the batch taken before the current one.
    std::vector<Read> earlier_;
    std::uint64_t plannedBlocks_ = 0;
    std::uint64_t plannedTotal_ = 0;
    Slot slots_[2];
    std::size_t current_ = 0;
    std::uint64_t batches_ = 0;
};

} // namespace Tovra::Ext
