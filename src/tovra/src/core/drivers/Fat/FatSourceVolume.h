// The source side of a FAT copy: its directories entry by entry and each
// file's data in blocks of up to 64 sectors, following the cluster chains.
#pragma once

#include "tovra/src/core/drivers/Fat/FatPartSectors.h"
#include "tovra/src/core/drivers/Fat/FatRecordStream.h"
#include "tovra/src/core/drivers/Fat/FatTable.h"
#include "Disk/BlockDevice/ReadAheadTransfers.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Tovra {

inline constexpr std::uint32_t kFatBlockSectors = 64;
inline constexpr std::uint32_t kFatBlockBytes = kFatBlockSectors * 512;
// The most sectors read at once for the files that lie together.
inline constexpr std::uint32_t kFatWindowSectors = 2048;

// Files of at least this size are read ahead of the walk, the next ones in
// their listing behind the one being read, up to kFatAheadBytes planned.
inline constexpr std::uint32_t kFatAheadFileBytes = 1024 * 1024;
inline constexpr std::uint64_t kFatAheadBytes = 16 * 1024 * 1024;

// Runs of sectors to read ahead: first, count.
using FatAheadRuns = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// Where the walk of one source directory stands.
struct FatDirCursor {
    unsigned depth = 0;
    std::uint32_t cluster = 0;
    std::uint32_t position = 0;
    std::uint64_t clustersTaken = 0;
    bool ended = false;
    // The directory's clusters so far: a chain that comes back is a loop.
    std::vector<std::uint32_t> seen;
    // The sectors of the directory read last, from sector first on.
    Disk::PageAlignedBytes bytes;
    std::uint64_t first = 0;
};

// One block of a file: its length in bytes, whether it is the file's
// last, and whether it is the first of a cluster larger than a block.
struct FatFileBlock {
    std::uint32_t length = 0;
    bool last = false;
    bool firstHalf = false;
};

// What the source asks when a file's chain is shorter than its size: true
// goes on with what the chain holds.
using FatShortChainAnswer = std::function<bool(const std::string& name)>;

class FatSourceVolume {
public:
    // info must be filled (ReadBiosParameterBlock); it and device outlive this.
    FatSourceVolume(FatPartInfo& info, FatSectorDevice& device, int drive);

    FatPartInfo& info() noexcept { return info_; }
    FatPartSectors& sectors() noexcept { return sectors_; }
    FatTable& table() noexcept { return table_; }
    bool fat32() const noexcept { return info_.FatType == 32; }

    // The root's cursor (its first cluster on FAT32).
    FatDirCursor root() const;
    // A subdirectory's cursor from its entry.
    FatDirCursor subdirectory(const FatDirEntry& entry, unsigned depth);
    // The next entry that is not deleted; at the end the first entry of
    // the last sector read with its first byte 0. directoryClusters counts
    // the clusters read.
    FatDirEntry QrGetNextDEin(FatDirCursor& cursor);
    std::uint64_t directorySectorsRead() const noexcept { return directorySectors_; }

