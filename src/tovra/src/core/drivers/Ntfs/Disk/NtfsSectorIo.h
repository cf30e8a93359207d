// Transfers of the classic NTFS engine between memory and its partition:
// clusters, byte ranges of the volume, whole sectors within the partition.
// Sector numbers are relative to the partition.
#pragma once

#include "Disk/BlockDevice/ReadAheadTransfers.h"
#include "Disk/Cache/StandardCache.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace Tovra::Utilities {
class AsyncIo;
}

namespace Tovra {
struct NtfsVolumeInfo;
}

namespace Tovra::Ntfs {

class NtfsDriverContext;

// Reads through the disk cache, or past it for data read once (a run's
// clusters in a copy or capture), which then leaves the cached metadata be.
bool NTFSReadClusters(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::int64_t cluster, std::int64_t offset,
                      std::int64_t count, void* buffer, bool uncached = false);
bool NTFSWriteClusters(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::int64_t cluster, std::int64_t offset,
                       std::int64_t count, const void* data);
// As NTFSWriteClusters of whole sectors; the device's cache may take the
// memory of bytes, which holds the data, for its write behind.
bool NTFSWriteClustersTaking(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::int64_t cluster, std::int64_t count,
                             Disk::UnfilledPageBytes& bytes);
bool NTFSWriteNewClusters(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::int64_t cluster, std::int64_t offset,
                          std::int64_t count, const void* data);
bool ReadNTFSVolume(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::int64_t start, std::int64_t count,
                    void* buffer, bool uncached = false);
bool WriteNTFSVolume(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::int64_t start, std::int64_t count,
                     const void* data);
// False when nothing could be read: a volume without a drive or without a
// partition, a range outside it; a failing device raises its own error.
bool ReadPhysSectors(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::int64_t first, std::int64_t count,
                     void* buffer, bool uncached = false);
bool WritePhysSectors(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::int64_t first, std::int64_t count,
                      const void* data);
// Completes the volume's one asynchronous write; a failed one raises.
void finishPendingWrite(NtfsVolumeInfo* vol);
// From here on the volume's new clusters (NTFSWriteNewClusters) are held
// and written in disk order, in runs of at least 1 MiB where they adjoin.
void startGatheredWrites(NtfsDriverContext& driver, NtfsVolumeInfo* vol);
// Writes what is held and ends the gathering; a failed write raises.
void finishGatheredWrites(NtfsVolumeInfo* vol);

// Largest piece the cluster layer hands to the byte layer for a read
// through the cache; a read past it and a write go in pieces of up to
// kNtfsLargePiece, a write of the disk cache's longest write behind.
inline constexpr std::int64_t kNtfsTransferPiece = 32768;
inline constexpr std::int64_t kNtfsLargePiece = 4 * 1024 * 1024;

// Bytes of FILE records read together into the volume's mftWindow; a
// capture reads the windows after its first one kNtfsCaptureMftWindow at a
// time, each while it moves the records of the one before.
inline constexpr std::int64_t kNtfsMftWindow = 1024 * 1024;
inline constexpr std::int64_t kNtfsCaptureMftWindow = 4 * 1024 * 1024;
// Empties the window: what it holds may no longer be what the volume holds.
void dropMftWindow(NtfsVolumeInfo* vol);

// Runs of at most this many bytes are read ahead, up to kNtfsAheadBytes at
// a time; a capture, which reads its next batch while it moves one, up to
// kNtfsCaptureAheadBytes a batch, across free space of up to
// kNtfsCaptureAheadGap between them.
inline constexpr std::int64_t kNtfsSmallRun = 64 * 1024;
inline constexpr std::int64_t kNtfsAheadBytes = 8 * 1024 * 1024;
// A capture reads ahead runs of up to a window each: the pieces of files
// written side by side lie between those of others.
inline constexpr std::int64_t kNtfsCaptureAheadRun = 4 * 1024 * 1024;
inline constexpr std::int64_t kNtfsCaptureAheadBytes = 16 * 1024 * 1024;
inline constexpr std::int64_t kNtfsCaptureAheadGap = 16 * 1024;

// The clusters of the runs that a copy or capture moves, each read once:
// past the disk cache (which keeps the metadata), a window of up to
// kNtfsRunWindow bytes of the run at a time into the volume's runWindow,
// handed out in the caller's pieces. A piece the window cannot hold is
// read by itself; a new run empties the window.
inline constexpr std::int64_t kNtfsRunWindow = kNtfsLargePiece;

class NtfsRunReader {
public:
    NtfsRunReader(NtfsDriverContext& driver, NtfsVolumeInfo* vol) : driver_(driver), vol_(vol) {}
    // Waits for a window still being read ahead.
    ~NtfsRunReader();
    NtfsRunReader(const NtfsRunReader&) = delete;
    NtfsRunReader& operator=(const NtfsRunReader&) = delete;

