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

WriteGather::WriteGather(std::uint64_t bytesPerBlock, std::uint64_t budgetBytes, std::uint64_t chunkBytes,
                         std::uint64_t runBytes, Write write)
    : bytesPerBlock_(std::max<std::uint64_t>(1, bytesPerBlock)),
      chunkBlocks_(std::max<std::uint64_t>(1, chunkBytes / bytesPerBlock_)),
      runBlocks_(std::max(chunkBlocks_, runBytes / bytesPerBlock_)),
      chunkLimit_(static_cast<std::size_t>(
          std::max(budgetBytes / (chunkBlocks_ * bytesPerBlock_), (runBlocks_ + chunkBlocks_ - 1) / chunkBlocks_))),
      write_(std::move(write))
{
}

bool WriteGather::holds(std::uint64_t start, std::uint64_t count) const
{
    if (count == 0 || runs_.empty())
        return false;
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
    const std::uint64_t had = run == runs_.end() ? 0 : run->second.blocks;
    const std::size_t chunks = run == runs_.end() ? 0 : run->second.chunks.size();
    return static_cast<std::size_t>((had + count + chunkBlocks_ - 1) / chunkBlocks_) - chunks;
}

void WriteGather::append(Run& run, const std::uint8_t* data, std::uint64_t count)
{
    while (count > 0) {
        const std::uint64_t at = run.blocks % chunkBlocks_;
        if (at == 0) {
            run.chunks.emplace_back();
            if (!spare_.empty()) {
                run.chunks.back() = std::move(spare_.back());
                spare_.pop_back();
            } else {
                run.chunks.back().resize(static_cast<std::size_t>(chunkBlocks_ * bytesPerBlock_));
            }
            ++chunksHeld_;
        }
        const std::uint64_t n = std::min(count, chunkBlocks_ - at);
        std::memcpy(run.chunks.back().data() + at * bytesPerBlock_, data, static_cast<std::size_t>(n * bytesPerBlock_));
        run.blocks += n;
        heldBlocks_ += n;
        data += n * bytesPerBlock_;
        count -= n;
    }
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
            if (count >= runBlocks_ && (after == runs_.end() || after->first != start + count)) {
                writeNow(start, count, in);
                return;
            }
        }
        auto room = [&] { return std::min(count, runBlocks_ - (run == runs_.end() ? 0 : run->second.blocks)); };
        std::uint64_t n = room();
        // The fullest runs make room, this one too where it is the fullest.
        while (chunksHeld_ + chunksFor(run, n) > chunkLimit_) {
            send(std::max_element(runs_.begin(), runs_.end(),
                                  [](const auto& a, const auto& b) { return a.second.blocks < b.second.blocks; }));
            run = endingAt(start);
            n = room();
        }
        if (run == runs_.end())
            run = runs_.emplace(start, Run{}).first;
        append(run->second, in, n);
        start += n;
        in += n * bytesPerBlock_;
        count -= n;
        if (run->second.blocks == runBlocks_)
            send(run);
    }
}

void WriteGather::writeNow(std::uint64_t start, std::uint64_t count, const std::uint8_t* data)
{
    if (!write_(start, count, data))
        throw XDiskError(TOVRA_HERE,
                         std::make_shared<Core::ErrorString>("Blocks " + std::to_string(start) + " to " +
                                                             std::to_string(start + count - 1) + " were not written"));
}

WriteGather::Runs::iterator WriteGather::send(Runs::iterator run)
{
    // The runs that adjoin it go in the same write, as far as a run goes.
    auto stop = std::next(run);
    std::uint64_t blocks = run->second.blocks;
    std::size_t chunks = run->second.chunks.size();
    for (; stop != runs_.end() && stop->first == run->first + blocks && blocks + stop->second.blocks <= runBlocks_;
         ++stop) {
        blocks += stop->second.blocks;
        chunks += stop->second.chunks.size();
    }
    const std::uint8_t* data = run->second.chunks.front().data();
    if (chunks > 1) {
        sending_.resize(static_cast<std::size_t>(blocks * bytesPerBlock_));
        std::uint8_t* at = sending_.data();
        for (auto it = run; it != stop; ++it) {
            for (std::uint64_t done = 0; done < it->second.blocks; done += chunkBlocks_) {
                const std::uint64_t n = std::min(chunkBlocks_, it->second.blocks - done);
                std::memcpy(at, it->second.chunks[static_cast<std::size_t>(done / chunkBlocks_)].data(),
                            static_cast<std::size_t>(n * bytesPerBlock_));
                at += n * bytesPerBlock_;
            }
        }
        data = sending_.data();
    }
    writeNow(run->first, blocks, data);
    heldBlocks_ -= blocks;
    chunksHeld_ -= chunks;
    for (auto it = run; it != stop; ++it)
        for (UnfilledPageBytes& chunk : it->second.chunks)
            spare_.push_back(std::move(chunk));
    return runs_.erase(run, stop);
}

void WriteGather::flush()
{
    for (auto run = runs_.begin(); run != runs_.end();)
        run = send(run);
}

} // namespace Tovra::Disk
