// One open B-tree index of one file: $INDEX_ROOT, the INDX blocks of
// $INDEX_ALLOCATION and the $BITMAP of the blocks in use, all named after
// the index. Hands blocks their storage, keys and comparator, allocates and
// frees blocks, and keeps the list of its open cursors.
#pragma once

#include "Core/NotifyPtr.h"
#include "Filesystem/Ntfs/NTFSIndexBlock.h"
#include "Filesystem/Ntfs/NTFSStreamHandle.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>

namespace Tovra::Filesystem {

class NTFSAttributeRangeCollection;
class NTFSRecordBitmap;
class NTFSCollationRule;
class NTFSFilesystem;
class NTFSIndexBlockCache;
class NTFSIndexCursor;
class NTFSIndexServer;
class NTFSMFTRecord;
using NTFSIndexCursorHandle = Core::NotifyPtr<NTFSIndexCursor>;

// INDEX_ROOT value header offsets.
namespace NTFSIndexRootLayout {
constexpr std::size_t kIndexedAttributeType = 0;
constexpr std::size_t kCollationRule = 4;
constexpr std::size_t kBytesPerIndexBlock = 8;
constexpr std::size_t kClustersPerIndexBlock = 12;
constexpr std::size_t kNodeHeader = 16;
} // namespace NTFSIndexRootLayout

class NTFSIndex : public Core::NotifiedObject<NTFSIndexCursor> {
public:
    static constexpr std::uint32_t kIndexRoot = 0x90;
    static constexpr std::uint32_t kIndexAllocation = 0xA0;
    static constexpr std::uint32_t kBitmap = 0xB0;

    // An existing index; detect fills the rest.
    NTFSIndex(NTFSIndexServer* server, std::uint64_t mftRecordNumber, const std::u16string& indexName,
              const std::u16string& allocationName);
    // A new index; initialise writes its root.
    NTFSIndex(NTFSIndexServer* server, std::uint64_t mftRecordNumber, const std::u16string& indexName,
              const std::u16string& allocationName, std::uint32_t collationRule, std::uint32_t indexedAttributeType,
              bool viewIndex);
    // Flushes; a failure is dropped (a destructor cannot report it).
    ~NTFSIndex() override;

    void notifyDecrement(NTFSIndexCursor* cursor, std::uint32_t count) override;
    virtual std::uint32_t getComparatorRuleNumber() const { return collationRule_; }

    bool detect(const NTFSIndexHandle& self);
    // Opens the index over streams the caller has opened.
    bool detectStreams(const NTFSIndexHandle& self, const NTFSStreamHandle& root, const NTFSStreamHandle& allocation,
                       const NTFSStreamHandle& bitmap);
    bool initialise(const NTFSIndexHandle& self);
    bool openStreams();
    bool createStreams();

    NTFSIndexBlockHandle getIndexBlock(const NTFSIndexHandle& self, const NTFSIndexBlockCacheKey& key);
    NTFSIndexBlockHandle allocateBlock(const NTFSIndexHandle& self, const NTFSIndexBlockHandle& source);
    NTFSIndexBlockHandle allocateBlockFromRoot(const NTFSIndexBlockHandle& root);
    bool deallocateBlock(std::int64_t vcn);
    bool createAllocationStreamAndBitmap();
    bool createBitmap();
    bool detectBitmap();
    // The allocation stream's allocated length in whole blocks; false when
    // it cannot be set or would cut off blocks of the stream.
    bool setAllocatedLength(std::uint64_t length);

    int collate(const std::uint8_t* entryA, const std::uint8_t* entryB) const;
    NTFSIndexCursorHandle getCursor(const NTFSIndexHandle& self);
    // Writes the block bitmap; raises when it is not written.
    void flush();
    void reloadIndexRootStream();
    std::uint64_t getNonResidentBytesUsed() const;
    std::uint32_t getBufferSize() const { return blockSize_; }
    std::uint32_t getClusterSize() const;
    // Bytes of allocation stream per VCN: 512 for blocks smaller than a cluster.
    std::uint32_t getBytesPerVcn() const;

