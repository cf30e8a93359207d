// An allocation bitmap kept in an NTFS bitmap stream, one bit per unit, a
// set bit meaning allocated; read in nodes of 4,096 bytes on demand, the 32
// last used kept, dirty ones written by explicit, checked flushes.
#pragma once

#include "Utilities/Containers/KeyedLruList.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Tovra::Filesystem {

class NTFSAttribute;

class NTFSBitmap {
public:
    static constexpr std::uint64_t kNodeBits = 32768;
    static constexpr std::size_t kNodeBytes = 4096;
    static constexpr std::size_t kCachedNodes = 32;

    NTFSBitmap(std::shared_ptr<NTFSAttribute> stream, std::uint64_t bitmapSize);
    // Writes what is dirty; a failure is logged (a destructor cannot report it).
    virtual ~NTFSBitmap();

    // Counts the bits; false when the stream is shorter than the bitmap.
    virtual bool detect();
    std::uint64_t getBitmapSize() const { return bitmapSize_; }
    std::uint64_t getFreeBits() const { return freeBits_; }
    std::uint64_t getAllocatedBits() const { return allocatedBits_; }

    // Bits past the bitmap's size count as allocated.
    bool checkAllocated(std::uint64_t bit);
    bool checkContiguousDeallocatedRun(std::uint64_t count, std::uint64_t start);
    bool checkContiguousAllocatedRun(std::uint64_t count, std::uint64_t start);
    void allocateContiguousRun(std::uint64_t start, std::uint64_t count);
    void deallocateContiguousRun(std::uint64_t start, std::uint64_t count);
    // The first run of count clear bits from the hint on, wrapping to 0.
    std::optional<std::uint64_t> findContiguousRun(std::uint64_t count, std::uint64_t hint);
    // Writes every dirty node; false when one was not written whole.
    bool flush();

    // Bit counts of a bitmap stream's bytes: the set ones among the first bits.
    static std::uint64_t countSetBits(const std::uint8_t* bytes, std::size_t length, std::uint64_t bits);

private:
    struct Node {
        std::vector<std::uint8_t> bytes;
        bool dirty = false;
    };
    Node& node(std::uint64_t index);
    void setBits(std::uint64_t start, std::uint64_t count, bool value);
    bool writeNode(std::uint64_t index, Node& node);

    std::shared_ptr<NTFSAttribute> stream_;
    std::uint64_t bitmapSize_;
    std::uint64_t freeBits_ = 0;
    std::uint64_t allocatedBits_ = 0;
    Utilities::KeyedLruList<std::uint64_t, std::shared_ptr<Node>> nodes_{kCachedNodes};
    bool writeFailed_ = false;
};

} // namespace Tovra::Filesystem