    // Whether the entry's file has data to send: a size and a start cluster
    // that is no end marker.
    bool hasData(const FatDirEntry& entry);
    // Starts reading the entry's file. listing: the cursor that gave the
    // entry, whose large files that follow are read ahead with it, in the
    // walk's order (null: the file alone).
    void beginFile(const FatDirEntry& entry, const std::string& name, FatShortChainAnswer onShortChain,
                   const FatDirCursor* listing = nullptr);
    // The next block into bytes (kFatBlockBytes long).
    FatFileBlock QrGetCloneBuffer(std::uint8_t* bytes);
    // The same, but where the file's next clusters lie in the transfer read
    // ahead the block is those clusters as they lie there (up to the whole
    // transfer, no copy made): data points at the block, in the transfer or
    // in bytes. owner: the transfer's buffer when the block is all of it
    // from its start, whose memory the caller may take; otherwise null.
    // Both stay valid until the next call.
    FatFileBlock nextBlockInPlace(std::uint8_t* bytes, const std::uint8_t*& data, Disk::UnfilledPageBytes*& owner);

private:
    std::uint32_t nextCluster(unsigned level, std::uint32_t cluster, std::uint32_t size, std::uint64_t taken);
    void readSectors(std::uint64_t sector, std::uint32_t count, std::uint8_t* bytes);
    // The directory sector from the cursor's bytes, its cluster (or its
    // piece of a FAT12/16 root) read past the cache when they lack it.
    const std::uint8_t* directorySector(FatDirCursor& cursor, std::uint64_t sector);
    // The file's sectors from the transfers read ahead, else as readSectors.
    void readFileSectors(std::uint64_t sector, std::uint32_t count, std::uint8_t* bytes);
    bool fromAhead(std::uint64_t sector, std::uint32_t count, std::uint8_t* bytes);
    // A transfer read at once, past the cache: from the window held, else
    // (when shorter than a window) with the clusters in use that follow it
    // into a new window, so that the small files after it are read with it.
    bool readNow(std::uint64_t first, std::uint64_t count, std::uint8_t* bytes);
    bool fromWindow(std::uint64_t first, std::uint64_t count, std::uint8_t* bytes) const;
    // Queues the runs of the file begun for reading ahead, unless they are
    // queued as planned, and plans the large files after it in listing.
    void queueFile(const FatDirCursor* listing);
    // The runs of the chain, sectors from cluster on, as far as it is
    // sound, after those in runs (joined where they meet). The sectors taken.
    std::uint64_t queueChain(std::uint32_t cluster, std::uint64_t sectors, FatAheadRuns& runs);
    // The file begun is the one planned next, whose runs are queued.
    bool takePlanned();
    // Plans the large files that follow in the listing, up to kFatAheadBytes.
    void planAhead(const FatDirCursor& listing, FatAheadRuns& runs);
    // Drops what is queued or planned: the file is read as asked.
    void dropAhead();
    // room: the most sectors taken, in whole clusters. With bytes null the
    // runs are those that follow on in the held transfer from sector at, and
    // nothing is read.
    std::uint32_t QrGetSmallBuffer(std::uint8_t* bytes, std::uint32_t room = kFatBlockSectors, std::uint64_t at = 0);
    // The file's next block as its blocks end (the last flag, a short chain).
    FatFileBlock endBlock(FatFileBlock block);
    std::uint32_t QrGetBigBuffer(std::uint8_t* bytes, bool& firstHalf);
    std::uint32_t QrGetSmallEABuffer(std::uint8_t* bytes);

    FatPartInfo& info_;
    FatSectorDevice& device_;
    FatPartSectors sectors_;
    FatTable table_;
    std::uint64_t dirSector_ = ~0ull;
    std::uint64_t directorySectors_ = 0;
    // Bytes 12 to 21 of an entry whose file without data is shown as a warning.
    std::uint8_t startClusterWarnKey_[10] = {};

    // The file being read.
    FatDirEntry file_{};
    std::string fileName_;
    FatShortChainAnswer onShortChain_;
    std::uint32_t size_ = 0;
    std::uint64_t sectorsLeft_ = 0;
    std::uint64_t clustersRead_ = 0;
    std::uint32_t current_ = 0;
    bool eaFile_ = false;
    // The block of the current cluster next read, when clusters are larger than blocks.
    std::uint32_t piece_ = 0;

    // Sectors read at once, from windowFirst_ on.
    Disk::PageAlignedBytes window_;
    std::uint64_t windowFirst_ = 0;
    // After a window that could not be read, each transfer is read alone:
    // the sector that failed is reported once, by the file that holds it.
    bool windowFailed_ = false;

    // The file's data, the next transfer read while one is written.
    std::unique_ptr<Disk::ReadAheadTransfers> ahead_;
    Disk::ReadAheadTransfers::Transfer held_{};
    bool holding_ = false;
    // The files after the one being read whose runs are queued behind its
    // own (start cluster, size), and the bytes they hold.
    std::deque<std::pair<std::uint32_t, std::uint32_t>> planned_;
    std::uint64_t plannedBytes_ = 0;
};

bool isFatEndMarker(std::uint32_t cluster);

} // namespace Tovra
