#include "Filesystem/Ntfs/NTFSIndexBlockCache.h"

#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Filesystem/Ntfs/NTFSExceptions.h"
#include "Filesystem/Ntfs/NTFSIndex.h"

#include <limits>
#include <set>
#include <vector>

namespace Tovra::Filesystem {

namespace {

constexpr const char* kClassName = "NTFSIndexBlockCache";
constexpr const char* kSource = "src/Filesystem/NTFSIndexBlockCache";

} // namespace

NTFSIndexBlockCache::NTFSIndexBlockCache()
{
    Core::TraceScope trace(kClassName, "Constructor");
}

NTFSIndexBlockCache::~NTFSIndexBlockCache()
{
    Core::TraceScope trace(kClassName, "Destructor");
    emptyReleased();
    // Blocks nobody else holds are written and dropped with their last handle.
    std::map<NTFSIndexBlockCacheKey, NTFSIndexBlockHandle> inUse;
    inUse.swap(inUse_);
    for (auto& [key, block] : inUse)
        block.setOwner(nullptr);
    for (auto& [key, block] : inUse) {
        try {
            if (block.useCount() == block->getEntryCount() + 1)
                block->releaseInternalReferences();
        } catch (const Core::GeneralException&) {
        }
    }
}

NTFSIndexBlockHandle NTFSIndexBlockCache::getBlock(const NTFSIndexBlockCacheKey& key, const NTFSIndexHandle& index)
{
    Core::TraceScope trace(kClassName, "getBlock");
    if (auto at = inUse_.find(key); at != inUse_.end())
        return at->second;
    if (releasedKeys_.count(key) == 0)
        return {};
    NTFSIndexBlockHandle block = takeReleased(key);
    block->setIndex(index);
    inUse_.emplace(block->getKey(), block);
    if (NTFSIndex* owner = block->getIndexPointer())
        owner->setBlocksInUseCount(owner->getBlocksInUseCount() + 1);
    return block;
}

void NTFSIndexBlockCache::putBlock(const NTFSIndexBlockHandle& block)
{
    Core::TraceScope trace(kClassName, "putBlock");
    inUse_.emplace(block->getKey(), block);
    if (NTFSIndex* owner = block->getIndexPointer())
        owner->setBlocksInUseCount(owner->getBlocksInUseCount() + 1);
}

void NTFSIndexBlockCache::notifyDecrement(NTFSIndexBlock* block, std::uint32_t count)
{
    const std::uint32_t entries = block->getEntryCount();
    if (count == entries + 1) {
        auto at = inUse_.find(block->getKey());
        if (at == inUse_.end() || at->second.get() != block)
            return;
        NTFSIndexBlockHandle local = std::move(at->second);
        inUse_.erase(at);
        const NTFSIndexBlockCacheKey key = block->getKey();
        NTFSIndex* owner = block->getIndexPointer();
        const std::uint64_t before = owner ? owner->getBlocksInUseCount() : 0;
        if (owner)
            owner->setBlocksInUseCount(before == 0 ? 0 : before - 1);
        if (before <= 1) {
            if (!block->isErased())
                purgeIndexesBlocksFromCache(key);
        } else if (!block->isErased()) {
            block->releaseIndex();
            putReleased(key, std::move(local));
        }
        // Not kept: the last cache handle goes here, which brings the next case.
        return;
    }
    if (count == entries && !block->releaseInternalReferences())
        writeFailed_ = true;
}

void NTFSIndexBlockCache::putReleased(const NTFSIndexBlockCacheKey& key, NTFSIndexBlockHandle block)
{
    if (auto at = releasedKeys_.find(key); at != releasedKeys_.end()) {
        released_.touch(at->second);
        return;
    }
    if (released_.full()) {
        const std::uint64_t oldest = released_.leastRecent();
        for (auto at = releasedKeys_.begin(); at != releasedKeys_.end(); ++at)
            if (at->second == oldest) {
                dropReleased(at->first);
                break;
            }
    }
    const std::uint64_t serial = nextSerial_++;
    releasedKeys_.emplace(key, serial);
    released_.insert(serial, std::move(block));
}

NTFSIndexBlockHandle NTFSIndexBlockCache::takeReleased(const NTFSIndexBlockCacheKey& key)
{
    auto at = releasedKeys_.find(key);
    if (at == releasedKeys_.end())
        return {};
    const std::uint64_t serial = at->second;
    releasedKeys_.erase(at);
    NTFSIndexBlockHandle block = std::move(*released_.find(serial));
    released_.erase(serial);
    return block;
}

void NTFSIndexBlockCache::dropReleased(const NTFSIndexBlockCacheKey& key)
{
    NTFSIndexBlockHandle block = takeReleased(key);
    if (!block)
        return;
    // Written before it goes, so that a failure is not lost with the block.
    try {
        block->flush();
    } catch (const Core::GeneralException&) {
        writeFailed_ = true;
    }
}

void NTFSIndexBlockCache::purgeIndexesBlocksFromCache(const NTFSIndexBlockCacheKey& key)
{
    Core::TraceScope trace(kClassName, "purgeIndexesBlocksFromCache");
    NTFSIndexBlockCacheKey first = key;
    first.vcn = std::numeric_limits<std::int64_t>::min();
    first.anyVcn = false;
    std::vector<NTFSIndexBlockCacheKey> keys;
    for (auto at = releasedKeys_.lower_bound(first); at != releasedKeys_.end(); ++at) {
        if (at->first.baseRecordNumber != key.baseRecordNumber || at->first.attributeInstance != key.attributeInstance)
            break;
        keys.push_back(at->first);
    }
    for (const auto& k : keys)
        dropReleased(k);
}

void NTFSIndexBlockCache::emptyReleased()
{
    std::vector<NTFSIndexBlockCacheKey> keys;
    for (const auto& [key, serial] : releasedKeys_)
        keys.push_back(key);
    for (const auto& k : keys)
        dropReleased(k);
}

void NTFSIndexBlockCache::flush()
{
    Core::TraceScope trace(kClassName, "flush");
    std::vector<NTFSIndex*> indexes;
    std::set<NTFSIndex*> seen;
    for (auto& [key, block] : inUse_) {
        if (!block->isDirty())
            continue;
        block->flush();
        NTFSIndex* index = block->getIndexPointer();
        if (index && seen.insert(index).second)
            indexes.push_back(index);
    }
    for (NTFSIndex* index : indexes)
        index->flush();
    emptyReleased();
    if (writeFailed_)
        throwNTFSUnexpectedError(kSource, __LINE__);
}

} // namespace Tovra::Filesystem
