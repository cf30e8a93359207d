// One node of an NTFS index B-tree in memory: its on-disk image and the
// entry objects over it, with the node operations (search, placing and
// removing entries, split, merge, the root's move into a new block).
#pragma once

#include "Core/NotifyPtr.h"
#include "Filesystem/Ntfs/NTFSIndexEntry.h"
#include "Filesystem/Ntfs/NTFSStreamHandle.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Tovra::Filesystem {

class NTFSIndex;
using NTFSIndexHandle = Core::NotifyPtr<NTFSIndex>;

// Index node header offsets; entry offsets count from its start.
namespace NTFSIndexNodeHeader {
constexpr std::size_t kEntriesOffset = 0;
constexpr std::size_t kUsedSize = 4;
constexpr std::size_t kAllocatedSize = 8;
constexpr std::size_t kFlags = 12;
constexpr std::size_t kLength = 16;
constexpr std::uint8_t kFlagHasSubNodes = 0x01;
} // namespace NTFSIndexNodeHeader

// A block's identity on its volume: base record, attribute instance, VCN
// (-1 for the root). anyVcn makes the VCN take no part in comparisons.
struct NTFSIndexBlockCacheKey {
    std::uint64_t baseRecordNumber = 0;
    std::int64_t vcn = -1;
    std::uint16_t attributeInstance = 0;
    bool anyVcn = false;

    bool operator<(const NTFSIndexBlockCacheKey& other) const;
    bool operator==(const NTFSIndexBlockCacheKey& other) const;
    NTFSIndexBlockCacheKey withVcn(std::int64_t newVcn) const
    {
        NTFSIndexBlockCacheKey key = *this;
        key.vcn = newVcn;
        return key;
    }
};

class NTFSIndexBlock {
public:
    using EntryPointer = std::shared_ptr<NTFSIndexEntry>;

    NTFSIndexBlock(const NTFSStreamHandle& stream, const NTFSIndexHandle& index, const NTFSIndexBlockCacheKey& key);
    // A block of the source's index at another VCN; no image yet.
    NTFSIndexBlock(const NTFSIndexBlockHandle& source, std::int64_t vcn);
    virtual ~NTFSIndexBlock();
    NTFSIndexBlock(const NTFSIndexBlock&) = delete;
    NTFSIndexBlock& operator=(const NTFSIndexBlock&) = delete;

    virtual bool detect(NTFSIndexBlockHandle self) = 0;
    virtual void initialise(NTFSIndexBlockHandle self) = 0;
    virtual void erase();
    virtual bool createEntryAtIndex(NTFSIndexBlockHandle self, const std::uint8_t* entry, std::uint64_t number);
    virtual bool insertEntryAtIndex(NTFSIndexBlockHandle self, const EntryPointer& entry, std::uint64_t number);
    virtual std::uint32_t getBufferLimit() { return getBufferLength(); }
    // Writes a dirty image; raises when the write does not go through
    // (the block stays dirty then).
    virtual void flush() = 0;
    virtual std::uint32_t getBufferLength();
    virtual bool adjustBufferLength(std::int32_t) { return false; }

    const NTFSIndexBlockCacheKey& getKey() const { return key_; }
    std::int64_t getVcn() const { return key_.vcn; }
    bool isRoot() const { return key_.vcn == -1; }
    NTFSIndexHandle getIndex() const { return index_; }
    NTFSIndex* getIndexPointer() const { return indexPointer_; }
    const NTFSStreamHandle& getStream() const { return stream_; }
    std::uint8_t* getNodeHeader() const { return nodeHeader_; }
    std::uint8_t* getBlockStart() const { return blockStart_; }
    std::uint8_t getIndexNodeFlags() const;
    void setIndexNodeFlags(std::uint8_t flags);
    std::uint32_t getEntriesOffset() const;
    std::uint32_t getUsedSize() const;
    std::uint32_t getAllocatedSize() const;
    std::uint32_t getFreeRoom() const { return getAllocatedSize() - getUsedSize(); }
    void markDirty() { dirty_ = true; }
    bool isDirty() const { return dirty_; }
    bool isErased() const { return erased_; }
    std::uint32_t getBytesPerVcn() const { return bytesPerVcn_; }
    void setErased() { erased_ = true; }
    std::uint32_t getEntryCount() const;
    void setIndex(const NTFSIndexHandle& index);
    void releaseIndex();
    void setStream(const NTFSStreamHandle& stream) { stream_ = stream; }
    EntryPointer getIndexEntry(std::uint64_t number) const;
    EntryPointer getLastIndexEntry() const;
    const std::vector<EntryPointer>& getEntries() const { return entryTable_; }

