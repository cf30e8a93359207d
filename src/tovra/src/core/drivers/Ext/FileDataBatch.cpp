#include "tovra/src/core/drivers/Ext/FileDataBatch.h"

#include "Utilities/AsyncIo/AsyncIo.h"

#include <algorithm>

namespace Tovra::Ext {

FileDataBatch::FileDataBatch(std::uint32_t blockSize, Limits limits) : blockSize_(blockSize), limits_(limits)
{
    limits_.batchBlocks = std::max<std::uint64_t>(limits_.batchBlocks, 1);
    limits_.readBlocks = std::max<std::uint64_t>(limits_.readBlocks, 1);
    limits_.bufferBlocks = std::max(limits_.bufferBlocks, limits_.batchBlocks);
}

FileDataBatch::~FileDataBatch()
{
    for (Slot& slot : slots_)
        settle(slot);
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

void FileDataBatch::endGroup()
{
    if (groupEnds_.empty() || groupEnds_.back() != plannedTotal_)
        groupEnds_.push_back(plannedTotal_);
}

void FileDataBatch::clear() noexcept
{
    plan_.clear();
    groupEnds_.clear();
    earlier_.clear();
    plannedBlocks_ = 0;
    plannedTotal_ = 0;
    for (Slot& slot : slots_) {
        settle(slot);
        slot.pieces.clear();
        slot.from = 0;
        slot.to = 0;
        slot.cut = false;
    }
}

std::vector<FileDataBatch::Read> FileDataBatch::batchReads() const
{
    std::vector<Read> reads;
    const Slot& slot = current();
    for (const Joined& joined : slot.joined) {
        const Piece& first = slot.pieces[joined.begin];
        const Piece& last = slot.pieces[joined.end - 1];
        reads.push_back({first.first, last.first + last.count - first.first});
    }
    return reads;
}

const FileDataBatch::Piece* FileDataBatch::pieceOf(const Slot& slot, std::uint64_t block)
{
    const auto after = std::upper_bound(slot.pieces.begin(), slot.pieces.end(), block,
                                        [](std::uint64_t b, const Piece& piece) { return b < piece.first; });
    if (after == slot.pieces.begin())
        return nullptr;
    const Piece& piece = *(after - 1);
    return block - piece.first < piece.count ? &piece : nullptr;
}

const std::uint8_t* FileDataBatch::heldBlock(std::uint64_t block) const
{
    const Slot& slot = current();
    if (slot.cut)
        return nullptr;
    const Piece* piece = pieceOf(slot, block);
    return piece != nullptr && piece->held ? slot.buffer.data() + piece->offset + (block - piece->first) * blockSize_
                                           : nullptr;
}

void FileDataBatch::settle(Slot& slot) noexcept
{
    for (Joined& joined : slot.joined) {
        if (!joined.io)
            continue;
        try {
            joined.io->waitForResult(nullptr);
        } catch (...) {
            try {
                joined.io->abort();
                joined.io->wait(0xFFFFFFFFu);
            } catch (...) {
            }
        }
        joined.io.reset();
    }
    slot.joined.clear();
}

void FileDataBatch::cut(Slot& slot)
{
    settle(slot);
    slot.pieces.clear();
    // The plan's next runs up to the budget, the last one cut where it ends.
    std::vector<Read> runs;
    std::uint64_t taken = 0;
    slot.from = plannedTotal_ - plannedBlocks_;
    // Cut where a group ends, where the budget would cut the plan.
    std::uint64_t budget = limits_.batchBlocks;
    while (!groupEnds_.empty() && groupEnds_.front() <= slot.from)
        groupEnds_.pop_front();
    if (plannedBlocks_ > budget)
        for (const std::uint64_t end : groupEnds_) {
            if (end - slot.from > limits_.batchBlocks)
                break;
            budget = end - slot.from;
        }
    while (!plan_.empty() && taken < budget) {
        Read& run = plan_.front();
        const std::uint64_t n = std::min(run.count, budget - taken);
        runs.push_back({run.first, n});
        taken += n;
        plannedBlocks_ -= n;
        run.first += n;
        run.count -= n;
        if (run.count == 0)
            plan_.pop_front();
    }
    slot.to = slot.from + taken;
    slot.cut = true;
    // In disk order, each block once.
    std::sort(runs.begin(), runs.end(), [](const Read& a, const Read& b) { return a.first < b.first; });
    for (const Read& run : runs) {
        if (!slot.pieces.empty()) {
            Piece& last = slot.pieces.back();
            const std::uint64_t end = last.first + last.count;
            if (run.first <= end) {
                last.count = std::max(end, run.first + run.count) - last.first;
                continue;
            }
        }
        slot.pieces.push_back({run.first, run.count, 0, false});
    }
    // The runs planned after the batch and those the two batches before it
    // read, in disk order: a gap that holds some of them is not read, for
    // the batch that holds them reads them (or has read them).
    std::vector<Read> after(plan_.begin(), plan_.end());
    after.insert(after.end(), earlier_.begin(), earlier_.end());
    for (const Piece& piece : slots_[&slot == &slots_[0] ? 1 : 0].pieces)
        after.push_back({piece.first, piece.count});
    std::sort(after.begin(), after.end(), [](const Read& a, const Read& b) { return a.first < b.first; });
    const auto plannedAfter = [&after](std::uint64_t from, std::uint64_t to) {
        auto at = std::lower_bound(after.begin(), after.end(), from,
                                   [](const Read& run, std::uint64_t block) { return run.first < block; });
        if (at != after.end() && at->first < to)
            return true;
        return at != after.begin() && (at - 1)->first + (at - 1)->count > from;
    };
    // Pieces a short gap apart are one read, while the buffer holds the gaps.
    const std::uint64_t gapRoom = limits_.bufferBlocks - limits_.batchBlocks;
    std::uint64_t bufferBlocks = 0;
    std::uint64_t gaps = 0;
    for (std::size_t i = 0; i < slot.pieces.size(); ++i) {
        Piece& piece = slot.pieces[i];
        bool join = false;
        if (!slot.joined.empty()) {
            const Piece& start = slot.pieces[slot.joined.back().begin];
            const Piece& last = slot.pieces[i - 1];
            const std::uint64_t gap = piece.first - (last.first + last.count);
            join = gap <= limits_.gapBlocks && gaps + gap <= gapRoom &&
                   piece.first + piece.count - start.first <= limits_.readBlocks &&
                   (gap == 0 || !plannedAfter(last.first + last.count, piece.first));
            if (join) {
                bufferBlocks += gap;
                gaps += gap;
            }
        }
        piece.offset = static_cast<std::size_t>(bufferBlocks * blockSize_);
        bufferBlocks += piece.count;
        if (join)
            slot.joined.back().end = i + 1;
        else
            slot.joined.push_back({i, i + 1, nullptr});
    }
    const std::size_t bytes = static_cast<std::size_t>(bufferBlocks * blockSize_);
    if (slot.buffer.size() < bytes)
        slot.buffer.resize(bytes);
}

void FileDataBatch::startReads(Slot& slot)
{
    if (!later_)
        return;
    for (Joined& joined : slot.joined) {
        const Piece& first = slot.pieces[joined.begin];
        const Piece& last = slot.pieces[joined.end - 1];
        try {
            joined.io = later_(first.first, last.first + last.count - first.first, slot.buffer.data() + first.offset);
        } catch (...) {
            // Read when the batch is taken.
            joined.io.reset();
        }
    }
}

void FileDataBatch::finishReads(Slot& slot, const Reader& read)
{
    for (Joined& joined : slot.joined) {
        Piece& first = slot.pieces[joined.begin];
        const Piece& last = slot.pieces[joined.end - 1];
        const std::uint64_t count = last.first + last.count - first.first;
        bool done = false;
        if (joined.io) {
            std::uint64_t moved = 0;
            try {
                done = !joined.io->waitForResult(&moved) && moved >= count * blockSize_;
            } catch (...) {
                std::shared_ptr<Utilities::AsyncIo> io = std::move(joined.io);
                try {
                    io->abort();
                    io->wait(0xFFFFFFFFu);
                } catch (...) {
                }
            }
            joined.io.reset();
        }
        // A read that failed or came back short is read again, as one that was not started.
        if (done || read(first.first, count, slot.buffer.data() + first.offset)) {
            for (std::size_t i = joined.begin; i < joined.end; ++i)
                slot.pieces[i].held = true;
            continue;
        }
        // Where a gap failed to read, the pieces may still read alone; one
        // that fails is left out, for its reader to meet the failure.
        if (joined.end - joined.begin > 1)
            for (std::size_t i = joined.begin; i < joined.end; ++i)
                slot.pieces[i].held =
                    read(slot.pieces[i].first, slot.pieces[i].count, slot.buffer.data() + slot.pieces[i].offset);
    }
    slot.cut = false;
    ++batches_;
}

std::uint64_t FileDataBatch::take(std::uint64_t first, std::uint64_t count, const std::uint8_t*& data,
                                  const Reader& read)
{
    if (count == 0)
        return 0;
    const Piece* piece = current().cut ? nullptr : pieceOf(current(), first);
    if (piece == nullptr) {
        Slot& next = slots_[1 - current_];
        bool inNext = next.cut && pieceOf(next, first) != nullptr;
        if (!inNext && !plan_.empty() && first >= plan_.front().first &&
            first - plan_.front().first < plan_.front().count) {
            // The batch read ahead, if any, is behind the walk: dropped.
            cut(next);
            inNext = true;
        }
        if (inNext) {
            // The batch read ahead is taken; the one after it starts to read.
            finishReads(next, read);
            Slot& done = current();
            current_ = 1 - current_;
            settle(done);
            earlier_.clear();
            for (const Piece& piece : done.pieces)
                earlier_.push_back({piece.first, piece.count});
            done.pieces.clear();
            done.cut = false;
            if (later_ && !plan_.empty()) {
                cut(done);
                startReads(done);
            }
            piece = pieceOf(current(), first);
        }
    }
    if (piece == nullptr || !piece->held)
        return 0;
    const std::uint64_t into = first - piece->first;
    data = current().buffer.data() + piece->offset + into * blockSize_;
    return std::min(count, piece->count - into);
}

} // namespace Tovra::Ext
