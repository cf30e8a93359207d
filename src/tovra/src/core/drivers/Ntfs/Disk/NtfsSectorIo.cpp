#include "tovra/src/core/drivers/Ntfs/Disk/NtfsSectorIo.h"

#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Disk/AsyncIo/DiskAsyncIo.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/BlockDevice/ReadAheadTransfers.h"
#include "Disk/Cache/WriteGather.h"
#include "Disk/Errors/XDiskError.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/NtfsMessageIds.h"
#include "tovra/src/core/drivers/CopyDriver/VirtualFloppyFiles.h"
#include "tovra/src/core/drivers/Ntfs/Context/NtfsDriverContext.h"
#include "tovra/src/core/drivers/Ntfs/Layout/DiagRecord.h"
#include "TovraImageFile/ImageFileNTFSPartition/VolumeInfo/NtfsVolumeInfo.h"
#include "TovraImageFile/TovraImageFileCommon/Models/SmallModels/PendingAsyncIo.h"
#include "Utilities/AsyncIo/AsyncIo.h"
#include "Utilities/Settings/SettingKeys.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace Tovra::Ntfs {

namespace {

// The partition's device and the device blocks of one volume sector; null
// when the volume has no partition or its sectors are not whole blocks.
std::shared_ptr<Disk::BlockDevice> partitionDevice(const NtfsVolumeInfo* vol, std::uint64_t& blocksPerSector)
{
    if (!vol->partitionHandle)
        return nullptr;
    std::shared_ptr<Disk::BlockDevice> device = vol->partitionHandle->getBlockDevice();
    if (!device)
        return nullptr;
    const std::uint64_t bytes = device->getBytesPerBlock();
    if (bytes == 0 || vol->blocksize <= 0 || static_cast<std::uint64_t>(vol->blocksize) % bytes != 0)
        return nullptr;
    blocksPerSector = static_cast<std::uint64_t>(vol->blocksize) / bytes;
    return device;
}

bool outside(const NtfsVolumeInfo* vol, std::int64_t first, std::int64_t count)
{
    return first < 0 || count < 0 || first > vol->sectorCount || count > vol->sectorCount - first;
}

template <class Transfer>
bool clusterPieces(NtfsVolumeInfo* vol, std::int64_t cluster, std::int64_t offset, std::int64_t count,
                   std::int64_t largest, Transfer transfer)
{
    if (cluster < 0 || offset < 0 || count < 0 || cluster > (INT64_MAX >> vol->clustersizeShift) / 2)
        return false;
    std::int64_t start = (cluster << vol->clustersizeShift) + offset;
    std::int64_t done = 0;
    while (done < count) {
        const std::int64_t piece = std::min(count - done, largest);
        if (!transfer(start, piece, done))
            return false;
        start += piece;
        done += piece;
    }
    return true;
}

} // namespace

void dropMftWindow(NtfsVolumeInfo* vol)
{
    vol->mftWindowRecords = 0;
    vol->mftWindowMissEnd = 0;
}

void finishPendingWrite(NtfsVolumeInfo* vol)
{
    if (!vol->pendingWrite)
        return;
    std::shared_ptr<Utilities::AsyncIo> pending = std::move(vol->pendingWrite);
    // A disk's request is completed as every pending disk request is: one
    // that does not finish in time is stopped and written again, a failure
    // raised.
    if (auto request = std::dynamic_pointer_cast<Disk::DiskAsyncIo>(pending)) {
        finishAsyncIo(request);
        return;
    }
    if (pending->waitForResult(nullptr))
        raiseSystemErrorText(static_cast<int>(ERROR_NTFS_PARTITION_WRITE_FAILED),
                             "Asynchronous write to the NTFS partition failed");
}

bool NTFSReadClusters(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::int64_t cluster, std::int64_t offset,
                      std::int64_t count, void* buffer, bool uncached)
{
    if (!NTFS_ASSERT(vol))
        return false;
    auto* out = static_cast<std::uint8_t*>(buffer);
    const std::int64_t largest = uncached ? kNtfsLargePiece : kNtfsTransferPiece;
    return clusterPieces(vol, cluster, offset, count, largest,
                         [&](std::int64_t start, std::int64_t piece, std::int64_t done) {
                             return ReadNTFSVolume(driver, vol, start, piece, out + done, uncached);
                         });
}

