// Writes held in memory and sent to the device in disk order: pieces that
// adjoin grow into one run, and a run leaves in one write once it is as
// long as the shortest write worth sending. A piece of at least that that
// adjoins nothing held goes to the device at once. The runs are held in
// chunks of memory drawn from a budget; with the budget spent, the fullest
// runs leave to make room. Each run is one buffer, so it leaves as it is:
// handed to the device, which may take its memory (a run of a whole run's
// buffer while those fit the budget, else one that grows). A write over
// blocks held sends everything held first, so that the newer bytes land
// last. A write that fails keeps that run and the ones after it held and is
// raised, naming its blocks.
#pragma once

#include "Disk/Cache/StandardCache.h"

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace Tovra::Disk {

class WriteGather {
public:
    // Writes count blocks from start; false when the device failed (it may
    // also raise its own error).
    using Write = std::function<bool(std::uint64_t start, std::uint64_t count, const std::uint8_t* data)>;
    // Writes count blocks held in bytes, and may take their memory, leaving
    // a spare buffer (or none) in its place; else as Write.
    using Hand = std::function<bool(std::uint64_t start, std::uint64_t count, UnfilledPageBytes& bytes)>;

    // Runs of up to runBytes, held in chunks of chunkBytes, budgetBytes of
    // them at most (at least one run's); all in whole blocks. Runs leave
    // through hand where given, else through write.
    WriteGather(std::uint64_t bytesPerBlock, std::uint64_t budgetBytes, std::uint64_t chunkBytes,
                std::uint64_t runBytes, Write write, Hand hand = {});
    WriteGather(const WriteGather&) = delete;
    WriteGather& operator=(const WriteGather&) = delete;

    // Keeps a copy of count blocks from start, or writes them at once.
    void add(std::uint64_t start, std::uint64_t count, const void* data);
    // Whether any of the blocks is held.
    bool holds(std::uint64_t start, std::uint64_t count) const;
    // Everything held to the device, in disk order.
    void flush();
    std::uint64_t heldBytes() const noexcept { return heldBlocks_ * bytesPerBlock_; }

private:
    struct Run {
        // The run's blocks from the start; its size is the room it has.
        UnfilledPageBytes bytes;
        std::uint64_t blocks = 0;
    };
    using Runs = std::map<std::uint64_t, Run>;
    // The run that ends where start begins, if any.
    Runs::iterator endingAt(std::uint64_t start);
    // Chunks the run (or a new one) takes in addition for count more blocks.
    std::size_t chunksFor(Runs::iterator run, std::uint64_t count) const;
    // The bytes of room a run of had bytes of room takes for blocks: a
    // whole run's while the runs' room stays within the budget, else twice
    // as much as it had, in chunks.
    std::uint64_t roomFor(std::uint64_t had, std::uint64_t blocks) const;
    // Room in the run for blocks, its blocks kept.
    void reserve(Run& run, std::uint64_t blocks);
    void append(Run& run, const std::uint8_t* data, std::uint64_t count);
    // Sends the run (with those that adjoin it) and forgets it, its memory
    // kept; raises when it failed, the run kept.
    Runs::iterator send(Runs::iterator run);
    void writeNow(std::uint64_t start, std::uint64_t count, const std::uint8_t* data);
    // Keeps a whole run's buffer for the next run, while they fit.
    void keepSpare(UnfilledPageBytes& bytes);

    std::uint64_t bytesPerBlock_;
    std::uint64_t chunkBlocks_;
    std::uint64_t runBlocks_;
    std::size_t chunkLimit_;
    std::uint64_t budgetBytes_;
    Write write_;
    Hand hand_;
    // First block -> its run; none overlap.
    Runs runs_;
    std::vector<UnfilledPageBytes> spare_;
    std::size_t chunksHeld_ = 0;
    std::uint64_t heldBlocks_ = 0;
    // The memory of the runs' buffers.
    std::uint64_t roomBytes_ = 0;
};

} // namespace Tovra::Disk
