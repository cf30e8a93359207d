// Where the FAT copies lie on the volume: chunks are read from the active
// copy and written to every copy the volume keeps in step.
#pragma once

#include "Filesystem/Fat/FatBlockServer.h"
#include "Filesystem/Fat/FatTableChunk.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Tovra::Filesystem {

class FatTableChunkManager {
public:
    // An active copy that is not below the FAT count, or a FAT of no
    // sectors, is status 40.
    FatTableChunkManager(FatBlockServer& blockServer, std::uint32_t fatCount, std::uint32_t activeFat, bool mirrored,
                         std::uint64_t reservedSectors, std::uint64_t sectorsPerFat, std::uint64_t sectorsPerChunk);
    virtual ~FatTableChunkManager();

    virtual void readChunk(FatTableChunk& chunk, FatBlockServer& blockServer, std::uint64_t firstSector,
                           std::uint64_t start, std::uint64_t count) = 0;
    virtual void copyWritten(FatBlockServer& blockServer, std::uint32_t copy) = 0;

    std::uint64_t getFatStart(std::uint32_t copy) const { return copy * sectorsPerFat_ + reservedSectors_; }
    // The chunk at sector key of the active copy; a key past the FAT is status 40.
    void loadChunk(FatTableChunk& chunk, std::uint64_t key);
    // The chunk to every written copy, dirty or not.
    void flushChunk(FatTableChunk& chunk);
    // Every loaded dirty chunk of the list to every written copy, copy after
    // copy. A failed write does not stop the other copies; the first failure
    // is raised afterwards and the chunks stay dirty.
    void flushChunks(const std::vector<std::shared_ptr<FatTableChunk>>& chunks, bool hook);

    std::uint64_t getSectorsPerFat() const { return sectorsPerFat_; }
    void setSectorsPerFat(std::uint64_t sectors) { sectorsPerFat_ = sectors; }
    std::uint64_t getSectorsPerChunk() const { return sectorsPerChunk_; }
    std::uint32_t getActiveFat() const { return activeFat_; }
    std::uint32_t getFirstCopy() const { return firstCopy_; }
    std::uint32_t getEndCopy() const { return endCopy_; }

protected:
    FatBlockServer& blockServer_;

private:
    std::uint32_t fatCount_;
    std::uint32_t activeFat_;
    bool mirrored_;
    std::uint32_t firstCopy_;
    std::uint32_t endCopy_;
    std::uint64_t reservedSectors_;
    std::uint64_t sectorsPerFat_;
    std::uint64_t sectorsPerChunk_;
};

} // namespace Tovra::Filesystem
