/*
 * Gathers block writes into runs kept in a map ordered by first block, and sends each run in one
 * call. Data enters through add, which extends the run ending where the piece starts or opens a
 * new one, and leaves through send, reached by a full run, a spent budget or flush. The counters
 * of chunks, blocks and buffer bytes mirror the map and must change together with it, since add
 * decides from them when runs have to leave.
 */
#include "Disk/Cache/WriteGather.h"

#include "Core/Exception.h"
#include "Disk/Errors/XDiskError.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

namespace Tovra::Disk {

namespace {

[[noreturn]] void raiseUnwritten(std::uint64_t start, std::uint64_t count)
{
    throw XDiskError(TOVRA_HERE,
                     std::make_shared<Core::ErrorString>("Blocks " + std::to_string(start) + " to " +
                                                         std::to_string(start + count - 1) + " were not written"));
}

} // namespace

// Each limit builds on the ones before it, so the members' declaration order matters. The chunk
// limit is raised until one whole run fits: with 512-byte blocks, 64 KiB chunks and 1 MiB runs, a
// budget of 100 KiB becomes 16 chunks, 1 MiB.
WriteGather::WriteGather(std::uint64_t bytesPerBlock, std::uint64_t budgetBytes, std::uint64_t chunkBytes,
                         std::uint64_t runBytes, Write write, Hand hand)
    : bytesPerBlock_(std::max<std::uint64_t>(1, bytesPerBlock)),
      chunkBlocks_(std::max<std::uint64_t>(1, chunkBytes / bytesPerBlock_)),
      runBlocks_(std::max(chunkBlocks_, runBytes / bytesPerBlock_)),
      chunkLimit_(static_cast<std::size_t>(
          std::max(budgetBytes / (chunkBlocks_ * bytesPerBlock_), (runBlocks_ + chunkBlocks_ - 1) / chunkBlocks_))),
      budgetBytes_(chunkLimit_ * chunkBlocks_ * bytesPerBlock_), write_(std::move(write)), hand_(std::move(hand))
{
}

bool WriteGather::holds(std::uint64_t start, std::uint64_t count) const
{
    if (count == 0 || runs_.empty())
        return false;
    // As runs do not overlap, two neighbours decide: the first run at or after start, and the one
    // before it. With blocks 10 to 19 held, start 20 gives 10 + 10 > 20, false; start 19 gives
    // true.
    const auto next = runs_.lower_bound(start);
    if (next != runs_.end() && next->first < start + count)
        return true;
    if (next == runs_.begin())
        return false;
    const auto before = std::prev(next);
    return before->first + before->second.blocks > start;
}

WriteGather::Runs::iterator WriteGather::endingAt(std::uint64_t start)
{
    const auto next = runs_.lower_bound(start);
    if (next == runs_.begin())
        return runs_.end();
    const auto before = std::prev(next);
    return before->first + before->second.blocks == start ? before : runs_.end();
}

std::size_t WriteGather::chunksFor(Runs::iterator run, std::uint64_t count) const
{
    // The difference of two rounded-up counts, as a partly used chunk takes more blocks at no
    // cost: with chunks of 128 blocks, a run of 100 takes 20 more for no chunk and 50 more for
    // one.
    const std::uint64_t had = run == runs_.end() ? 0 : run->second.blocks;
    return static_cast<std::size_t>((had + count + chunkBlocks_ - 1) / chunkBlocks_ -
                                    (had + chunkBlocks_ - 1) / chunkBlocks_);
}

std::uint64_t WriteGather::roomFor(std::uint64_t had, std::uint64_t blocks) const
{
    const std::uint64_t need = blocks * bytesPerBlock_;
    if (need <= had)
        return had;
    const std::uint64_t whole = runBlocks_ * bytesPerBlock_;
    // had must already be counted in roomBytes_, or the subtraction wraps.
    if (roomBytes_ - had + whole <= budgetBytes_)
        return whole;
    const std::uint64_t chunk = chunkBlocks_ * bytesPerBlock_;
    // Doubling keeps the copying of a growing run low: with 64 KiB chunks, a run with 64 KiB of
    // room that needs 80 KiB gets 128 KiB.
    return std::min(whole, std::max((need + chunk - 1) / chunk * chunk, 2 * had));
}

void WriteGather::reserve(Run& run, std::uint64_t blocks)
{
    const std::uint64_t room = roomFor(run.bytes.size(), blocks);
    if (room == run.bytes.size())
        return;
    UnfilledPageBytes bytes;
    if (room == runBlocks_ * bytesPerBlock_ && !spare_.empty()) {
        bytes.swap(spare_.back());
        spare_.pop_back();
    }
    bytes.resize(static_cast<std::size_t>(room));
    if (run.blocks != 0)
        std::memcpy(bytes.data(), run.bytes.data(), static_cast<std::size_t>(run.blocks * bytesPerBlock_));
    // Counted before the swap, while run.bytes still has its old size.
    roomBytes_ += room - run.bytes.size();
    run.bytes.swap(bytes);
    keepSpare(bytes);
}

void WriteGather::keepSpare(UnfilledPageBytes& bytes)
{
    const std::uint64_t whole = runBlocks_ * bytesPerBlock_;
    // Spares are not part of roomBytes_, so they are added here: runs and spares together may pass
    // the budget by one whole run at most. A buffer turned down stays with the caller and is freed
    // there.
    if (bytes.capacity() != whole || roomBytes_ + (spare_.size() + 1) * whole > budgetBytes_ + whole)
        return;
    bytes.resize(static_cast<std::size_t>(whole));
    spare_.push_back(std::move(bytes));
}

void WriteGather::append(Run& run, const std::uint8_t* data, std::uint64_t count)
{
    // Must come before the copy, and before blocks changes: reserve moves just the blocks counted
    // so far into a new buffer.
    reserve(run, run.blocks + count);
    std::memcpy(run.bytes.data() + run.blocks * bytesPerBlock_, data, static_cast<std::size_t>(count * bytesPerBlock_));
    chunksHeld_ += static_cast<std::size_t>((run.blocks + count + chunkBlocks_ - 1) / chunkBlocks_ -
                                            (run.blocks + chunkBlocks_ - 1) / chunkBlocks_);
    run.blocks += count;
    heldBlocks_ += count;
}

void WriteGather::add(std::uint64_t start, std::uint64_t count, const void* data)
{
    if (holds(start, count))
        flush();
    const auto* in = static_cast<const std::uint8_t*>(data);
    while (count > 0) {
        auto run = endingAt(start);
        if (run == runs_.end()) {
            // A piece of a whole run or more that nothing held adjoins goes
            // without a copy.
            const auto after = runs_.lower_bound(start);
            // This also catches the rest of a long write: with runs of 2048 blocks and 100 held
            // before start, a write of 5000 fills that run with 1948, sends it, and the remaining
            // 3052 go from here.
            if (count >= runBlocks_ && (after == runs_.end() || after->first != start + count)) {
                writeNow(start, count, in);
                return;
            }
        }
        auto room = [&] { return std::min(count, runBlocks_ - (run == runs_.end() ? 0 : run->second.blocks)); };
        std::uint64_t n = room();
        // The fullest runs make room, this one too where it is the fullest.
        auto grows = [&] {
            const std::uint64_t had = run == runs_.end() ? 0 : run->second.bytes.size();
            const std::uint64_t blocks = (run == runs_.end() ? 0 : run->second.blocks) + n;
            return roomFor(had, blocks) - had;
        };
        // Ends at the latest when no run is left, because the chunk limit holds one whole run; so
        // the search for the fullest run does not meet an empty map.
        while (chunksHeld_ + chunksFor(run, n) > chunkLimit_ ||
               roomBytes_ + grows() > budgetBytes_ + runBlocks_ * bytesPerBlock_) {
            send(std::max_element(runs_.begin(), runs_.end(),
                                  [](const auto& a, const auto& b) { return a.second.blocks < b.second.blocks; }));
            // The run sent may have been this one, or have taken it along, which leaves the
            // iterator dangling; the room for the piece changes with it.
            run = endingAt(start);
            n = room();
        }
        if (run == runs_.end())
            run = runs_.emplace(start, Run{}).first;
        append(run->second, in, n);
        start += n;
        in += n * bytesPerBlock_;
        count -= n;
        // A full run whose send failed is still held. The next piece adjoining it gets n = 0,
        // appends nothing and sends it again here before going on.
        if (run->second.blocks == runBlocks_)
            send(run);
    }
}

void WriteGather::writeNow(std::uint64_t start, std::uint64_t count, const std::uint8_t* data)
{
    if (!write_(start, count, data))
        raiseUnwritten(start, count);
}

WriteGather::Runs::iterator WriteGather::send(Runs::iterator run)
{
    // The runs that adjoin it go in the same write, as far as a run goes.
    auto stop = std::next(run);
    // Runs come to adjoin when a piece lands just before a held one: runs at 90 (10 blocks) and
    // 100 (20 blocks) leave as one write of 30.
    std::uint64_t blocks = run->second.blocks;
    for (; stop != runs_.end() && stop->first == run->first + blocks && blocks + stop->second.blocks <= runBlocks_;
         ++stop)
        blocks += stop->second.blocks;
    Run& first = run->second;
    if (stop != std::next(run)) {
        reserve(first, blocks);
        std::uint8_t* at = first.bytes.data() + first.blocks * bytesPerBlock_;
        for (auto it = std::next(run); it != stop; ++it) {
            std::memcpy(at, it->second.bytes.data(), static_cast<std::size_t>(it->second.blocks * bytesPerBlock_));
            at += it->second.blocks * bytesPerBlock_;
        }
    }
    // Summed before the write, since hand_ may exchange the buffer and its size would no longer
    // match what roomBytes_ counted.
    std::uint64_t room = 0;
    std::size_t chunks = 0;
    for (auto it = run; it != stop; ++it) {
        room += it->second.bytes.size();
        chunks += static_cast<std::size_t>((it->second.blocks + chunkBlocks_ - 1) / chunkBlocks_);
    }
    if (hand_) {
        if (!hand_(run->first, blocks, first.bytes))
            raiseUnwritten(run->first, blocks);
    } else {
        writeNow(run->first, blocks, first.bytes.data());
    }
    // Reached only after a successful write: a failure raises above, with the runs still in the
    // map and counted. roomBytes_ falls before the buffers are offered as spares, as keepSpare
    // measures against it.
    heldBlocks_ -= blocks;
    chunksHeld_ -= chunks;
    roomBytes_ -= room;
    for (auto it = run; it != stop; ++it)
        keepSpare(it->second.bytes);
    return runs_.erase(run, stop);
}

void WriteGather::flush()
{
    // send returns the run after the last one it took, so merged runs are not visited twice.
    for (auto run = runs_.begin(); run != runs_.end();)
        run = send(run);
}

} // namespace Tovra::Disk
