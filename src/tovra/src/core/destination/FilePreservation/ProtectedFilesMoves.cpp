// Moving preserved data out of the restore's way: out of the blacked-out
// ranges, the files to be recreated into whole clusters of the containing
// partition, temporary data to where the restore leaves room.

#include "Core/Assert.h"
#include "Core/Trace.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/base/DebugLog.h"
#include "tovra/src/core/destination/FilePreservation/PreservationMessageIds.h"
#include "tovra/src/core/destination/FilePreservation/ProtectedFiles.h"
#include "tovra/src/core/targets/RecoveryServer/RecoveryFilesystemServer.h"

#include <algorithm>

namespace Tovra {

namespace {

constexpr const char* kClass = "ProtectedFiles";

} // namespace

std::vector<std::pair<std::int64_t, std::int64_t>> ProtectedFiles::entryRuns(std::size_t index)
{
    std::vector<std::pair<std::int64_t, std::int64_t>> runs;
    Filesystem::RecoveryDirectoryEntry& entry = mRecoveryFilesystem->getDirectoryEntry(index);
    std::int64_t start = 0;
    std::int64_t count = 0;
    for (bool more = entry.getFirstExtent(start, count); more; more = entry.getNextExtent(start, count))
        runs.emplace_back(start, count);
    return runs;
}

void ProtectedFiles::transferTally(std::int64_t from, std::int64_t to, std::int64_t count, bool restorable)
{
    for (PartitionMetrics& m : mPartitions) {
        std::int64_t& tally = restorable ? m.restorableSectors : m.temporarySectors;
        tally -= sectorOverlap(from, count, m.first(), m.destination.sectorCount);
        tally += sectorOverlap(to, count, m.first(), m.destination.sectorCount);
    }
}

void ProtectedFiles::move(std::int64_t from, std::int64_t to, std::int64_t count, bool restorable)
{
    if (from == to || count <= 0)
        return;
    mRecoveryFilesystem->moveExtent(from, to, count);
    transferTally(from, to, count, restorable);
}

void ProtectedFiles::moveFiles()
{
    Core::TraceScope scope(kClass, "moveFiles");
    if (mEntryCount == 0)
        return;
    RecoveryFilesystemServer* server = findRecoveryFilesystemServer();
    TOVRA_ASSERT(server != nullptr);
    mRecoveryFilesystem = server->getExistingRecoveryFilesystem();
    TOVRA_ASSERT(mRecoveryFilesystem != nullptr);
    mRecoveryFilesystem->refreshDiskIdentity();
    mRecoveryFilesystem->ensurePersistence();
    showStatus(MSG_MOVING_PRESERVED_FILES_TO_SAFE_LOCATION);
    TOVRA_ASSERT(applyBlackedOutRanges());
    showStatus(MSG_MOVING_PRESERVED_FILES_INTO_DEST_PARTITION);
    TOVRA_ASSERT(moveRestorableFiles());
    showStatus(MSG_REDISTRIBUTING_PRESERVED_FILES);
    TOVRA_ASSERT(redistributeFiles());
    TOVRA_ASSERT(alignClusterSharingExtentsInContainingPartition());
    clearStatus();
    releaseBlackedOutRangesFromRecoveryFilesystem();
    mFilesMoved = true;
    mRecoveryFilesystem.reset();
}

bool ProtectedFiles::applyBlackedOutRanges()
{
    const auto ranges = mBlackedOutRanges;
    for (const auto& [end, range] : ranges) {
        if (!clearSectors(range.first, range.second))
            return false;
    }
    return true;
}

bool ProtectedFiles::clearSectors(std::int64_t start, std::int64_t count)
{
    Core::TraceScope scope(kClass, "clearSectors");
    const std::int64_t end = start + count;
    const std::int64_t total = mDestinationPoint->getDriveRecord().totalSectors;
    // The region (gap, partition or tail) a sector lies in ends here.
    const auto regionEnd = [&](std::int64_t sector) {
        std::int64_t limit = std::max(total, sector + 1);
        for (const PartitionMetrics& m : mPartitions) {
            if (m.first() > sector)
                limit = std::min(limit, m.first());
            if (m.end() > sector)
                limit = std::min(limit, m.end());
        }
        return limit;
    };
    for (bool moved = true; moved;) {
        moved = false;
        for (std::size_t i = 0; i < mRecoveryFilesystem->getDirectoryEntryCount() && !moved; ++i) {
            const bool restorable =
                mRecoveryFilesystem->getDirectoryEntry(i).hasRestorePathAndName() && mContainingPartition != nullptr;
            for (const auto& [runStart, runCount] : entryRuns(i)) {
                const std::int64_t p = std::max(runStart, start);
                const std::int64_t pieceEnd = std::min({runStart + runCount, end, regionEnd(p)});
                if (p >= pieceEnd)
                    continue;
                const std::int64_t k = pieceEnd - p;
                if (restorable) {
                    PartitionMetrics& c = *mContainingPartition;
                    if (c.room() < k && !makeRoom(k - c.room(), c))
                        return false;
                    if (!shiftSectors(p, k, &c, true, start, count))
                        return false;
                } else if (!shiftSectors(p, k, nullptr, false, start, count)) {
                    return false;
                }
                moved = true;
                break;
            }
        }
    }
    mRecoveryFilesystem->markExtentInUse({start, count});
    return true;
}

bool ProtectedFiles::moveRestorableFiles()
{
    Core::TraceScope scope(kClass, "moveRestorableFiles");
    if (mContainingPartition == nullptr)
        return true;
    PartitionMetrics& c = *mContainingPartition;
    const std::int64_t base = c.dataStart();
    const std::int64_t length = c.dataLength();
    const std::int64_t n = c.sectorsPerCluster();
    std::vector<std::size_t> order;
    for (Filesystem::RecoveryDirectoryEntry* entry = mRecoveryFilesystem->getFirstDirectoryEntryInRestoreOrder();
         entry != nullptr; entry = mRecoveryFilesystem->getNextDirectoryEntryInRestoreOrder())
        order.push_back(static_cast<std::size_t>(entry - &mRecoveryFilesystem->getDirectoryEntry(0)));
    for (const std::size_t index : order) {
        const auto runs = entryRuns(index);
        bool inPlace = true;
        for (std::size_t r = 0; r < runs.size() && inPlace; ++r) {
            const auto [s, k] = runs[r];
            inPlace =
                s >= base && s + k <= base + length && (s - base) % n == 0 && (r + 1 == runs.size() || k % n == 0);
        }
        if (!inPlace && !moveFile(index, c, n - 1))
            return false;
    }
    return true;
}

bool ProtectedFiles::moveFile(std::size_t index, PartitionMetrics& partition, std::int64_t mask)
{
    Core::TraceScope scope(kClass, "moveFile");
    const std::int64_t n = mask + 1;
    const std::int64_t base = partition.dataStart();
    const std::int64_t usableEnd = base + partition.dataLength() / n * n;
    const auto onBoundary = [&](std::int64_t s) { return (s - base) % n == 0; };
    // Relocates [e, e + f) piece by piece; the end of the last piece's place.
    const auto relocateAll = [&](std::int64_t e, std::int64_t f) {
        std::int64_t last = -1;
        while (f > 0) {
            std::int64_t placed = 0;
            const std::int64_t chunk = relocateChunk(e, f, partition, mask, placed);
            TOVRA_ASSERT(chunk > 0);
            e += chunk;
            f -= chunk;
            last = placed + chunk;
        }
        return last;
    };
    std::int64_t d = base;
    for (auto [e, f] : entryRuns(index)) {
        while (f > 0) {
            if (!onBoundary(d)) {
                const std::int64_t k = std::min(f, n - (d - base) % n);
                move(e, d, k, true);
                e += k;
                d += k;
                f -= k;
                continue;
            }
            const bool inside = e >= base && e + f <= usableEnd;
            if (inside && onBoundary(e)) {
                const std::int64_t t = f % n;
                d = e + f - t;
                if (t != 0) {
                    std::int64_t freeStart = 0;
                    const std::int64_t freeLength = mRecoveryFilesystem->findNextForwardRunFree(e + f, freeStart);
                    if (freeStart == e + f && freeLength >= n - t) {
                        d = e + f;
                    } else {
                        std::int64_t placed = 0;
                        const std::int64_t moved = relocateChunk(d, t, partition, mask, placed);
                        TOVRA_ASSERT(moved == t);
                        d = placed + t;
                    }
                }
                f = 0;
            } else if (!onBoundary(e)) {
                d = relocateAll(e, f);
                f = 0;
            } else if (e < base) {
                const std::int64_t before = std::min(f, base - e);
                d = relocateAll(e, before);
                e += before;
                f -= before;
            } else if (e < usableEnd) {
                d = relocateAll(usableEnd, e + f - usableEnd);
                f = 0;
            } else {
                d = relocateAll(e, f);
                f = 0;
            }
        }
    }
    return true;
}

std::int64_t ProtectedFiles::relocateChunk(std::int64_t from, std::int64_t count, PartitionMetrics& partition,
                                           std::int64_t mask, std::int64_t& newStart)
{
    const std::int64_t n = mask + 1;
    std::int64_t size = count;
    std::int64_t place = -1;
    while (size > 0) {
        place = findAlignedLocation(partition.dataStart(), partition.dataLength(), size, mask);
        if (place >= 0)
            break;
        // Halved in whole clusters, so that only a last piece ends inside one.
        const std::int64_t half = size / 2 / n * n;
        size = half > 0 ? half : (size > 1 && size <= n ? size / 2 : 0);
    }
    if (place < 0)
        return 0;
    const std::int64_t needed = std::max<std::int64_t>(size, 4);
    if (partition.room() < needed)
        TOVRA_ASSERT(makeRoom(needed - partition.room(), partition));
    move(from, place, size, true);
    newStart = place;
    return size;
}

std::int64_t ProtectedFiles::findAlignedLocation(std::int64_t areaStart, std::int64_t areaLength, std::int64_t count,
                                                 std::int64_t mask) const
{
    const std::int64_t n = mask + 1;
    const std::int64_t need = (count + n - 1) / n * n;
    const std::int64_t areaEnd = areaStart + areaLength;
    for (std::int64_t at = areaStart; at < areaEnd;) {
        std::int64_t start = 0;
        const std::int64_t length = mRecoveryFilesystem->findNextForwardRunFree(at, start);
        if (length <= 0 || start >= areaEnd)
            return -1;
        const std::int64_t end = std::min(start + length, areaEnd);
        if (end - start >= need) {
            const std::int64_t aligned = areaStart + (start - areaStart + n - 1) / n * n;
            if (end - aligned >= need)
                return aligned;
        }
        if (end <= at)
            return -1;
        at = end;
    }
    return -1;
}

bool ProtectedFiles::makeRoom(std::int64_t needed, PartitionMetrics& partition)
{
    Core::TraceScope scope(kClass, "makeRoom");
    while (needed > 0) {
        bool moved = false;
        for (std::size_t i = 0; i < mRecoveryFilesystem->getDirectoryEntryCount() && needed > 0; ++i) {
            Filesystem::RecoveryDirectoryEntry& entry = mRecoveryFilesystem->getDirectoryEntry(i);
            if (entry.hasRestorePathAndName() || (entry.getProprietaryValue() & kPreservePinned) != 0)
                continue;
            for (const auto& [runStart, runCount] : entryRuns(i)) {
                if (needed <= 0)
                    break;
                std::int64_t g = std::max(runStart, partition.first());
                const std::int64_t k =
                    sectorOverlap(runStart, runCount, partition.first(), partition.destination.sectorCount);
                std::int64_t f = std::min(k, needed);
                for (PartitionMetrics& other : mPartitions) {
                    if (f <= 0)
                        break;
                    if (&other == &partition)
                        continue;
                    const std::int64_t h = other.freeBudget();
                    if (h <= 0)
                        continue;
                    const std::int64_t part = std::min(f, h);
                    TOVRA_ASSERT(shiftSectors(g, part, &other, false, g, part));
                    g += part;
                    f -= part;
                    needed -= part;
                    moved = true;
                }
            }
        }
        if (!moved)
            return false;
    }
    return true;
}

bool ProtectedFiles::shiftSectors(std::int64_t from, std::int64_t count, PartitionMetrics* target, bool restorable,
                                  std::int64_t avoidStart, std::int64_t avoidCount)
{
    std::vector<PartitionMetrics*> searched;
    if (target != nullptr)
        searched.push_back(target);
    else
        for (PartitionMetrics& m : mPartitions)
            searched.push_back(&m);
    const std::int64_t avoidEnd = avoidStart + avoidCount;
    for (PartitionMetrics* m : searched) {
        const std::int64_t end = m->end();
        for (std::int64_t at = m->first(); at < end && count > 0;) {
            std::int64_t start = 0;
            std::int64_t length = mRecoveryFilesystem->findNextForwardRunFree(at, start);
            if (length <= 0 || start >= end)
                break;
            if (start < avoidEnd && avoidStart < start + length) {
                if (start >= avoidStart) {
                    at = avoidEnd;
                    continue;
                }
                length = avoidStart - start;
            }
            // A free run that goes on into the next partition is cut here.
            length = std::min(length, end - start);
            const std::int64_t moved = std::min(count, length);
            move(from, start, moved, restorable);
            from += moved;
            count -= moved;
            at = start + moved;
        }
        if (count == 0)
            return true;
    }
    return count == 0;
}

bool ProtectedFiles::redistributeFiles()
{
    for (PartitionMetrics& m : mPartitions) {
        const std::int64_t excess = m.tallies() - m.dataLength();
        if (excess > 0 && !makeRoom(excess, m))
            return false;
    }
    return true;
}

bool ProtectedFiles::alignClusterSharingExtentsInContainingPartition()
{
    if (mContainingPartition == nullptr)
        return true;
    PartitionMetrics& c = *mContainingPartition;
    const std::int64_t base = c.dataStart();
    const std::int64_t n = c.sectorsPerCluster();
    for (std::size_t i = 0; i < mRecoveryFilesystem->getDirectoryEntryCount(); ++i) {
        Filesystem::RecoveryDirectoryEntry& entry = mRecoveryFilesystem->getDirectoryEntry(i);
        if ((entry.getProprietaryValue() & kPreserveClusterMapped) != 0 && entry.hasRestorePathAndName())
            continue;
        for (const auto& [runStart, runCount] : entryRuns(i)) {
            const std::int64_t o = std::max(runStart, base);
            const std::int64_t k = sectorOverlap(runStart, runCount, base, c.dataLength());
            if (k == 0 || (o - base) % n == 0)
                continue;
            const std::int64_t clusterStart = base + (o - base) / n * n;
            std::int64_t inUse = 0;
            if (mRecoveryFilesystem->findNextForwardRunInUse(clusterStart, inUse) > 0 && inUse < o) {
                std::int64_t placed = 0;
                relocateChunk(o, std::min(n - (o - base) % n, k), c, n - 1, placed);
            }
        }
    }
    return true;
}

void ProtectedFiles::releaseBlackedOutRangesFromRecoveryFilesystem()
{
    for (const auto& [end, range] : mBlackedOutRanges)
        mRecoveryFilesystem->markExtentFree({range.first, range.second});
}

} // namespace Tovra