bool NTFSWriteClusters(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::int64_t cluster, std::int64_t offset,
                       std::int64_t count, const void* data)
{
    if (!NTFS_ASSERT(vol))
        return false;
    auto* in = static_cast<const std::uint8_t*>(data);
    return clusterPieces(vol, cluster, offset, count, kNtfsLargePiece,
                         [&](std::int64_t start, std::int64_t piece, std::int64_t done) {
                             return WriteNTFSVolume(driver, vol, start, piece, in + done);
                         });
}

bool NTFSWriteNewClusters(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::int64_t cluster, std::int64_t offset,
                          std::int64_t count, const void* data)
{
    // A virtual floppy's INIT or image file records where its data land.
    if (vol != nullptr && getVirtualFloppyFileMode() != 0 && cluster >= 0 && offset >= 0 && count > 0 &&
        cluster <= (INT64_MAX >> vol->clustersizeShift) / 2) {
        const std::int64_t start = (cluster << vol->clustersizeShift) + offset;
        virtualFloppyRecordSectors(static_cast<std::uint64_t>(vol->firstSector + (start >> vol->blocksizeShift)),
                                   static_cast<std::uint64_t>((count + 511) / 512));
    }
    // Whole sectors within the volume are gathered; anything else takes the
    // checks of a plain write.
    if (vol != nullptr && vol->gatheredWrites && offset == 0 && count > 0 && vol->blocksize > 0 &&
        count % vol->blocksize == 0 && cluster >= 0 && cluster <= (INT64_MAX >> vol->clustersizeShift) / 2) {
        const std::int64_t first = (cluster << vol->clustersizeShift) >> vol->blocksizeShift;
        const std::int64_t sectors = count / vol->blocksize;
        if (!outside(vol, first, sectors) && first < vol->sectorCount) {
            vol->gatheredWrites->add(static_cast<std::uint64_t>(first), static_cast<std::uint64_t>(sectors), data);
            return true;
        }
    }
    return NTFSWriteClusters(driver, vol, cluster, offset, count, data);
}

bool ReadNTFSVolume(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::int64_t start, std::int64_t count,
                    void* buffer, bool uncached)
{
    if (!NTFS_ASSERT(vol) || !NTFS_ASSERT(vol->tovraDrv) || !NTFS_ASSERT(0 == (start % vol->blocksize)))
        return false;
    if (start < 0 || count < 0)
        return false;
    const std::int64_t first = start >> vol->blocksizeShift;
    std::int64_t sectors = count / vol->blocksize;
    const std::int64_t rest = count % vol->blocksize;
    if (rest != 0)
        ++sectors;
    if (outside(vol, first, sectors)) {
        if (driver.copying()) {
            recordDiagRecord(driver, vol, vol->workmft.get());
            raiseInternalError(25041, "Attempt by NTFS code to read beyond partition boundary");
        }
        return false;
    }
    auto* out = static_cast<std::uint8_t*>(buffer);
    if (rest == 0)
        return ReadPhysSectors(driver, vol, first, sectors, out, uncached);
    if (sectors > 1 && !ReadPhysSectors(driver, vol, first, sectors - 1, out, uncached))
        return false;
    std::vector<std::uint8_t> last(static_cast<std::size_t>(vol->blocksize));
    if (!ReadPhysSectors(driver, vol, first + sectors - 1, 1, last.data(), uncached))
        return false;
    std::memcpy(out + (sectors - 1) * vol->blocksize, last.data(), static_cast<std::size_t>(rest));
    return true;
}

bool WriteNTFSVolume(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::int64_t start, std::int64_t count,
                     const void* data)
{
    if (!NTFS_ASSERT(vol) || !NTFS_ASSERT(vol->tovraDrv) || !NTFS_ASSERT(0 == (start & 0x1FFL)))
        return false;
    if (start < 0 || count < 0)
        return false;
    const std::int64_t first = start >> vol->blocksizeShift;
    std::int64_t sectors = count / vol->blocksize;
    const auto* in = static_cast<const std::uint8_t*>(data);
    std::vector<std::uint8_t> padded;
    if (count % vol->blocksize != 0) {
        ++sectors;
        padded.assign(static_cast<std::size_t>(sectors * vol->blocksize), 0);
        std::memcpy(padded.data(), in, static_cast<std::size_t>(count));
        in = padded.data();
    }
    if (outside(vol, first, sectors)) {
        if (driver.copying()) {
            recordDiagRecord(driver, vol, vol->workmft.get());
            raiseInternalError(25042, "Attempt by NTFS code to write beyond partition boundary");
        }
        return false;
    }
    return WritePhysSectors(driver, vol, first, sectors, in);
}

