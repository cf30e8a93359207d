#include "Filesystem/Ntfs/NTFSIndex.h"

#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Filesystem/Ntfs/NTFSAttribute.h"
#include "Filesystem/Ntfs/NTFSAttributeRange.h"
#include "Filesystem/Ntfs/NTFSAttributeRangeCollection.h"
#include "Filesystem/Ntfs/NTFSBitmap.h"
#include "Filesystem/Ntfs/NTFSCollationRule.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSExtentList.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSIndexAllocationBlock.h"
#include "Filesystem/Ntfs/NTFSIndexBlockCache.h"
#include "Filesystem/Ntfs/NTFSIndexCursor.h"
#include "Filesystem/Ntfs/NTFSIndexRootBlock.h"
#include "Filesystem/Ntfs/NTFSIndexServer.h"
#include "Filesystem/Ntfs/NTFSMFTRecord.h"
#include "Filesystem/Ntfs/NTFSNonResidentAttributeRange.h"
#include "Filesystem/Ntfs/NTFSRecordBitmap.h"
#include "Filesystem/Ntfs/NTFSResidentAttribute.h"
#include "Filesystem/Ntfs/NTFSStreamServer.h"

#include <algorithm>

namespace Tovra::Filesystem {

namespace {

constexpr const char* kClassName = "NTFSIndex";
constexpr const char* kSource = "src/Filesystem/NTFSIndex";
constexpr std::uint32_t kBitmapGrowth = 8;
// A root holding only its end entry with a sub-node.
constexpr std::uint64_t kPushedRootLength = 16 + 16 + 24;

} // namespace

NTFSIndex::NTFSIndex(NTFSIndexServer* server, std::uint64_t mftRecordNumber, const std::u16string& indexName,
                     const std::u16string& allocationName)
    : server_(server), mftRecordNumber_(mftRecordNumber), indexName_(indexName), allocationName_(allocationName)
{
    Core::TraceScope trace(kClassName, "Constructor");
}

NTFSIndex::NTFSIndex(NTFSIndexServer* server, std::uint64_t mftRecordNumber, const std::u16string& indexName,
                     const std::u16string& allocationName, std::uint32_t collationRule,
                     std::uint32_t indexedAttributeType, bool viewIndex)
    : viewIndex_(viewIndex), server_(server), mftRecordNumber_(mftRecordNumber), indexName_(indexName),
      allocationName_(allocationName), collationRule_(collationRule), indexedAttributeType_(indexedAttributeType)
{
    Core::TraceScope trace(kClassName, "Constructor new");
}

NTFSIndex::~NTFSIndex()
{
    Core::TraceScope trace(kClassName, "Destructor");
    try {
        flush();
    } catch (const Core::GeneralException&) {
    }
    rootBlock_.reset();
    cursors_.clear();
    comparator_.reset();
    blockBitmap_.reset();
    bitmapStream_.reset();
    allocationStream_.reset();
    rootStream_.reset();
}

NTFSFilesystem* NTFSIndex::getFilesystem() const
{
    return server_ ? server_->getFilesystem() : nullptr;
}

NTFSIndexBlockCache* NTFSIndex::getIndexBlockCache() const
{
    return server_ ? server_->getIndexBlockCache().get() : nullptr;
}

NTFSAttributeRangeCollection* NTFSIndex::getCollection() const
{
    return rootStream_.hasAttribute() ? rootStream_.getAttribute()->getCollection() : nullptr;
}

std::uint32_t NTFSIndex::getClusterSize() const
{
    NTFSFilesystem* volume = getFilesystem();
    return volume ? volume->getBytesPerCluster() : 0;
}

std::uint32_t NTFSIndex::getBytesPerVcn() const
{
    const std::uint32_t cluster = getClusterSize();
    return blockSize_ < cluster ? 512 : cluster;
}

NTFSStreamHandle NTFSIndex::openStream(std::uint32_t type, const std::u16string& name) const
{
    NTFSStreamServer* streams = server_ ? server_->getStreamServer() : nullptr;
    return streams ? streams->getStreamHandle(mftRecordNumber_, type, name) : NTFSStreamHandle();
}

bool NTFSIndex::openStreams()
{
    Core::TraceScope trace(kClassName, "openStreams");
    rootStream_.reset();
    allocationStream_.reset();
    bitmapStream_.reset();
    rootStream_ = openStream(kIndexRoot, indexName_);
    if (!rootStream_.hasAttribute())
        return false;
    allocationStream_ = openStream(kIndexAllocation, allocationName_);
    if (!allocationStream_.hasAttribute())
        return true;
    bitmapStream_ = openStream(kBitmap, indexName_);
    return bitmapStream_.hasAttribute();
}

bool NTFSIndex::createStreams()
{
    rootStream_ = openStream(kIndexRoot, indexName_);
    if (!rootStream_.hasAttribute())
        throwNTFSUnexpectedError(kSource, 416);
    return true;
}

bool NTFSIndex::detect(const NTFSIndexHandle& self)
{
    Core::TraceScope trace(kClassName, "detect");
    if (!openStreams())
        return false;
    return detectStreams(self, rootStream_, allocationStream_, bitmapStream_);
}

bool NTFSIndex::detectStreams(const NTFSIndexHandle& self, const NTFSStreamHandle& root,
                              const NTFSStreamHandle& allocation, const NTFSStreamHandle& bitmap)
{
    rootStream_ = root;
    allocationStream_ = allocation;
    bitmapStream_ = bitmap;
    if (!rootStream_.hasAttribute() || (allocationStream_.hasAttribute() && !bitmapStream_.hasAttribute()))
        return false;
    const auto& rootAttribute = rootStream_.getAttribute();
    blockKey_ = {rootAttribute->getBaseRecordNumber(), -1, rootAttribute->getInstance(), false};
    rootBlock_ = getIndexBlock(self, blockKey_);
    if (!rootBlock_)
        return false;
    const auto& header = static_cast<NTFSIndexRootBlock&>(*rootBlock_).getRootHeader();
    blockSize_ = header->getBytesPerIndexBlock();
    clustersPerBlock_ = header->getClustersPerIndexBlock();
    collationRule_ = header->getCollationRule();
    indexedAttributeType_ = header->getIndexedAttributeType();
    viewIndex_ = collationRule_ != 1;
    if (allocationStream_.hasAttribute() && (clustersPerBlock_ == 0 || !detectBitmap()))
        return false;
    comparator_ = getFilesystem()->getCollationRule(getComparatorRuleNumber());
    return comparator_ != nullptr;
}

bool NTFSIndex::initialise(const NTFSIndexHandle& self)
{
    Core::TraceScope trace(kClassName, "initialise");
    NTFSFilesystem* volume = getFilesystem();
    if (!volume)
        return false;
    blockSize_ = volume->getBytesPerIndexBuffer();
    clustersPerBlock_ = static_cast<std::uint8_t>(volume->getBlocksPerIndexBuffer());
    createStreams();
    const auto& root = rootStream_.getAttribute();
    blockKey_ = {root->getBaseRecordNumber(), -1, root->getInstance(), false};
    NTFSIndexBlockCache* cache = getIndexBlockCache();
    rootBlock_ = NTFSIndexBlockHandle(new NTFSIndexRootBlock(rootStream_, self, blockKey_), cache);
    rootBlock_->initialise(rootBlock_);
    cache->putBlock(rootBlock_);
    comparator_ = volume->getCollationRule(getComparatorRuleNumber());
    return comparator_ != nullptr;
}

NTFSIndexBlockHandle NTFSIndex::getIndexBlock(const NTFSIndexHandle& self, const NTFSIndexBlockCacheKey& key)
{
    Core::TraceScope trace(kClassName, "getIndexBlock");
    NTFSIndexBlockCache* cache = getIndexBlockCache();
    if (NTFSIndexBlockHandle cached = cache->getBlock(key, self))
        return cached;
    NTFSIndexBlock* fresh = nullptr;
    if (key.vcn == -1)
        fresh = new NTFSIndexRootBlock(rootStream_, self, key);
    else if (allocationStream_.hasAttribute())
        fresh = new NTFSIndexAllocationBlock(allocationStream_, self, key);
    else
        return {};
    NTFSIndexBlockHandle block(fresh, cache);
    if (!block->detect(block))
        return {};
    cache->putBlock(block);
    return block;
}

std::int64_t NTFSIndex::allocateBlockVcn(int line)
{
    const std::uint64_t hint = 0;
    const std::uint64_t vcn = blockBitmap_->allocateRecord(&hint);
    if (vcn == NTFSBitmap::kNone)
        throwNTFSUnexpectedError(kSource, line);
    return static_cast<std::int64_t>(vcn);
}

NTFSIndexBlockHandle NTFSIndex::allocateBlock(const NTFSIndexHandle& self, const NTFSIndexBlockHandle& source)
{
    Core::TraceScope trace(kClassName, "allocateBlock");
    if (!allocationStream_.hasAttribute() && !createAllocationStreamAndBitmap())
        throwNTFSUnexpectedError(kSource, 593);
    const std::int64_t vcn = allocateBlockVcn(603);
    const NTFSIndexBlockCacheKey key = blockKey_.withVcn(vcn);
    NTFSIndexBlockCache* cache = getIndexBlockCache();
    if (NTFSIndexBlockHandle found = cache->getBlock(key, self)) {
        auto& block = static_cast<NTFSIndexAllocationBlock&>(*found);
        if (source)
            block.clone(source);
        else
            block.initialise(found);
        return found;
    }
    NTFSIndexBlockHandle block;
    if (source) {
        block = NTFSIndexBlockHandle(new NTFSIndexAllocationBlock(source, vcn), cache);
    } else {
        block = NTFSIndexBlockHandle(new NTFSIndexAllocationBlock(allocationStream_, self, key), cache);
        block->initialise(block);
    }
    cache->putBlock(block);
    return block;
}

NTFSIndexBlockHandle NTFSIndex::allocateBlockFromRoot(const NTFSIndexBlockHandle& root)
{
    Core::TraceScope trace(kClassName, "allocateBlockFromRoot");
    const auto& rootAttribute = rootStream_.getAttribute();
    const std::uint64_t rootLength = rootAttribute->getLength();
    const bool creating = !allocationStream_.hasAttribute();
    // The new attributes take the room the root gives up when its entries
    // move down; a failure gives it back with the entries still in memory.
    const auto giveBack = [&] {
        if (creating) {
            removeAllocationStreamAndBitmap();
            if (!rootStream_.getAttribute()->setLength(rootLength))
                throwNTFSUnexpectedError(kSource, __LINE__);
            root->markDirty();
        }
    };
    std::int64_t vcn = -1;
    try {
        if (creating && (!rootAttribute->setLength(kPushedRootLength) || !createAllocationStreamAndBitmap()))
            throwNTFSUnexpectedError(kSource, 660);
        vcn = allocateBlockVcn(672);
    } catch (const XNTFSDiskFull&) {
        giveBack();
        throw;
    } catch (const XNTFSUnexpectedError&) {
        giveBack();
        throw;
    }
    auto& rootBlock = static_cast<NTFSIndexRootBlock&>(*root);
    return NTFSIndexBlockHandle(new NTFSIndexAllocationBlock(rootBlock, root, vcn), getIndexBlockCache());
}

bool NTFSIndex::deallocateBlock(std::int64_t vcn)
{
    Core::TraceScope trace(kClassName, "deallocateBlock");
    if (!blockBitmap_ || vcn < 0 || !blockBitmap_->checkRecordAllocated(static_cast<std::uint64_t>(vcn)))
        return false;
    return blockBitmap_->deallocateRecord(static_cast<std::uint64_t>(vcn));
}

bool NTFSIndex::createAllocationStreamAndBitmap()
{
    Core::TraceScope trace(kClassName, "createAllocationStreamAndBitmap");
    NTFSStreamServer* streams = server_ ? server_->getStreamServer() : nullptr;
    if (!streams)
        return false;
    NTFSStreamHandle allocation = openStream(kIndexAllocation, allocationName_);
    const bool created = !allocation.hasAttribute();
    if (created)
        allocation = streams->createNewStreamHandle(mftRecordNumber_, kIndexAllocation, allocationName_, 0, 0);
    if (!allocation.hasAttribute())
        return false;
    NTFSStreamHandle bitmap;
    try {
        bitmap = streams->createNewStreamHandle(mftRecordNumber_, kBitmap, indexName_, 0, 0);
    } catch (const XNTFSDiskFull&) {
        if (created) {
            const NTFSFileHandle file = allocation.getFile();
            allocation.reset();
            if (!file->deleteAttribute(kIndexAllocation, allocationName_))
                throwNTFSUnexpectedError(kSource, 486);
        }
        reloadIndexRootStream();
        throwNTFSDiskFull(kSource, 489, 0);
    }
    allocationStream_ = std::move(allocation);
    bitmapStream_ = std::move(bitmap);
    reloadIndexRootStream();
    return allocationStream_.hasAttribute() && bitmapStream_.hasAttribute() && createBitmap();
}

void NTFSIndex::removeAllocationStreamAndBitmap()
{
    NTFSAttributeRangeCollection* file = getCollection();
    blockBitmap_.reset();
    allocationStream_.reset();
    bitmapStream_.reset();
    if (!file)
        throwNTFSUnexpectedError(kSource, __LINE__);
    for (const auto& [type, name] : {std::pair{kIndexAllocation, allocationName_}, std::pair{kBitmap, indexName_}})
        if (file->getAttribute(type, name) && !file->deleteAttribute(type, name))
            throwNTFSUnexpectedError(kSource, __LINE__);
    reloadIndexRootStream();
}

bool NTFSIndex::makeBitmap(bool created)
{
    if (!allocationStream_.hasAttribute() || !bitmapStream_.hasAttribute())
        return false;
    const std::uint32_t clusterSize = getClusterSize();
    const std::uint32_t blocksPerCluster = blockSize_ != 0 && blockSize_ < clusterSize ? clusterSize / blockSize_ : 1;
    blockBitmap_ =
        std::make_shared<NTFSRecordBitmap>(allocationStream_, bitmapStream_, blocksPerCluster,
                                           std::max<std::uint32_t>(4, blocksPerCluster), blockSize_, clustersPerBlock_);
    if (!(created ? blockBitmap_->initialise() : blockBitmap_->detect())) {
        blockBitmap_.reset();
        return false;
    }
    return true;
}

bool NTFSIndex::createBitmap()
{
    return makeBitmap(true);
}

bool NTFSIndex::detectBitmap()
{
    return bitmapStream_.hasAttribute() && bitmapStream_.getAttribute()->getLength() != 0 && makeBitmap(false);
}

bool NTFSIndex::setAllocatedLength(std::uint64_t length)
{
    Core::TraceScope trace(kClassName, "setAllocatedLength");
    if (!allocationStream_.hasAttribute()) {
        if (length == 0)
            return true;
        if (!createAllocationStreamAndBitmap())
            throwNTFSUnexpectedError(kSource, 717);
    }
    const std::uint64_t blocks = (length + blockSize_ - 1) / blockSize_ * blockSize_;
    const auto& allocation = allocationStream_.getAttribute();
    return blocks >= allocation->getLength() && allocation->setAllocatedLength(blocks, false);
}

int NTFSIndex::collate(const std::uint8_t* entryA, const std::uint8_t* entryB) const
{
    return comparator_->collate(entryA, entryB);
}

NTFSIndexCursorHandle NTFSIndex::getCursor(const NTFSIndexHandle& self)
{
    Core::TraceScope trace(kClassName, "getCursor");
    NTFSIndexCursorHandle cursor(new NTFSIndexCursor(self, getIndexBlockCache(), blockKey_), this);
    cursors_.push_back(cursor);
    return cursor;
}

void NTFSIndex::notifyDecrement(NTFSIndexCursor* cursor, std::uint32_t count)
{
    if (count != 1)
        return;
    for (auto at = cursors_.begin(); at != cursors_.end(); ++at) {
        if (at->get() != cursor)
            continue;
        NTFSIndexCursorHandle last = *at;
        last.setOwner(nullptr);
        cursors_.erase(at);
        cursor->flush();
        return;
    }
}

void NTFSIndex::flush()
{
    Core::TraceScope trace(kClassName, "flush");
    if (blockBitmap_ && !blockBitmap_->flush())
        throwNTFSUnexpectedError(kSource, __LINE__);
}

void NTFSIndex::reloadIndexRootStream()
{
    Core::TraceScope trace(kClassName, "reloadIndexRootStream");
    rootStream_.reset();
    if (rootBlock_)
        rootBlock_->setStream({});
    rootStream_ = openStream(kIndexRoot, indexName_);
    if (!rootStream_.hasAttribute())
        throwNTFSUnexpectedError(kSource, 244);
    if (rootBlock_)
        rootBlock_->setStream(rootStream_);
}

std::uint64_t NTFSIndex::getNonResidentBytesUsed() const
{
    return blockBitmap_ ? blockBitmap_->getAllocatedBits() * blockSize_ : 0;
}

void NTFSIndex::releaseRootBlock()
{
    rootBlock_.reset();
}

NTFSComplexIndex::NTFSComplexIndex(NTFSIndexServer* server, std::uint64_t mftRecordNumber,
                                   const std::u16string& indexName, const std::u16string& allocationName,
                                   std::int32_t comparatorRule)
    : NTFSIndex(server, mftRecordNumber, indexName, allocationName), comparatorRule_(comparatorRule)
{
}

NTFSComplexIndex::NTFSComplexIndex(NTFSIndexServer* server, std::uint64_t mftRecordNumber,
                                   const std::u16string& indexName, const std::u16string& allocationName,
                                   std::uint32_t collationRule, std::int32_t comparatorRule,
                                   std::uint32_t indexedAttributeType)
    : NTFSIndex(server, mftRecordNumber, indexName, allocationName, collationRule, indexedAttributeType, true),
      comparatorRule_(comparatorRule)
{
}

} // namespace Tovra::Filesystem
