// The FAT as one array of entries by cluster number, over a cache of chunks
// in least-recently-used order; dirty chunks reach every written copy on a
// flush or an eviction.
#pragma once

#include "Filesystem/Fat/FatTableChunkManager.h"
#include "Filesystem/Fat/FatTableChunkOwner.h"
#include "Filesystem/Fat/FatTableParser.h"
#include "Utilities/Containers/KeyedLruList.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Tovra::Filesystem {

class FatTableSet {
public:
    // A FAT too small for entryCount entries is status 40.
    FatTableSet(std::shared_ptr<FatTableChunkOwner> owner, std::shared_ptr<FatTableChunkManager> manager,
                std::shared_ptr<FatTableParser> parser, const std::uint8_t* readOnly, std::uint64_t bytesPerSector,
                std::uint64_t entryCount);
    ~FatTableSet();

    // An index at or past the entry count is status 40.
    std::uint32_t getEntry(std::uint64_t index);
    void setEntry(std::uint64_t index, std::uint32_t value);
    bool find(std::uint32_t value, std::uint64_t& index, std::uint64_t start, bool wrap);
    std::uint32_t getRunLength(std::uint64_t start, std::uint32_t value, bool same, std::uint32_t max);
    void flush();
    void flushChunkOf(std::uint64_t index);
    void adjustEntryCount(std::int64_t delta);
    void attachChunkOwner(std::shared_ptr<FatTableChunkOwner> owner);
    void setParser(std::shared_ptr<FatTableParser> parser);

    std::uint64_t getEntryCount() const { return entryCount_; }
    const FatTableParser& getParser() const { return *parser_; }
    FatTableChunkManager& getChunkManager() const { return *manager_; }

private:
    using Lru = Utilities::KeyedLruList<std::int64_t, std::size_t>;

    void setGeometry();
    std::int64_t keyOf(std::uint64_t index) const
    {
        return static_cast<std::int64_t>((index / entriesPerChunk_) * sectorsPerChunk_);
    }
    FatTableChunk& chunkFor(std::uint64_t index);
    std::size_t chunkSlotFor(std::int64_t key);
    void checkIndex(std::uint64_t index) const;
    // First index in [from, to) whose entry equality with value is `equal`; to when none.
    std::uint64_t scan(std::uint64_t from, std::uint64_t to, std::uint32_t value, bool equal);

    std::shared_ptr<FatTableChunkOwner> owner_;
    std::shared_ptr<FatTableChunkManager> manager_;
    std::shared_ptr<FatTableParser> parser_;
    const std::uint8_t* readOnly_;
    std::uint64_t entryCount_;
    std::uint64_t sectorsPerChunk_ = 0;
    std::uint64_t entriesPerChunk_ = 0;
    std::vector<std::shared_ptr<FatTableChunk>> chunks_;
    Lru lru_;
};

} // namespace Tovra::Filesystem