namespace {

// The device of a sector transfer within the partition, after the pending
// write; null when there is nothing to transfer to (ok tells whether that
// is success: a count of 0).
std::shared_ptr<Disk::BlockDevice> transferDevice(NtfsVolumeInfo* vol, std::int64_t first, std::int64_t count, int code,
                                                  const char* text, std::uint64_t& blocks, bool& ok)
{
    ok = false;
    if (outside(vol, first, count) || first >= vol->sectorCount) {
        if (diagnosticsOn())
            raiseInternalError(code, "%s", text);
        if (count != 0)
            return nullptr;
    }
    if (count == 0) {
        ok = true;
        return nullptr;
    }
    std::shared_ptr<Disk::BlockDevice> device = partitionDevice(vol, blocks);
    if (device)
        finishPendingWrite(vol);
    return device;
}

// What is gathered over the sectors goes first.
void sendGatheredOver(NtfsVolumeInfo* vol, std::int64_t first, std::int64_t count)
{
    if (vol->gatheredWrites && first >= 0 && count > 0 &&
        vol->gatheredWrites->holds(static_cast<std::uint64_t>(first), static_cast<std::uint64_t>(count)))
        vol->gatheredWrites->flush();
}

// owned, where given, holds the data, and the device's cache may take its
// memory for a write behind.
bool writeSectors(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::int64_t first, std::int64_t count,
                  const void* data, Disk::UnfilledPageBytes* owned = nullptr)
{
    if (driver.sourceSetting(Utilities::Keys::kNoWrite))
        raiseSystemError(static_cast<int>(ERROR_CANNOT_WRITE_NTFS_WITH_FLAG_NO_WRITE));
    dropMftWindow(vol);
    std::uint64_t blocks = 0;
    bool ok = false;
    std::shared_ptr<Disk::BlockDevice> device =
        transferDevice(vol, first, count, 23002, "Attempted out-of-bounds write on NTFS partition", blocks, ok);
    if (!device)
        return ok;
    const std::uint64_t start = static_cast<std::uint64_t>(first) * blocks;
    const std::uint64_t length = static_cast<std::uint64_t>(count) * blocks;
    if (device->getCache() == nullptr && device->supportsAsyncIo() &&
        driver.sourceSetting(Utilities::Keys::kEnableAsyncWrite)) {
        const auto bytes = static_cast<std::size_t>(count * vol->blocksize);
        vol->asyncWriteBuffer.resize(std::max(vol->asyncWriteBuffer.size(), bytes));
        std::memcpy(vol->asyncWriteBuffer.data(), data, bytes);
        vol->pendingWrite = device->asyncWriteDevice(start, length, vol->asyncWriteBuffer.data(), false);
        return static_cast<bool>(vol->pendingWrite);
    }
    if (owned != nullptr)
        return device->writeTaking(start, length, *owned);
    return device->write(start, length, data);
}

} // namespace

// Runs of 1 MiB where the clusters adjoin, in chunks of 16 KiB, 24 MiB
// held at most.
void startGatheredWrites(NtfsDriverContext& driver, NtfsVolumeInfo* vol)
{
    constexpr std::uint64_t kBudget = 24ull * 1024 * 1024;
    constexpr std::uint64_t kChunk = 16 * 1024;
    constexpr std::uint64_t kRunBytes = 1024 * 1024;
    if (vol == nullptr || vol->blocksize <= 0)
        return;
    vol->gatheredWrites = std::make_shared<Disk::WriteGather>(
        static_cast<std::uint64_t>(vol->blocksize), kBudget, kChunk, kRunBytes,
        [&driver, vol](std::uint64_t first, std::uint64_t count, const std::uint8_t* data) {
            return writeSectors(driver, vol, static_cast<std::int64_t>(first), static_cast<std::int64_t>(count), data);
        },
        [&driver, vol](std::uint64_t first, std::uint64_t count, Disk::UnfilledPageBytes& bytes) {
            return writeSectors(driver, vol, static_cast<std::int64_t>(first), static_cast<std::int64_t>(count),
                                bytes.data(), &bytes);
        });
}