    // The run whose pieces follow: count clusters from cluster.
    void startRun(std::int64_t cluster, std::int64_t count);
    // As NTFSReadClusters, for a piece of the run.
    bool read(std::int64_t cluster, std::int64_t offset, std::int64_t count, void* buffer);
    // The piece's bytes where the reader holds them or reads them into its
    // window, valid until its next read; null where read must read them.
    const std::uint8_t* bytesOf(std::int64_t cluster, std::int64_t offset, std::int64_t count);
    // The small runs (first cluster, clusters) of the records ahead, read
    // before them in the order of the disk: runs that meet in one transfer
    // of up to kNtfsRunWindow, never a cluster of no run beyond gap clusters
    // between two runs, up to budget bytes. A transfer that fails is
    // dropped: its runs are read when asked for.
    void readAhead(std::vector<std::pair<std::int64_t, std::int64_t>> runs, std::int64_t gap = 0,
                   std::int64_t budget = kNtfsAheadBytes);
    // As readAhead, the transfers only asked for: they are read while the
    // caller moves the runs read before, and handed out from takeAhead on.
    void startAhead(std::vector<std::pair<std::int64_t, std::int64_t>> runs, std::int64_t gap, std::int64_t budget);
    // Waits for the transfers of startAhead; what arrived whole replaces
    // the runs read before.
    void takeAhead();

private:
    struct Span {
        std::int64_t start;  // byte of the volume
        std::size_t at;      // in the batch's bytes
        std::int64_t length; // bytes
    };
    // Runs read together: the transfers in flight, one per span, until taken.
    struct Batch {
        std::vector<Span> spans;
        Disk::PageAlignedBytes bytes;
        std::vector<std::shared_ptr<Utilities::AsyncIo>> reads;
    };
    // Each transfer of the batch in flight waited for, whatever became of the others.
    static void settle(Batch& batch);
    bool fill(std::int64_t start, std::int64_t count);
    const std::uint8_t* fromAhead(std::int64_t start, std::int64_t count) const;
    // The window of the run from start on, read past the cache while the
    // caller moves the one before it; nothing where the device reads only
    // while the caller waits.
    void readNextWindow(std::int64_t start);
    // The window read ahead made the volume's window when it is the one
    // from start of bytes and arrived whole; it is waited for either way.
    bool takeNextWindow(std::int64_t start, std::int64_t bytes);

    NtfsDriverContext& driver_;
    NtfsVolumeInfo* vol_;
    // The byte of the volume after the run.
    std::int64_t runEnd_ = 0;
    // By start, the runs handed out (ahead_) and those being read
    // (pending_); their bytes are kept for the next records: fresh memory
    // costs a fault and a clearing a page.
    Batch ahead_;
    Batch pending_;
    std::shared_ptr<Utilities::AsyncIo> next_;
    Disk::PageAlignedBytes nextBytes_;
    std::int64_t nextStart_ = 0;
    std::int64_t nextLength_ = 0;
};

// The reads of a copy's transfers of the volume's clusters: ahead past the
// disk cache where the device can, at once through read (count clusters
// from cluster), whose failure is the volume's read error.
Disk::ReadAheadTransfers::Reads
clusterTransferReads(NtfsVolumeInfo* vol,
                     std::function<bool(std::int64_t cluster, std::int64_t count, std::uint8_t* buffer)> read);

// A copy reads runs of up to this many bytes ahead, in one transfer across
// free space of up to kNtfsCopyAheadGap between them.
inline constexpr std::int64_t kNtfsCopyAheadRun = 1024 * 1024;
inline constexpr std::int64_t kNtfsCopyAheadGap = 64 * 1024;

} // namespace Tovra::Ntfs
