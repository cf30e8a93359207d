#include "tovra/src/core/drivers/Ext/FileDataBatch.h"

#include <algorithm>

namespace Tovra::Ext {

FileDataBatch::FileDataBatch(std::uint32_t blockSize, Limits limits) : blockSize_(blockSize), limits_(limits)
{
    limits_.batchBlocks = std::max<std::uint64_t>(limits_.batchBlocks, 1);
    limits_.readBlocks = std::max<std::uint64_t>(limits_.readBlocks, 1);
    limits_.bufferBlocks = std::max(limits_.bufferBlocks, limits_.batchBlocks);
}

void FileDataBatch::plan(std::uint64_t first, std::uint64_t count)
{
    if (count == 0)
        return;
    // A run that goes on from the last one planned joins it.
    if (!plan_.empty() && plan_.back().first + plan_.back().count == first)
        plan_.back().count += count;
    else
        plan_.push_back({first, count});
    plannedBlocks_ += count;
    plannedTotal_ += count;
}

void FileDataBatch::clear() noexcept
{
    plan_.clear();
    plannedBlocks_ = 0;
    plannedTotal_ = 0;
    batchFrom_ = 0;
    batchTo_ = 0;
    pieces_.clear();
    joined_.clear();
}

std::vector<FileDataBatch::Read> FileDataBatch::batchReads() const
{
    std::vector<Read> reads;
    for (const Joined& joined : joined_) {
        const Piece& first = pieces_[joined.begin];
        const Piece& last = pieces_[joined.end - 1];
        reads.push_back({first.first, last.first + last.count - first.first});
    }
    return reads;
}

const FileDataBatch::Piece* FileDataBatch::pieceOf(std::uint64_t block) const
{
    const auto after = std::upper_bound(pieces_.begin(), pieces_.end(), block,
                                        [](std::uint64_t b, const Piece& piece) { return b < piece.first; });
    if (after == pieces_.begin())
        return nullptr;
    const Piece& piece = *(after - 1);
    return block - piece.first < piece.count ? &piece : nullptr;
}

const std::uint8_t* FileDataBatch::heldBlock(std::uint64_t block) const
{
    const Piece* piece = pieceOf(block);
    return piece != nullptr && piece->held ? buffer_.data() + piece->offset + (block - piece->first) * blockSize_
                                           : nullptr;
}

void FileDataBatch::nextBatch(const Reader& read)
{
    pieces_.clear();
    joined_.clear();
    // The plan's next runs up to the budget, the last one cut where it ends.
    std::vector<Read> runs;
    std::uint64_t taken = 0;
    batchFrom_ = plannedTotal_ - plannedBlocks_;
    while (!plan_.empty() && taken < limits_.batchBlocks) {
        Read& run = plan_.front();
        const std::uint64_t n = std::min(run.count, limits_.batchBlocks - taken);
        runs.push_back({run.first, n});
        taken += n;
        plannedBlocks_ -= n;
        run.first += n;
        run.count -= n;
        if (run.count == 0)
            plan_.pop_front();
    }
    batchTo_ = batchFrom_ + taken;
    // In disk order, each block once.
    std::sort(runs.begin(), runs.end(), [](const Read& a, const Read& b) { return a.first < b.first; });
    for (const Read& run : runs) {
        if (!pieces_.empty()) {
            Piece& last = pieces_.back();
            const std::uint64_t end = last.first + last.count;
            if (run.first <= end) {
                last.count = std::max(end, run.first + run.count) - last.first;
                continue;
            }
        }
        pieces_.push_back({run.first, run.count, 0, false});
    }
    // Pieces a short gap apart are one read, while the buffer holds the gaps.
    const std::uint64_t gapRoom = limits_.bufferBlocks - limits_.batchBlocks;
    std::uint64_t bufferBlocks = 0;
    std::uint64_t gaps = 0;
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
        Piece& piece = pieces_[i];
        bool join = false;
        if (!joined_.empty()) {
            const Piece& start = pieces_[joined_.back().begin];
            const Piece& last = pieces_[i - 1];
            const std::uint64_t gap = piece.first - (last.first + last.count);
            join = gap <= limits_.gapBlocks && gaps + gap <= gapRoom &&
                   piece.first + piece.count - start.first <= limits_.readBlocks;
            if (join) {
                bufferBlocks += gap;
                gaps += gap;
            }
        }
        piece.offset = static_cast<std::size_t>(bufferBlocks * blockSize_);
        bufferBlocks += piece.count;
        if (join)
            joined_.back().end = i + 1;
        else
            joined_.push_back({i, i + 1});
    }
    const std::size_t bytes = static_cast<std::size_t>(bufferBlocks * blockSize_);
    if (buffer_.size() < bytes)
        buffer_.resize(bytes);
    for (const Joined& joined : joined_) {
        Piece& first = pieces_[joined.begin];
        const Piece& last = pieces_[joined.end - 1];
        if (read(first.first, last.first + last.count - first.first, buffer_.data() + first.offset)) {
            for (std::size_t i = joined.begin; i < joined.end; ++i)
                pieces_[i].held = true;
            continue;
        }
        // Where a gap failed to read, the pieces may still read alone; one
        // that fails is left out, for its reader to meet the failure.
        if (joined.end - joined.begin > 1)
            for (std::size_t i = joined.begin; i < joined.end; ++i)
                pieces_[i].held = read(pieces_[i].first, pieces_[i].count, buffer_.data() + pieces_[i].offset);
    }
    ++batches_;
}

std::uint64_t FileDataBatch::take(std::uint64_t first, std::uint64_t count, const std::uint8_t*& data,
                                  const Reader& read)
{
    if (count == 0)
        return 0;
    const Piece* piece = pieceOf(first);
    if (piece == nullptr && !plan_.empty() && first >= plan_.front().first &&
        first - plan_.front().first < plan_.front().count) {
        nextBatch(read);
        piece = pieceOf(first);
    }
    if (piece == nullptr || !piece->held)
        return 0;
    const std::uint64_t into = first - piece->first;
    data = buffer_.data() + piece->offset + into * blockSize_;
    return std::min(count, piece->count - into);
}

} // namespace Tovra::Ext