    // The first entry not before the key (the end entry when every key is
    // before it) and the comparison there: -1, 0 or 1.
    std::uint64_t binarySearch(const std::uint8_t* searchEntry, int& comparison);
    // Builds the entry table from the image; an entry that is not well
    // formed or runs past the used size is bad data.
    void loadEntries(NTFSIndexBlockHandle self);
    bool eraseEntry(const EntryPointer& entry);
    // Replaces oldLength bytes at the offset by newLength bytes.
    bool notifyUpdate(std::uint32_t offset, std::uint32_t oldLength, std::uint32_t newLength);
    void shiftSuccessorEntries(const NTFSIndexEntry& entry, std::int32_t delta);
    // Splits this full block into a new left block and this one; the
    // median leaves detached with the left block as its child. vcn and
    // number say where the new entry went.
    void splitBlockAndInsertEntryAt(EntryPointer& median, NTFSIndexBlockHandle self, const EntryPointer& entry,
                                    std::int64_t& vcn, std::uint64_t& number);
    bool unsplitBlock(NTFSIndexBlockHandle self, const EntryPointer& separator, std::int64_t vcn, std::uint64_t number);
    // Moves every entry of the root into a new allocation block.
    void createClonedBlockAndTransferEntries(NTFSIndexBlockHandle& block);
    // Writes a dirty image (false when that failed) and drops the entries.
    bool releaseInternalReferences();

protected:
    // Storage for an image of the length, its start aligned to the alignment.
    void allocateStorage(std::uint32_t length, std::uint32_t alignment);
    void setBlockGeometry(std::uint32_t length, std::uint32_t bytesPerVcn)
    {
        blockLength_ = length;
        bytesPerVcn_ = bytesPerVcn;
    }
    // Re-points every placed entry after the image moved in memory.
    void repointEntries();
    void setNodeHeader(std::uint8_t* header) { nodeHeader_ = header; }
    void setBlockStart(std::uint8_t* start) { blockStart_ = start; }
    std::vector<std::uint8_t>& getStorage() { return storage_; }
    void clearDirty() { dirty_ = false; }
    void clearErased() { erased_ = false; }
    void setEntriesOffset(std::uint32_t value);
    void setUsedSize(std::uint32_t value);
    void setAllocatedSize(std::uint32_t value);
    std::vector<EntryPointer>& entryTable() { return entryTable_; }
    bool hasImage() const { return blockStart_ != nullptr; }
    // Re-numbers and re-places the table's entries from the number on.
    void replaceFrom(std::size_t number, std::uint32_t offset);
    void logLine(const char* text) const;

private:
    NTFSIndexHandle index_;
    NTFSIndex* indexPointer_ = nullptr;
    NTFSStreamHandle stream_;
    std::vector<std::uint8_t> storage_;
    std::uint8_t* blockStart_ = nullptr;
    bool dirty_ = false;
    std::uint8_t* nodeHeader_ = nullptr;
    NTFSIndexBlockCacheKey key_;
    std::vector<EntryPointer> entryTable_;
    std::uint32_t savedEntryCount_ = 0;
    bool erased_ = false;
    // The index's block geometry, kept for writes after the index is gone.
    std::uint32_t blockLength_;
    std::uint32_t bytesPerVcn_;
};

} // namespace Tovra::Filesystem