    std::uint64_t getMftRecordNumber() const { return mftRecordNumber_; }
    NTFSAttributeRangeCollection* getCollection() const;
    NTFSIndexServer* getIndexServer() const { return server_; }
    NTFSFilesystem* getFilesystem() const;
    NTFSIndexBlockCache* getIndexBlockCache() const;
    std::u16string getIndexName() const { return indexName_; }
    NTFSStreamHandle getAllocationStream() const { return allocationStream_; }
    NTFSStreamHandle getRootStream() const { return rootStream_; }
    std::uint32_t getCollationRuleNumber() const { return collationRule_; }
    std::uint32_t getIndexedAttributeType() const { return indexedAttributeType_; }
    std::uint8_t getClustersPerBlock() const { return clustersPerBlock_; }
    bool isViewIndex() const { return viewIndex_; }
    bool hasRootBlock() const { return static_cast<bool>(rootBlock_); }
    const NTFSIndexBlockHandle& getRootBlock() const { return rootBlock_; }
    void releaseRootBlock();
    std::size_t getCursorCount() const { return cursors_.size(); }
    const std::list<NTFSIndexCursorHandle>& getCursors() const { return cursors_; }
    std::uint64_t getBlocksInUseCount() const { return blocksInUse_; }
    void setBlocksInUseCount(std::uint64_t count) { blocksInUse_ = count; }
    NTFSRecordBitmap* getBlockBitmap() const { return blockBitmap_.get(); }
    const NTFSIndexBlockCacheKey& getBlockKey() const { return blockKey_; }
    bool isLoggingEnabled() const { return false; }

private:
    NTFSStreamHandle openStream(std::uint32_t type, const std::u16string& name) const;
    // The next free block number, its bit set and the streams grown to
    // cover it; XNTFSDiskFull with nothing kept when they cannot grow, and
    // XNTFSUnexpectedError at the line given when no bit is free.
    std::int64_t allocateBlockVcn(int line);
    // The block bitmap over the two streams, new or as stored.
    bool makeBitmap(bool created);
    // Deletes a new allocation stream and bitmap again.
    void removeAllocationStreamAndBitmap();

    bool viewIndex_ = false;
    NTFSStreamHandle rootStream_;
    NTFSStreamHandle allocationStream_;
    NTFSStreamHandle bitmapStream_;
    std::shared_ptr<NTFSRecordBitmap> blockBitmap_;
    NTFSIndexServer* server_;
    std::uint64_t mftRecordNumber_;
    std::u16string indexName_;
    std::u16string allocationName_;
    std::shared_ptr<NTFSCollationRule> comparator_;
    NTFSIndexBlockCacheKey blockKey_;
    std::uint32_t collationRule_ = 0;
    std::uint32_t indexedAttributeType_ = 0;
    std::uint32_t blockSize_ = 0;
    std::uint8_t clustersPerBlock_ = 0;
    std::uint64_t blocksInUse_ = 0;
    std::list<NTFSIndexCursorHandle> cursors_;
    NTFSIndexBlockHandle rootBlock_;
};

// An index compared by a rule its creator names, whatever its root says.
class NTFSComplexIndex : public NTFSIndex {
public:
    NTFSComplexIndex(NTFSIndexServer* server, std::uint64_t mftRecordNumber, const std::u16string& indexName,
                     const std::u16string& allocationName, std::int32_t comparatorRule);
    NTFSComplexIndex(NTFSIndexServer* server, std::uint64_t mftRecordNumber, const std::u16string& indexName,
                     const std::u16string& allocationName, std::uint32_t collationRule, std::int32_t comparatorRule,
                     std::uint32_t indexedAttributeType);
    std::uint32_t getComparatorRuleNumber() const override { return static_cast<std::uint32_t>(comparatorRule_); }

private:
    std::int32_t comparatorRule_;
};

} // namespace Tovra::Filesystem
