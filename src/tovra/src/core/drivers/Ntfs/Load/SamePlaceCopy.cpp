#include "tovra/src/core/drivers/Ntfs/Load/SamePlaceCopy.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "Disk/BlockDevice/ReadAheadTransfers.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/drivers/Ntfs/ClusterMap/ClusterMap.h"
#include "tovra/src/core/drivers/Ntfs/Context/NtfsDriverContext.h"
#include "tovra/src/core/drivers/Ntfs/Disk/NtfsSectorIo.h"
#include "tovra/src/core/drivers/Ntfs/Layout/FileRecords.h"
#include "tovra/src/core/drivers/Ntfs/Layout/NtfsLayout.h"
#include "tovra/src/core/drivers/Ntfs/Layout/RunWalker.h"
#include "tovra/src/core/drivers/Ntfs/Records/MftRecords.h"
#include "tovra/src/core/run/RunState/UserInterrupt.h"
#include "TovraImageFile/ImageFileNTFSPartition/VolumeInfo/NtfsVolumeInfo.h"

#include <algorithm>
#include <utility>

namespace Tovra::Ntfs {

namespace {

// The system files, whose records the walk loads in its own order.
constexpr std::int64_t kFirstUserRecord = 16;
constexpr std::int64_t kMaxVcn = std::int64_t(1) << 48;

} // namespace

std::int64_t SamePlaceCopy::copyRange(std::int64_t first, std::int64_t records,
                                      const std::function<bool(std::int64_t)>& dataLoaded)
{
    Core::TraceScope scope("SamePlaceCopy::copyRange");
    runs_.clear();
    const std::uint32_t size = src_->mftrecordsize;
    const std::int64_t end = std::min(records, first + std::max<std::int64_t>(kRangeBytes / size, 1));
    std::vector<std::uint8_t> record(size);
    for (std::int64_t n = std::max(first, kFirstUserRecord); n < end; ++n) {
        if (NTFSReadMFT(driver_, src_, n, record.data()))
            collect(n, record.data(), dataLoaded);
    }
    keepFree();
    copyRuns();
    return end;
}

// The runs the walk copies: those of each non-resident attribute up to its
// last VCN or its first sparse run. A base record's attribute counts as
// compressed only by its flag; an extension record is left to the walk.
void SamePlaceCopy::collect(std::int64_t n, std::uint8_t* record, const std::function<bool(std::int64_t)>& dataLoaded)
{
    const std::uint32_t size = src_->mftrecordsize;
    if ((Core::loadLittleEndian16(record + FileRecord::flags) & FileRecord::inUse) == 0 || isExtensionRecord(record) ||
        !attributesFit(record, size))
        return;
    const std::size_t before = runs_.size();
    try {
        for (std::uint8_t* attr = firstAttribute(record, size); attr != nullptr;
             attr = nextAttribute(record, size, attr)) {
            if (!isAttrNonResident(attr) || ATTR_COMPRESSED(attr))
                continue;
            if (Core::loadLittleEndian32(attr + Attr::type) == AT_DATA && !dataLoaded(n))
                continue;
            std::int64_t vcn = lei64(attr + Attr::lowestVcn);
            const std::int64_t last = lei64(attr + Attr::lastVcn);
            if (vcn < 0 || last > kMaxVcn)
                continue;
            RunWalker walker(driver_, attr);
            DecodedRun r;
            while (vcn <= last && walker.next(r)) {
                if (r.sparse || r.lcn < 0 || r.length <= 0 || r.length > kMaxVcn)
                    break;
                runs_.emplace_back(r.lcn, r.length);
                vcn += r.length;
            }
        }
    } catch (const GError&) {
        // The walk raises the damaged record's error in its place.
        runs_.resize(before);
    }
}

void SamePlaceCopy::keepFree()
{
    std::sort(runs_.begin(), runs_.end());
    const std::int64_t clusters = (src_->sectorCount << src_->blocksizeShift) >> src_->clustersizeShift;
    Runs kept;
    std::int64_t reach = -1; // the end of the runs before
    for (std::size_t i = 0; i < runs_.size(); ++i) {
        const auto [first, count] = runs_[i];
        const bool overlapsBefore = first < reach;
        reach = std::max(reach, first + count);
        const bool overlapsAfter = i + 1 < runs_.size() && runs_[i + 1].first < first + count;
        if (overlapsBefore || overlapsAfter || first + count > clusters ||
            !identifyClusterRunAt(driver_, &dst_->map, first, count, true))
            continue;
        kept.push_back(runs_[i]);
    }
    runs_ = std::move(kept);
}

void SamePlaceCopy::copyRuns()
{
    if (runs_.empty())
        return;
    const std::int64_t size = src_->clustersize;
    const auto most = static_cast<std::int64_t>(
        std::max<std::uint64_t>(Disk::kReadAheadTransferBytes / static_cast<std::uint64_t>(size), 1));
    const std::int64_t gap = kNtfsCopyAheadGap / size;
    Disk::ReadAheadTransfers::Reads reads =
        clusterTransferReads(src_, [this, size](std::int64_t cluster, std::int64_t count, std::uint8_t* buffer) {
            return NTFSReadClusters(driver_, src_, cluster, 0, count * size, buffer, true);
        });
    Disk::ReadAheadTransfers transfers(std::move(reads), static_cast<std::uint64_t>(size),
                                       static_cast<std::uint64_t>(most));
    // Runs that lie close go in one transfer; a longer run in transfers of its own.
    for (std::size_t i = 0; i < runs_.size();) {
        const std::int64_t first = runs_[i].first;
        std::int64_t end = first + runs_[i].second;
        std::size_t j = i + 1;
        while (j < runs_.size() && runs_[j].first - end <= gap && runs_[j].first + runs_[j].second - first <= most) {
            end = runs_[j].first + runs_[j].second;
            ++j;
        }
        transfers.add(static_cast<std::uint64_t>(first), static_cast<std::uint64_t>(end - first));
        i = j;
    }
    std::size_t next = 0; // the first run not wholly written
    Disk::ReadAheadTransfers::Transfer t;
    while (transfers.next(t)) {
        userInterrupt();
        const auto from = static_cast<std::int64_t>(t.first);
        const std::int64_t to = from + static_cast<std::int64_t>(t.count);
        // The clusters of runs in the transfer, those that adjoin written together.
        std::int64_t written = 0;
        for (std::size_t k = next; k < runs_.size() && runs_[k].first < to;) {
            const std::int64_t start = std::max(runs_[k].first, from);
            std::int64_t stop = std::min(runs_[k].first + runs_[k].second, to);
            while (k + 1 < runs_.size() && runs_[k + 1].first == stop && stop < to) {
                ++k;
                stop = std::min(runs_[k].first + runs_[k].second, to);
            }
            // A run that goes on into the next transfer is its next one's first.
            const bool goesOn = runs_[k].first + runs_[k].second > to;
            if (!goesOn)
                ++k;
            const std::int64_t length = (stop - start) * size;
            const bool ok = start == from && stop == to && t.bytes != nullptr
                                ? NTFSWriteClustersTaking(driver_, dst_, start, length, *t.bytes)
                                : NTFSWriteClusters(driver_, dst_, start, 0, length, t.data + (start - from) * size);
            if (!ok)
                raiseInternalError(27062, "writing new clusters");
            written += length;
            next = k;
            if (goesOn)
                break;
        }
        if (driver_.progress && src_->blocksize > 0)
            driver_.progress(written / src_->blocksize);
    }
}

bool SamePlaceCopy::copied(std::int64_t cluster, std::int64_t count) const
{
    const auto at = std::lower_bound(runs_.begin(), runs_.end(), std::make_pair(cluster, std::int64_t(0)));
    return at != runs_.end() && at->first == cluster && at->second == count;
}

} // namespace Tovra::Ntfs
