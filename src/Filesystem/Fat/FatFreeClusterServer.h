// Free clusters of a mounted volume: found, counted, freed and allocated in
// the FAT, with the FAT32 FSInfo hints kept up to date.
#pragma once

#include "Filesystem/Fat/Fat32FreeSpaceMetaData.h"
#include "Filesystem/Fat/FatEntryClassifier.h"
#include "Filesystem/Fat/FatTableSet.h"

#include <cstdint>

namespace Tovra::Filesystem {

class FatFreeClusterServer {
public:
    FatFreeClusterServer(FatTableSet& tableSet, const FatEntryClassifier& classifier, const std::uint8_t* readOnly,
                         Fat32FreeSpaceMetaData* freeSpace);
    virtual ~FatFreeClusterServer();

    // First cluster of a free run of at most `wanted` clusters and its length;
    // found 0 when the volume is full.
    virtual std::uint32_t findFreeRun(std::uint32_t wanted, std::uint32_t& found);
    // Like findFreeRun, and books the run as taken.
    std::uint32_t getFreeClusters(std::uint32_t wanted, std::uint32_t& found);
    std::uint32_t getFreeClusterCount();
    std::uint32_t getUsedClusterCount();
    void setClustersFree(std::uint32_t first, std::uint32_t count);
    void setClustersUsed(std::uint32_t first, std::uint32_t count);
    // Free clusters that cannot be read: the bad marker, and out of the free count.
    void setClusterBad(std::uint32_t cluster, std::uint32_t badMarker);
    void flush();

    std::uint32_t getNextFreeHint() const { return nextFree_; }

private:
    FatTableSet& tableSet_;
    const std::uint8_t* readOnly_;
    Fat32FreeSpaceMetaData* freeSpace_;
    std::uint32_t freeValue_ = 0;
    std::uint32_t endOfChain_;
    bool countKnown_ = false;
    std::uint32_t freeCount_ = 0;
    std::uint32_t nextFree_ = 2;
    bool searchExhausted_ = false;
    bool dirty_ = false;
};

} // namespace Tovra::Filesystem