bool NTFSWriteClustersTaking(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::int64_t cluster, std::int64_t count,
                             Disk::UnfilledPageBytes& bytes)
{
    if (vol == nullptr || vol->tovraDrv == nullptr || vol->blocksize <= 0 || count <= 0 ||
        count % vol->blocksize != 0 || cluster < 0 || cluster > (INT64_MAX >> vol->clustersizeShift) / 2 ||
        bytes.size() < static_cast<std::size_t>(count))
        return NTFSWriteClusters(driver, vol, cluster, 0, count, bytes.data());
    const std::int64_t first = (cluster << vol->clustersizeShift) >> vol->blocksizeShift;
    const std::int64_t sectors = count / vol->blocksize;
    if (outside(vol, first, sectors) || first >= vol->sectorCount)
        return NTFSWriteClusters(driver, vol, cluster, 0, count, bytes.data());
    sendGatheredOver(vol, first, sectors);
    return writeSectors(driver, vol, first, sectors, bytes.data(), &bytes);
}

void finishGatheredWrites(NtfsVolumeInfo* vol)
{
    if (vol == nullptr || !vol->gatheredWrites)
        return;
    vol->gatheredWrites->flush();
    vol->gatheredWrites.reset();
}

bool ReadPhysSectors(NtfsDriverContext&, NtfsVolumeInfo* vol, std::int64_t first, std::int64_t count, void* buffer,
                     bool uncached)
{
    if (vol == nullptr || vol->tovraDrv == nullptr)
        return false;
    sendGatheredOver(vol, first, count);
    std::uint64_t blocks = 0;
    bool ok = false;
    std::shared_ptr<Disk::BlockDevice> device =
        transferDevice(vol, first, count, 23000, "Attempted out-of-bounds read on NTFS partition", blocks, ok);
    if (!device)
        return ok;
    return device->read(static_cast<std::uint64_t>(first) * blocks, static_cast<std::uint64_t>(count) * blocks, buffer,
                        uncached);
}

bool WritePhysSectors(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::int64_t first, std::int64_t count,
                      const void* data)
{
    if (vol == nullptr || vol->tovraDrv == nullptr)
        return false;
    sendGatheredOver(vol, first, count);
    return writeSectors(driver, vol, first, count, data);
}

Disk::ReadAheadTransfers::Reads
clusterTransferReads(NtfsVolumeInfo* vol,
                     std::function<bool(std::int64_t cluster, std::int64_t count, std::uint8_t* buffer)> read)
{
    std::uint64_t perCluster = 0;
    std::shared_ptr<Disk::BlockDevice> device = partitionDevice(vol, perCluster);
    Disk::ReadAheadTransfers::Reads reads;
    if (device && vol->clustersize % vol->blocksize == 0) {
        perCluster *= static_cast<std::uint64_t>(vol->clustersize / vol->blocksize);
        reads.later = [device, perCluster](std::uint64_t first, std::uint64_t count, std::uint8_t* buffer) {
            return Disk::readAheadPastCache(*device, first * perCluster, count * perCluster, buffer);
        };
    }
    reads.now = [read = std::move(read)](std::uint64_t first, std::uint64_t count, std::uint8_t* buffer) {
        const auto cluster = static_cast<std::int64_t>(first);
        if (!read(cluster, static_cast<std::int64_t>(count), buffer))
            raiseSystemErrorText(static_cast<int>(ERROR_NTFS_PARTITION_NOT_READABLE),
                                 "Reading cluster %lld of the NTFS volume failed", static_cast<long long>(cluster));
    };
    return reads;
}

void NtfsRunReader::startRun(std::int64_t cluster, std::int64_t count)
{
    vol_->runWindowBytes = 0;
    const std::int64_t limit = (INT64_MAX >> vol_->clustersizeShift) / 2;
    runEnd_ = cluster >= 0 && count > 0 && cluster <= limit && count <= limit - cluster
                  ? (cluster + count) << vol_->clustersizeShift
                  : 0;
}

const std::uint8_t* NtfsRunReader::bytesOf(std::int64_t cluster, std::int64_t offset, std::int64_t count)
{
    const std::int64_t limit = (INT64_MAX >> vol_->clustersizeShift) / 2;
    if (count <= 0 || cluster < 0 || cluster > limit || offset < 0 || offset > limit || count > limit)
        return nullptr;
    const std::int64_t start = (cluster << vol_->clustersizeShift) + offset;
    const std::int64_t from = start - vol_->runWindowStart;
    if (from >= 0 && from <= vol_->runWindowBytes - count)
        return vol_->runWindow.data() + from;
    if (const std::uint8_t* ahead = fromAhead(start, count))
        return ahead;
    if (fill(start, count))
        return vol_->runWindow.data() + (start - vol_->runWindowStart);
    return nullptr;
}

