// Writes of a restore held behind the CRC comparisons in flight: each waits
// for every comparison added before it, goes out in order once they have
// passed, and is never written when one of them fails. Positions and counts
// are in units (a block, a sector); reads of the destination see what is held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <vector>

namespace Tovra {

class CrcComparisons;

class HeldWrites {
public:
    // Writes count units from first; raises the device's error when it fails.
    using Writer = std::function<void(std::uint64_t first, std::uint32_t count, const std::uint8_t* bytes)>;
    // Adjacent writes that wait for the same comparisons are joined up to this.
    static constexpr std::size_t kJoinedBytes = 1u << 20;
    // A held write's buffer larger than twice its bytes and by more than
    // this is cut to them.
    static constexpr std::size_t kTrimmedSlack = 64u << 10;

    explicit HeldWrites(Writer writer);
    HeldWrites(const HeldWrites&) = delete;
    HeldWrites& operator=(const HeldWrites&) = delete;
    ~HeldWrites();

    // The comparisons that hold writes of unitBytes a unit (null: none is
    // held); what is still held is dropped.
    void holdFor(CrcComparisons* comparisons, std::uint32_t unitBytes);

    // Held when a comparison is in flight (the bytes copied); false when none
    // is, once what has passed is written: the caller then writes at once.
    // Past mostHeldBytes the oldest comparisons are made, which writes what
    // they held.
    bool hold(std::uint64_t first, std::uint32_t count, const std::uint8_t* bytes);
    // The same, the caller's bytes taken over: bytes then holds a buffer of
    // the same size to read on into.
    bool hold(std::uint64_t first, std::uint32_t count, std::vector<std::uint8_t>& bytes);

    // The held units of [first, first + count) copied over out.
    void overlay(std::uint64_t first, std::uint64_t count, std::uint8_t* out) const;
    // The held bytes of [offset, offset + count) copied over out.
    void overlayBytes(std::uint64_t offset, std::size_t count, std::uint8_t* out) const;

    bool empty() const noexcept { return held_.empty(); }
    std::size_t heldBytes() const noexcept { return heldBytes_; }
    // The memory of the held writes' buffers and of the spares kept for
    // the next: together at most mostHeldBytes, but for the write last held.
    std::size_t heldMemory() const noexcept { return heldMemory_ + spareBytes_; }
    std::size_t mostHeldBytes = 32u << 20;

private:
    struct Held {
        std::uint64_t waitsFor = 0; // comparisons that must pass first
        std::uint64_t first = 0;
        std::uint32_t count = 0;
        std::vector<std::uint8_t> bytes;
    };

    // Every held write of a comparison up to passed, in order.
    void release(std::uint64_t passed);
    // Whether a write is held now; what has passed is written first.
    bool holds();
    // Whether length bytes at first follow the last held write and wait as it does.
    bool joinsLast(std::uint64_t first, std::size_t length) const;
    void push(Held write);
    // The last held write's buffer cut to its bytes when it is much larger.
    void trimLast();
    // A buffer kept for the next hold while the memory allows.
    void keepSpare(std::vector<std::uint8_t> bytes);
    // count units more held in the last write.
    void noteHeld(std::uint32_t count);
    void clearIndex();
    // Makes the oldest comparisons while too much is held.
    void limit();
    std::vector<std::uint8_t> spare();

    Writer writer_;
    CrcComparisons* comparisons_ = nullptr;
    std::uint32_t unitBytes_ = 0;
    std::deque<Held> held_;
    std::size_t heldBytes_ = 0;
    // The capacity of the held writes' buffers.
    std::size_t heldMemory_ = 0;
    // Each held write's number by its first unit; the number of
    // held_.front(); the most units of one held write.
    std::multimap<std::uint64_t, std::uint64_t> byFirst_;
    std::uint64_t firstSeq_ = 0;
    std::uint32_t longest_ = 0;
    // The numbers an overlay found.
    mutable std::vector<std::uint64_t> found_;
    // Buffers of written holds kept for the next.
    std::vector<std::vector<std::uint8_t>> spares_;
    std::size_t spareBytes_ = 0;
};

} // namespace Tovra
