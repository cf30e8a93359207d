// One side's first FAT: a cached sector (two for FAT12), chain lookups
// normalised to 28-bit values, and destination entry updates.
#pragma once

#include "tovra/src/core/drivers/Fat/FatPartSectors.h"

#include <cstdint>
#include <vector>

namespace Tovra {

inline constexpr std::uint32_t kFatReserved = 0x0FFFFFF6;
inline constexpr std::uint32_t kFatBad = 0x0FFFFFF7;
inline constexpr std::uint32_t kFatEndFirst = 0x0FFFFFF8;
inline constexpr std::uint32_t kFatEnd = 0x0FFFFFFF;

class FatTable {
public:
    // readAhead (a source's table): the FAT is read in large pieces past
    // the block cache, which would read on past its end.
    FatTable(FatPartSectors& sectors, bool noWrite, bool readAhead = false);

    // Makes the FAT sector current; a failed read raises and leaves no sector cached.
    void ReadFATsector(std::uint64_t sector);
    void GetFATsectorIn(std::uint64_t sector);
    void GetFATsectorOut(std::uint64_t sector);
    // Writes the cached destination sector back.
    void PutFATsector();

    // The next cluster of a source chain at a directory level (0 the root),
    // through ValidCluster with the file's size and clusters taken so far.
    std::uint32_t GetNextCluster(int level, std::uint32_t cluster, std::uint32_t fileSize, std::uint64_t taken);
    std::uint32_t ValidCluster(std::uint32_t value, std::uint32_t fileSize, std::uint64_t taken) const;
    // The entry that follows cluster in a file's chain, as GetNextCluster
    // reads it at level, before ValidCluster's checks.
    std::uint32_t chainEntry(std::uint32_t cluster, int level = 1);
    // Whether the FAT gives the cluster to a chain: neither free nor bad.
    bool inUse(std::uint32_t cluster);
    void UpdateFATentry(std::uint32_t cluster, std::uint32_t value);
    void MarkBadClusters(std::uint32_t first, std::uint32_t count);
    std::uint64_t fn_cluster_to_sector(int level, std::uint32_t cluster) const;

    std::uint64_t cachedSector() const { return fatSector_; }

private:
    std::uint32_t entryOffset(std::uint32_t cluster) const;
    std::uint32_t readEntry(std::uint32_t cluster);

    FatPartSectors& sectors_;
    bool noWrite_;
    std::uint64_t fatSector_ = 0;
    std::vector<std::uint8_t> buffer_;
    // Read ahead: the sectors from the pieces of the first FAT, the piece
    // that holds them read past the cache when it is not held; null where
    // they are read alone.
    const std::uint8_t* heldSectors(std::uint64_t sector, std::uint32_t count);

    bool readAhead_;
    // The first FAT's pieces read: each at its place, or one at a time.
    struct Piece {
        std::uint64_t index = 0;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Piece> pieces_;
    // A piece failed to read: the sectors are read alone from then on.
    bool windowFailed_ = false;
};

// A cluster's first partition sector; level 0 of a FAT12/16 is the root area.
std::uint64_t fatClusterToSector(const FatPartInfo& info, int level, std::uint32_t cluster);

// The first cluster of a 32-byte directory entry; with check through the
// table's ValidCluster (size from the entry, nothing taken yet).
std::uint32_t GetStartCluster(const std::uint8_t* entry, const FatTable* check, bool fat32);
void PutStartCluster(std::uint8_t* entry, std::uint32_t cluster, bool fat32);

} // namespace Tovra