bool NtfsRunReader::read(std::int64_t cluster, std::int64_t offset, std::int64_t count, void* buffer)
{
    if (const std::uint8_t* held = bytesOf(cluster, offset, count)) {
        std::memcpy(buffer, held, static_cast<std::size_t>(count));
        return true;
    }
    return NTFSReadClusters(driver_, vol_, cluster, offset, count, buffer, true);
}

const std::uint8_t* NtfsRunReader::fromAhead(std::int64_t start, std::int64_t count) const
{
    const std::vector<Span>& spans = ahead_.spans;
    auto after = std::upper_bound(spans.begin(), spans.end(), start,
                                  [](std::int64_t at, const Span& span) { return at < span.start; });
    if (after == spans.begin())
        return nullptr;
    const Span& span = *(after - 1);
    const std::int64_t from = start - span.start;
    if (from > span.length - count)
        return nullptr;
    return ahead_.bytes.data() + span.at + from;
}

void NtfsRunReader::readAhead(std::vector<std::pair<std::int64_t, std::int64_t>> runs, std::int64_t gap,
                              std::int64_t budget)
{
    // The runs handed out are replaced: their buffer takes the new ones.
    settle(pending_);
    ahead_.spans.clear();
    std::swap(ahead_.bytes, pending_.bytes);
    startAhead(std::move(runs), gap, budget);
    takeAhead();
}

void NtfsRunReader::settle(Batch& batch)
{
    for (auto& read : batch.reads) {
        if (!read)
            continue;
        try {
            read->waitForResult(nullptr);
        } catch (...) {
        }
        read.reset();
    }
    batch.reads.clear();
}

void NtfsRunReader::startAhead(std::vector<std::pair<std::int64_t, std::int64_t>> runs, std::int64_t gap,
                               std::int64_t budget)
{
    settle(pending_);
    pending_.spans.clear();
    if (vol_->tovraDrv == nullptr || vol_->blocksize <= 0 || vol_->clustersize % vol_->blocksize != 0 ||
        vol_->sectorCount < 0 || vol_->sectorCount > (INT64_MAX >> vol_->blocksizeShift))
        return;
    const std::int64_t partitionEnd = vol_->sectorCount << vol_->blocksizeShift;
    const std::int64_t limit = (INT64_MAX >> vol_->clustersizeShift) / 2;
    const std::int64_t most = std::max<std::int64_t>(kNtfsRunWindow >> vol_->clustersizeShift, 1);
    std::sort(runs.begin(), runs.end());
    std::int64_t total = 0;
    // Room for the most a batch reads: up to budget, and one transfer more.
    const auto room = static_cast<std::size_t>(budget + (most << vol_->clustersizeShift));
    std::vector<Span>& spans = pending_.spans;
    for (std::size_t i = 0; i < runs.size() && total < budget;) {
        const std::int64_t first = runs[i].first;
        std::int64_t end = first + runs[i].second;
        std::size_t j = i + 1;
        while (j < runs.size() && runs[j].first <= end + gap && runs[j].first + runs[j].second - first <= most) {
            end = std::max(end, runs[j].first + runs[j].second);
            ++j;
        }
        i = j;
        if (first < 0 || end <= first || end > limit || (end << vol_->clustersizeShift) > partitionEnd ||
            end - first > most)
            continue;
        const std::int64_t bytes = (end - first) << vol_->clustersizeShift;
        spans.push_back({first << vol_->clustersizeShift, static_cast<std::size_t>(total), bytes});
        total += bytes;
    }
    if (spans.empty())
        return;
    if (pending_.bytes.size() < room)
        pending_.bytes.resize(room);
    // Every transfer in flight at once: far apart, one at a time each would
    // wait for the disk alone.
    std::uint64_t blocks = 0;
    const std::shared_ptr<Disk::BlockDevice> device = partitionDevice(vol_, blocks);
    pending_.reads.assign(spans.size(), nullptr);
    if (device && spans.size() > 1) {
        finishPendingWrite(vol_);
        for (std::size_t k = 0; k < spans.size(); ++k)
            pending_.reads[k] = Disk::readAheadPastCache(
                *device, static_cast<std::uint64_t>(spans[k].start >> vol_->blocksizeShift) * blocks,
                static_cast<std::uint64_t>(spans[k].length >> vol_->blocksizeShift) * blocks,
                pending_.bytes.data() + spans[k].at);
    }
}

