// Writes of a new filesystem gathered before they leave: a write that goes
// on from the end of one gathered joins it, one within it overwrites it in
// place, and once enough is gathered every run leaves in disk order. Reads
// of the destination see what is gathered. Positions and counts are in blocks.
// Where a hand is given, a run of at least takeBytes leaves through it with
// its memory, and so does a write that long given its own buffer; the
// buffer the hand leaves holds a later run.
#pragma once

#include "Disk/Cache/StandardCache.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace Tovra::Ext {

class GatheredWrites {
public:
    // Writes count blocks from first; raises the device's error when it fails.
    using Writer = std::function<void(std::uint64_t first, std::uint64_t count, const std::uint8_t* bytes)>;
    // The same for count blocks held in bytes, whose memory it may take,
    // another buffer (or none) left in its place.
    using Hand = std::function<void(std::uint64_t first, std::uint64_t count, Disk::UnfilledPageBytes& bytes)>;

    GatheredWrites(std::uint32_t blockSize, std::size_t mostBytes, Writer writer, Hand hand = {},
                   std::size_t takeBytes = 0);
    GatheredWrites(const GatheredWrites&) = delete;
    GatheredWrites& operator=(const GatheredWrites&) = delete;

    void write(std::uint64_t first, std::uint64_t count, const std::uint8_t* bytes);
    // The same for count blocks held in bytes, which leave with their
    // memory where they are not gathered.
    void write(std::uint64_t first, std::uint64_t count, Disk::UnfilledPageBytes& bytes);
    // Everything gathered written, in disk order.
    void flush();
    // What is gathered of [first, first + count) copied over out.
    void overlay(std::uint64_t first, std::uint64_t count, std::uint8_t* out) const;
    // The same for bytes [offset, offset + count).
    void overlayBytes(std::uint64_t offset, std::size_t count, std::uint8_t* out) const;
    std::size_t gatheredBytes() const noexcept { return bytes_; }
    std::uint32_t blockSize() const noexcept { return blockSize_; }
    std::size_t runs() const noexcept { return runs_.size(); }

private:
    // Every run that overlaps [first, end) written and dropped.
    void writeOverlapping(std::uint64_t first, std::uint64_t end);
    // Whether count blocks leave through the hand rather than the writer.
    bool handed(std::uint64_t count) const noexcept;
    // The run written and dropped, its memory kept for the next.
    void send(std::map<std::uint64_t, Disk::UnfilledPageBytes>::iterator run);
    // A buffer holding length bytes with room for room: a kept one for a long run.
    Disk::UnfilledPageBytes fresh(const std::uint8_t* bytes, std::size_t length, std::size_t room);
    void keep(Disk::UnfilledPageBytes& bytes);
    // held grown to hold bytes bytes.
    void grow(Disk::UnfilledPageBytes& held, std::size_t bytes);

    std::uint32_t blockSize_;
    std::size_t mostBytes_;
    Writer writer_;
    Hand hand_;
    std::size_t takeBytes_;
    // Runs by their first block; none overlap.
    std::map<std::uint64_t, Disk::UnfilledPageBytes> runs_;
    // Memory of runs that left, used again: fresh memory faults in every page.
    static constexpr std::size_t kKept = 2;
    static constexpr std::size_t kLongRun = 256u << 10;
    std::vector<Disk::UnfilledPageBytes> kept_;
    std::size_t bytes_ = 0;
};

} // namespace Tovra::Ext
