// An allocation bitmap kept in an NTFS bitmap stream, one bit per unit, a
// set bit meaning allocated; read in nodes of 4,096 bytes on demand, the 32
// last used kept, dirty ones written by checked flushes or when they leave
// the cache. Every node's free runs are summed up in the free-range index,
// so searches read only the nodes they choose from.
#pragma once

#include "Core/NotifyPtr.h"
#include "Filesystem/Ntfs/NTFSBitmapFreeRangeIndex.h"
#include "Filesystem/Ntfs/NTFSBitmapNode.h"
#include "Filesystem/Ntfs/NTFSStreamHandle.h"

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <vector>

namespace Tovra::Filesystem {

class NTFSAttribute;
class NTFSBitmap;

// Clear bits hidden from every search while a holder keeps the range; they
// count as allocated and never reach the stream.
class NTFSReservedBitRange {
public:
    NTFSReservedBitRange(NTFSBitmap* bitmap, std::uint64_t start, std::uint64_t length);
    virtual ~NTFSReservedBitRange() = default;

    // Takes the first count bits for real; the new first bit, all ones for
    // an empty range.
    std::uint64_t allocate(std::uint64_t count);
    void grow(std::uint64_t count);
    void shrink(std::uint64_t count);
    std::uint64_t getStart() const { return start_; }
    std::uint64_t getLength() const { return length_; }
    bool isRemovedFromBitmap() const { return removed_; }
    void setRemovedFromBitmap(bool removed) { removed_ = removed; }
    // Hands a node read after the range was applied its part of the range.
    void checkAndApplyToNewNode(std::shared_ptr<NTFSBitmapNode> node) const;

private:
    void applyToBitmap();
    void removeFromBitmap();

    NTFSBitmap* bitmap_;
    std::uint64_t start_;
    std::uint64_t length_;
    bool removed_ = true;
};

using NTFSReservedBitRangeHandle = Core::NotifyPtr<NTFSReservedBitRange>;

class NTFSBitmap : public Core::NotifiedObject<NTFSReservedBitRange> {
public:
    static constexpr std::uint64_t kNodeBits = 32768;
    static constexpr std::size_t kNodeBytes = 4096;
    static constexpr std::size_t kCachedNodes = 32;
    static constexpr std::uint64_t kNone = ~std::uint64_t{0};

    NTFSBitmap(std::shared_ptr<NTFSAttribute> stream, std::uint64_t bitmapSize, bool sequentialAllocation = false);
    // Keeps the stream's file loaded as long as the bitmap.
    NTFSBitmap(const NTFSStreamHandle& stream, std::uint64_t bitmapSize, bool sequentialAllocation);
    // Writes what is dirty; a failure is logged (a destructor cannot report it).
    ~NTFSBitmap() override;

    // Reads every node once for the index and counts the bits; false when
    // the stream is shorter than the bitmap.
    virtual bool detect();
    std::uint64_t getBitmapSize() const { return bitmapSize_; }
    // Empties the node cache and reads the index again for the new size;
    // the stream has been resized by the owner.
    void setBitmapSize(std::uint64_t bits);
    std::uint64_t getFreeBits() const { return freeBits_; }
    std::uint64_t getAllocatedBits() const { return allocatedBits_; }
    std::uint64_t getReservedBits() const { return reservedBits_; }
    std::uint64_t getHighestAllocatedBit() const { return highestAllocatedBit_; }
    std::uint64_t calculateHighestAllocatedBit();
    // The most bits that may be allocated; all ones for no ceiling.
    void setAllocationCeiling(std::uint64_t bits) { allocationCeiling_ = bits; }
    const std::shared_ptr<NTFSAttribute>& getStream() const { return stream_; }