void NtfsRunReader::takeAhead()
{
    ahead_.spans.clear();
    std::swap(ahead_.bytes, pending_.bytes);
    std::vector<std::shared_ptr<Utilities::AsyncIo>> reads = std::move(pending_.reads);
    pending_.reads.clear();
    const std::vector<Span> spans = std::move(pending_.spans);
    pending_.spans.clear();
    // Each waited for, whatever became of the others: the device writes
    // into the buffer until then.
    for (std::size_t k = 0; k < spans.size(); ++k) {
        const Span& span = spans[k];
        bool read = false;
        if (k < reads.size() && reads[k]) {
            try {
                std::uint64_t got = 0;
                read = !reads[k]->waitForResult(&got) && got == static_cast<std::uint64_t>(span.length);
            } catch (...) {
                read = false;
            }
            reads[k].reset();
        } else {
            try {
                read = ReadPhysSectors(driver_, vol_, span.start >> vol_->blocksizeShift,
                                       span.length >> vol_->blocksizeShift, ahead_.bytes.data() + span.at, true);
            } catch (const Disk::XDiskError&) {
                read = false;
            }
        }
        if (read)
            ahead_.spans.push_back(span);
    }
}

// The window from start on, as far as the run, the partition and the
// window's size go; false when it would not hold count bytes or was not read.
bool NtfsRunReader::fill(std::int64_t start, std::int64_t count)
{
    vol_->runWindowBytes = 0;
    if (vol_->tovraDrv == nullptr || vol_->blocksize <= 0 || start % vol_->blocksize != 0 || start >= runEnd_ ||
        vol_->sectorCount < 0 || vol_->sectorCount > (INT64_MAX >> vol_->blocksizeShift))
        return false;
    const std::int64_t partitionEnd = vol_->sectorCount << vol_->blocksizeShift;
    std::int64_t bytes = std::min({runEnd_, partitionEnd, start + kNtfsRunWindow}) - start;
    bytes -= bytes % vol_->blocksize;
    if (bytes < count)
        return false;
    if (!takeNextWindow(start, bytes)) {
        if (vol_->runWindow.size() < static_cast<std::size_t>(bytes))
            vol_->runWindow.resize(static_cast<std::size_t>(kNtfsRunWindow));
        if (!ReadPhysSectors(driver_, vol_, start >> vol_->blocksizeShift, bytes >> vol_->blocksizeShift,
                             vol_->runWindow.data(), true))
            return false;
    }
    vol_->runWindowStart = start;
    vol_->runWindowBytes = bytes;
    readNextWindow(start + bytes);
    return true;
}

NtfsRunReader::~NtfsRunReader()
{
    // The device may still be writing into the buffers.
    settle(pending_);
    if (next_) {
        try {
            next_->waitForResult(nullptr);
        } catch (...) {
        }
    }
}

void NtfsRunReader::readNextWindow(std::int64_t start)
{
    const std::int64_t partitionEnd = vol_->sectorCount << vol_->blocksizeShift;
    std::int64_t bytes = std::min({runEnd_, partitionEnd, start + kNtfsRunWindow}) - start;
    bytes -= bytes % vol_->blocksize;
    std::uint64_t blocks = 0;
    const std::shared_ptr<Disk::BlockDevice> device = bytes > 0 ? partitionDevice(vol_, blocks) : nullptr;
    if (!device)
        return;
    // As a read: the volume's own write first.
    finishPendingWrite(vol_);
    if (nextBytes_.size() < static_cast<std::size_t>(kNtfsRunWindow))
        nextBytes_.resize(static_cast<std::size_t>(kNtfsRunWindow));
    next_ =
        Disk::readAheadPastCache(*device, static_cast<std::uint64_t>(start >> vol_->blocksizeShift) * blocks,
                                 static_cast<std::uint64_t>(bytes >> vol_->blocksizeShift) * blocks, nextBytes_.data());
    nextStart_ = start;
    nextLength_ = bytes;
}

bool NtfsRunReader::takeNextWindow(std::int64_t start, std::int64_t bytes)
{
    if (!next_)
        return false;
    const std::shared_ptr<Utilities::AsyncIo> next = std::move(next_);
    std::uint64_t got = 0;
    const bool arrived = !next->waitForResult(&got) && got == static_cast<std::uint64_t>(nextLength_);
    if (!arrived || start != nextStart_ || bytes != nextLength_)
        return false;
    std::swap(vol_->runWindow, nextBytes_);
    return true;
}

} // namespace Tovra::Ntfs
