// One entry of an NTFS index: a view of its bytes inside the block that
// holds it (placed), or a private copy of them (detached).
#pragma once

#include "Core/NotifyPtr.h"

#include <cstdint>
#include <vector>

namespace Tovra::Filesystem {

class NTFSIndexBlock;
using NTFSIndexBlockHandle = Core::NotifyPtr<NTFSIndexBlock>;

// INDEX ENTRY offsets (little-endian).
namespace NTFSIndexEntryLayout {
constexpr std::size_t kFileReference = 0;
constexpr std::size_t kDataOffset = 0;
constexpr std::size_t kDataLength = 2;
constexpr std::size_t kEntryLength = 8;
constexpr std::size_t kKeyLength = 10;
constexpr std::size_t kFlags = 12;
constexpr std::size_t kKey = 16;
constexpr std::uint16_t kFlagSubNode = 0x0001;
constexpr std::uint16_t kFlagEnd = 0x0002;
} // namespace NTFSIndexEntryLayout

class NTFSIndexEntry {
public:
    static constexpr std::uint8_t flagPersistenceDataCopied = 0x01;

    // A detached copy of the bytes, without sub-node and flags.
    explicit NTFSIndexEntry(const std::uint8_t* entry);
    // Placed: a view of the block's node header + offset.
    NTFSIndexEntry(const NTFSIndexBlockHandle& block, std::uint32_t offset, std::uint64_t index);
    // Copies are always detached.
    NTFSIndexEntry(const NTFSIndexEntry& other);
    NTFSIndexEntry& operator=(const NTFSIndexEntry& other);
    virtual ~NTFSIndexEntry();

    // The length of a view-index entry of that key and data, without sub-node.
    static std::uint32_t entryLengthFor(std::uint16_t keyLength, std::uint16_t dataLength);
    // Formats a view-index entry; false when the capacity is too small.
    static bool makeIndexEntryFromKeyAndData(std::uint8_t* buffer, std::size_t capacity, const void* key,
                                             std::uint16_t keyLength, const void* data, std::uint16_t dataLength);
    // True when an entry of at most available bytes is well formed: a
    // length of 16 or more, a multiple of 8, within the bytes, holding its
    // key and its sub-node VCN.
    static bool isWellFormed(const std::uint8_t* entry, std::uint64_t available);

    int collationMethod(const NTFSIndexEntry& other) const;
    bool operator==(const NTFSIndexEntry& other) const { return collationMethod(other) == 0; }
    bool operator!=(const NTFSIndexEntry& other) const { return collationMethod(other) != 0; }
    bool operator<(const NTFSIndexEntry& other) const { return collationMethod(other) < 0; }
    bool operator<=(const NTFSIndexEntry& other) const { return collationMethod(other) <= 0; }
    bool operator>(const NTFSIndexEntry& other) const { return collationMethod(other) > 0; }
    bool operator>=(const NTFSIndexEntry& other) const { return collationMethod(other) >= 0; }

    // Takes the entry out of its block; the object keeps its bytes.
    bool erase();
    void takeTemporaryCopyOfPersistence();
    // The block has made the room; a detached entry copies its bytes in.
    void setParentBlock(const NTFSIndexBlockHandle& block, std::uint32_t offset, std::uint64_t index);
    void setPositionInParentBlock(std::uint32_t offset, std::uint64_t index);
    bool setAsChildless();
    void setSubBlockVcn(std::int64_t vcn);
    bool setAsEndEntry();

    std::uint8_t* getEntry() const { return entry_; }
    std::uint16_t getEntryLength() const;
    std::uint16_t getKeyLength() const;
    std::uint16_t getEntryFlags() const;
    bool hasKey() const { return getKeyLength() != 0; }
    std::uint8_t* getKey() const;
    std::uint8_t* getData() const;
    std::uint16_t getDataLength() const;
    // The data of a view-index entry when it holds at least minimum bytes,
    // all within the entry; else none.
    std::uint8_t* getDataWithin(std::uint16_t minimum) const;
    bool hasSubBlock() const { return (getEntryFlags() & NTFSIndexEntryLayout::kFlagSubNode) != 0; }
    bool isChildless() const { return !hasSubBlock(); }
    std::int64_t getSubBlockVcn() const;
    bool isEndEntry() const { return (getEntryFlags() & NTFSIndexEntryLayout::kFlagEnd) != 0; }
    bool isPersistenceDataCopied() const { return (flags_ & flagPersistenceDataCopied) != 0; }
    const NTFSIndexBlockHandle& getParentBlock() const { return parent_; }
    std::uint32_t getOffsetInBlock() const { return offset_; }
    std::uint64_t getIndexInBlock() const { return index_; }
    bool isFirstInBlock() const { return index_ == 0; }
    bool isOnlyEntryInBlock() const { return index_ == 0 && isEndEntry(); }
    void markParentBlockDirty();

private:
    void copyToPrivate(const std::uint8_t* bytes, std::size_t length);
    void setLengthField(std::uint16_t length);
    void setFlagsField(std::uint16_t flags);

    NTFSIndexBlockHandle parent_;
    std::uint32_t offset_ = 0;
    std::uint8_t* entry_ = nullptr;
    std::uint64_t index_ = 0;
    std::uint8_t flags_ = 0;
    std::vector<std::uint8_t> copy_;
};

} // namespace Tovra::Filesystem