    // Bits past the bitmap's size count as allocated.
    bool checkAllocated(std::uint64_t bit);
    bool isReserved(std::uint64_t bit) const;
    bool checkContiguousDeallocatedRun(std::uint64_t count, std::uint64_t start);
    bool checkContiguousAllocatedRun(std::uint64_t count, std::uint64_t start);
    std::uint64_t countFreeBits(std::uint64_t start, std::uint64_t count);
    std::uint64_t countAllocatedBits(std::uint64_t start, std::uint64_t count);
    // The caller passes clear bits to the first and set bits to the second.
    void allocateContiguousRun(std::uint64_t start, std::uint64_t count);
    void deallocateContiguousRun(std::uint64_t start, std::uint64_t count);
    void allocateContiguousRunAt(std::uint64_t count, std::uint64_t start) { allocateContiguousRun(start, count); }
    void findAndDeallocateContiguousRun(std::uint64_t count, std::uint64_t start)
    {
        deallocateContiguousRun(start, count);
    }
    // The first run of count clear bits from the hint on, wrapping to 0.
    std::optional<std::uint64_t> findContiguousRun(std::uint64_t count, std::uint64_t hint);
    // A clear run by the bitmap's policy: sequential from the hint or the
    // last allocation, else the hinted bit when clear; then the index's
    // best fit, or its largest run when none fits. The run's length is
    // written back; all ones when no bit is free.
    std::uint64_t findContiguousRun(std::uint64_t& length, const std::uint64_t* hint);
    // Finds and sets a run, perhaps shorter than asked (the count is
    // written back); all ones when none, or count 0 past the ceiling.
    std::uint64_t findAndAllocateContiguousRun(std::uint64_t& count, const std::uint64_t* hint);
    // The index's choice alone.
    std::uint64_t findRunByIndex(std::uint64_t& length);
    // The first clear run at or after the position: its length, 0 when none.
    std::uint64_t findNextForwardRunClear(std::uint64_t position, std::uint64_t& first);

    NTFSReservedBitRangeHandle getReservedRange(std::uint64_t start, std::uint64_t length);
    // Copies of the handles of the reserved ranges, in order of first bit.
    std::vector<NTFSReservedBitRangeHandle> getReservedRanges() const { return reserved_; }
    void applyReservedRange(NTFSReservedBitRange& range);
    void removeReservedRange(NTFSReservedBitRange& range);
    void notifyDecrement(NTFSReservedBitRange* range, std::uint32_t count) override;

    // Writes every dirty node; false when one was not written whole.
    bool flush();

    // Bit counts of a bitmap stream's bytes: the set ones among the first bits.
    static std::uint64_t countSetBits(const std::uint8_t* bytes, std::size_t length, std::uint64_t bits);

    // The node holding the bit, read on a miss; the 32 last used are kept.
    std::shared_ptr<NTFSBitmapNode> getNodeContaining(std::uint64_t bit);
    // The index's entry of the node holding the bit; none past the bitmap.
    NTFSBitmapNodeEntry* getNodeIndexEntryContaining(std::uint64_t bit);
    NTFSBitmapFreeRangeIndex* getFreeRangeIndex() const { return freeRangeIndex_.get(); }
    bool areIndexUpdatesSuspended() const { return indexUpdatesSuspended_; }
    // While suspended nodes keep stale statistics; resuming synchronises the index.
    void setIndexUpdatesSuspended(bool suspended);
    // The clear run ending at the last clear bit at or before the position.
    std::uint64_t findNextBackwardRunClear(std::uint64_t position, std::uint64_t& first);

protected:
    // Drops the nodes from the one holding the bit on; dirty ones are written.
    void dropNodesFrom(std::uint64_t bit);

private:
    // The entry of the node at the position, the node read when its entry is empty.
    const NTFSBitmapNodeEntry& entryAt(std::uint64_t position);
    // Drops a node from the cache, writing it first when dirty.
    void dropNode(std::list<std::shared_ptr<NTFSBitmapNode>>::iterator at);
    void recount();
    void setRun(std::uint64_t start, std::uint64_t count, bool set);
    std::uint64_t nodeCount() const { return (bitmapSize_ + kNodeBits - 1) / kNodeBits; }

    NTFSStreamHandle handle_;
    std::shared_ptr<NTFSAttribute> stream_;
    std::uint64_t freeBits_ = 0;
    std::uint64_t allocatedBits_ = 0;
    std::uint64_t reservedBits_ = 0;
    std::list<std::shared_ptr<NTFSBitmapNode>> nodeCache_;
    std::vector<NTFSReservedBitRangeHandle> reserved_;
    std::uint64_t bitmapSize_;
    std::uint64_t currentNodeStart_ = kNone;
    std::uint64_t currentNodeLength_ = 0;
    bool sequential_;
    std::uint64_t nextSearchPosition_ = 0;
    std::unique_ptr<NTFSBitmapFreeRangeIndex> freeRangeIndex_;
    bool indexUpdatesSuspended_ = false;
    std::uint64_t highestAllocatedBit_ = 0;
    std::uint64_t allocationCeiling_ = kNone;
    bool writeFailed_ = false;
};

} // namespace Tovra::Filesystem
