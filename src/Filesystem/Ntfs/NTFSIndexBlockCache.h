// The index blocks of one volume in memory: every block some holder uses,
// and up to 128 that nobody uses any more, in order of release. Owner of
// every block handle: it hears of each release and decides when a block is
// written and dropped.
#pragma once

#include "Core/NotifyPtr.h"
#include "Filesystem/Ntfs/NTFSIndexBlock.h"
#include "Utilities/Containers/KeyedLruList.h"

#include <cstdint>
#include <map>

namespace Tovra::Filesystem {

class NTFSIndexBlockCache : public Core::NotifiedObject<NTFSIndexBlock> {
public:
    static constexpr std::size_t kReleasedBlocks = 128;

    NTFSIndexBlockCache();
    // Writes and drops every block; a failed write is dropped (a
    // destructor cannot report it).
    ~NTFSIndexBlockCache() override;

    // The block in use or released under the key, else empty.
    NTFSIndexBlockHandle getBlock(const NTFSIndexBlockCacheKey& key, const NTFSIndexHandle& index);
    void putBlock(const NTFSIndexBlockHandle& block);
    void notifyDecrement(NTFSIndexBlock* block, std::uint32_t count) override;
    // Writes and drops every released block of the key's index.
    void purgeIndexesBlocksFromCache(const NTFSIndexBlockCacheKey& key);
    // Writes the dirty blocks in use, flushes their indexes and empties the
    // released list. Raises when a write fails now or failed earlier while a
    // block was let go: that failure stays with the cache.
    void flush();
    bool hasWriteFailed() const { return writeFailed_; }

    std::size_t getBlocksInUse() const { return inUse_.size(); }
    std::size_t getReleasedBlocks() const { return releasedKeys_.size(); }
    bool isReleased(const NTFSIndexBlockCacheKey& key) const { return releasedKeys_.count(key) != 0; }

private:
    void putReleased(const NTFSIndexBlockCacheKey& key, NTFSIndexBlockHandle block);
    // Takes a released block out of the list; written first when dropped.
    NTFSIndexBlockHandle takeReleased(const NTFSIndexBlockCacheKey& key);
    void dropReleased(const NTFSIndexBlockCacheKey& key);
    void emptyReleased();

    std::map<NTFSIndexBlockCacheKey, NTFSIndexBlockHandle> inUse_;
    Utilities::KeyedLruList<std::uint64_t, NTFSIndexBlockHandle> released_{kReleasedBlocks};
    std::map<NTFSIndexBlockCacheKey, std::uint64_t> releasedKeys_;
    std::uint64_t nextSerial_ = 0;
    bool writeFailed_ = false;
};

} // namespace Tovra::Filesystem
