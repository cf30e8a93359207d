/*
 * Walks the directories of a FAT source and hands out the data of one file at a time. A walk
 * starts at root() or subdirectory() and steps with QrGetNextDEin, which keeps its place in the
 * cursor. beginFile then sets up the file, and QrGetCloneBuffer or nextBlockInPlace is called
 * until a block comes back marked last. File sectors are looked for in the window of sectors read
 * together, then in the transfers queued ahead, and at last read plainly. The first two only save
 * time: when they fall short, the plain read repeats the work and raises the error.
 */
#include "tovra/src/core/drivers/Fat/FatSourceVolume.h"

#include "Core/Exception.h"
#include "Core/Trace.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/FatMessageIds.h"
#include "tovra/src/core/drivers/Fat/FatDiagnostics.h"
#include "tovra/src/core/run/RunState/UserInterrupt.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace Tovra {

namespace {

// A transfer of the file that could not be read ahead: the read of the
// sectors asked for gives the error.
struct AheadReadFailed {};

} // namespace

bool isFatEndMarker(std::uint32_t cluster)
{
    return cluster >= kFatEndFirst && cluster <= kFatEnd;
}

FatSourceVolume::FatSourceVolume(FatPartInfo& info, FatSectorDevice& device, int drive)
    : info_(info), device_(device), sectors_(SRC, drive, info, device, nullptr, false, true), table_(sectors_, true, true)
{
    // The report lies outside this object, so creating a source volume also clears the diagnostics
    // an earlier one gathered.
    lastFatReport().diagnostics = FatDiagnostics{};
}

FatDirCursor FatSourceVolume::root() const
{
    FatDirCursor cursor;
    // On FAT12/16 the cluster stays 0. Depth 0 on a volume that is not FAT32 is how the other
    // methods recognise the fixed root, which stops at info_.data_sector.
    if (info_.FatType == 32)
        cursor.cluster = info_.bpbx.rootCluster;
    return cursor;
}

FatDirCursor FatSourceVolume::subdirectory(const FatDirEntry& entry, unsigned depth)
{
    FatDirCursor cursor;
    cursor.depth = depth;
    cursor.cluster = GetStartCluster(entry.data(), &table_, fat32());
    // A directory without clusters of its own has nothing to list.
    if (cursor.cluster < 2 || isFatEndMarker(cursor.cluster))
        cursor.ended = true;
    return cursor;
}

// taken is how many clusters of the file have been followed so far. The directory walk passes 0,
// so this test does not stop its loops; cursor.seen does.
std::uint32_t FatSourceVolume::nextCluster(unsigned level, std::uint32_t cluster, std::uint32_t size,
                                           std::uint64_t taken)
{
    // A chain longer than the volume runs in a loop.
    if (taken > info_.clusters + 1)
        raiseSystemError(static_cast<int>(ERROR_INVALID_CLUSTER), std::to_string(cluster).c_str());
    return table_.GetNextCluster(static_cast<int>(level), cluster, size, taken);
}

void FatSourceVolume::readSectors(std::uint64_t sector, std::uint32_t count, std::uint8_t* bytes)
{
    if (sectors_.FatReadPartSectors(sector, count, bytes) != 0)
        raiseSystemError(static_cast<int>(ERROR_FAT_SECTOR_READ), static_cast<unsigned long long>(sector));
}

// The pointer returned leads into cursor.bytes, so it holds only until the next call with the same
// cursor.
const std::uint8_t* FatSourceVolume::directorySector(FatDirCursor& cursor, std::uint64_t sector)
{
    // With cursor.first 1000 and 4096 bytes held, sectors 1000 to 1007 are answered here and 1008
    // needs a new read.
    if (sector >= cursor.first && sector - cursor.first < cursor.bytes.size() / 512)
        return cursor.bytes.data() + (sector - cursor.first) * 512;
    // The whole cluster in one read that leaves the cache idle: a read
    // through it reads on and ahead into the files' data, which the copy
    // reads again past it.
    const std::uint64_t first = table_.fn_cluster_to_sector(static_cast<int>(cursor.depth), cursor.cluster);
    const std::uint32_t spc = std::max<std::uint32_t>(info_.bpbx.sectorsPerCluster, 1);
    std::uint64_t end = first + spc;
    if (cursor.depth == 0 && !fat32()) {
        end = std::min<std::uint64_t>(end, info_.data_sector);
    } else {
        // With the clusters of its chain that follow on.
        try {
            // With 8 sectors per cluster and a chain 10, 11, 12, 20, a read for cluster 10 grows
            // to 24 sectors and stops at 12, whose entry is not 13. The total stays within
            // kFatBlockSectors.
            for (std::uint32_t c = cursor.cluster; end - first + spc <= kFatBlockSectors &&
                                                   c + 1 <= info_.clusters + 1 && table_.chainEntry(c) == c + 1;
                 ++c)
                end += spc;
        } catch (const Core::XRuntime&) {
        } catch (const GError&) {
            // The walk meets the entry it could not read when it gets there.
        }
    }
    end = std::min<std::uint64_t>(end, info_.bpbx.totalSectors);
    // Nothing is held while the bytes are read.
    cursor.bytes.clear();
    if (sector >= first && sector < end) {
        Disk::resizeExactly(cursor.bytes, static_cast<std::size_t>((end - first) * 512));
        bool read = fromWindow(first, end - first, cursor.bytes.data());
        try {
            read = read || sectors_.FatReadPartSectors(first, static_cast<std::uint32_t>(end - first),
                                                       cursor.bytes.data(), true) == 0;
        } catch (const Core::XRuntime&) {
            read = false;
        }
        if (read) {
            cursor.first = first;
            return cursor.bytes.data() + (sector - first) * 512;
        }
        cursor.bytes.clear();
    }
    // The sector alone, whose failure is the walk's error.
    Disk::PageAlignedBytes one(512);
    // If sector 3 of a cluster is unreadable, sectors 0 to 2 still arrive one by one this way, and
    // the error is raised only when the walk reaches sector 3. Holding just this sector makes the
    // next one try the whole cluster again.
    readSectors(sector, 1, one.data());
    cursor.bytes.swap(one);
    cursor.first = sector;
    return cursor.bytes.data();
}

FatDirEntry FatSourceVolume::QrGetNextDEin(FatDirCursor& cursor)
{
    Core::TraceScope scope("QrGetNextDEin");
    userInterrupt();
    const std::uint32_t perCluster = std::uint32_t{info_.bpbx.sectorsPerCluster} * 16;
    while (!cursor.ended) {
        // position counts 32-byte entries within the current cluster, 16 to a sector, so a cluster
        // of 8 sectors is used up at 128.
        if (cursor.position >= perCluster) {
            ++cursor.clustersTaken;
            const std::uint32_t previous = cursor.cluster;
            cursor.cluster = nextCluster(cursor.depth, cursor.cluster, 0, 0);
            cursor.position = 0;
            if (isFatEndMarker(cursor.cluster) || (cursor.cluster < 2 && (cursor.depth > 0 || fat32()))) {
                cursor.ended = true;
                break;
            }
            // A directory holds at most 65536 entries and never meets its own clusters again.
            if (cursor.depth > 0 || fat32()) {
                // The first cluster is noted only once a second one is reached. With 128 entries
                // per cluster, 512 clusters make up the 65536 entries, so the step to a 513th
                // raises the error.
                if (cursor.seen.empty())
                    cursor.seen.push_back(previous);
                if (std::find(cursor.seen.begin(), cursor.seen.end(), cursor.cluster) != cursor.seen.end() ||
                    cursor.seen.size() * perCluster >= 65536)
                    raiseSystemError(static_cast<int>(ERROR_INVALID_CLUSTER), std::to_string(cursor.cluster).c_str());
                cursor.seen.push_back(cursor.cluster);
            }
        }
        const std::uint64_t sector =
            cursor.position / 16 + table_.fn_cluster_to_sector(static_cast<int>(cursor.depth), cursor.cluster);
        if (cursor.depth == 0 && !fat32() && sector >= info_.data_sector) {
            cursor.ended = true;
            break;
        }
        const std::uint8_t* bytes = directorySector(cursor, sector);
        // dirSector_ is shared by all cursors, so coming back to a parent's sector after reading a
        // subdirectory counts that sector again.
        if (sector != dirSector_) {
            dirSector_ = sector;
            ++directorySectors_;
        }
        FatDirEntry entry;
        std::memcpy(entry.data(), bytes + (cursor.position % 16) * 32, 32);
        // A malformed entry stops the walk; a start cluster outside the volume raises its own error.
        lastFatReport().diagnostics.Xtrace(
            cursor.depth, cursor.position, cursor.cluster, entry.data(),
            [&](std::uint32_t, std::uint32_t) { GetStartCluster(entry.data(), &table_, fat32()); }, fat32());
        // Tested after Xtrace, so the end entry and deleted entries pass through the diagnostics
        // as well. The position does not move on at the end entry.
        if (entry[0] == 0) {
            cursor.ended = true;
            break;
        }
        ++cursor.position;
        if (entry[0] != 0xE5)
            return entry;
    }
    // Once cursor.ended is set, further calls skip the loop and return this empty entry again, so
    // asking past the end does no harm.
    return FatDirEntry{};
}

bool FatSourceVolume::hasData(const FatDirEntry& entry)
{
    if (entry[11] == 0x0F || fatEntrySize(entry) == 0)
        return false;
    const std::uint32_t start = GetStartCluster(entry.data(), &table_, fat32());
    if (start != 0 && !isFatEndMarker(start))
        return true;
    // The comparison decides only whether a message is shown; the answer is false either way.
    if (std::memcmp(entry.data() + 12, startClusterWarnKey_, sizeof startClusterWarnKey_) == 0)
        showStatusMessageById(static_cast<int>(MSG_START_CLUSTER), start);
    return false;
}

void FatSourceVolume::beginFile(const FatDirEntry& entry, const std::string& name, FatShortChainAnswer onShortChain,
                                const FatDirCursor* listing)
{
    file_ = entry;
    fileName_ = name;
    onShortChain_ = std::move(onShortChain);
    size_ = fatEntrySize(entry);
    // Rounded up to whole sectors, in 64 bits because a size close to 4 GiB plus 511 would
    // overflow 32 bits: 1000 bytes give 2 sectors, 1025 give 3.
    sectorsLeft_ = (std::uint64_t{size_} + 511) / 512;
    clustersRead_ = 0;
    current_ = GetStartCluster(entry.data(), &table_, fat32());
    eaFile_ = info_.ClusterSize <= 32768 && std::memcmp(entry.data(), "EA DATA  SF", 11) == 0;
    piece_ = 0;
    // Comes last because it reads current_, size_, sectorsLeft_ and eaFile_ as set above for this
    // file.
    queueFile(listing);
}

bool FatSourceVolume::fromWindow(std::uint64_t first, std::uint64_t count, std::uint8_t* bytes) const
{
    // The range must lie wholly in the window; part of it counts as a miss. An empty window holds
    // no sectors, which is why clearing window_ is enough to invalidate it.
    if (first < windowFirst_ || first + count > windowFirst_ + window_.size() / 512)
        return false;
    std::memcpy(bytes, window_.data() + (first - windowFirst_) * 512, static_cast<std::size_t>(count * 512));
    return true;
}

bool FatSourceVolume::readNow(std::uint64_t first, std::uint64_t count, std::uint8_t* bytes)
{
    if (fromWindow(first, count, bytes))
        return true;
    // Past the cache, as the reads started later go: it would read on past
    // the file into sectors the copy reads again.
    const std::uint32_t spc = info_.bpbx.sectorsPerCluster;
    // No window is built for a request that already fills one, for sectors before the data area,
    // or after an earlier window failed.
    if (count >= kFatWindowSectors || spc == 0 || first < info_.data_sector || windowFailed_)
        return sectors_.FatReadPartSectors(first, static_cast<std::uint32_t>(count), bytes, true) == 0;
    const std::uint64_t last = info_.clusters + 1;
    // The cluster after the one holding the last sector asked for. With data_sector 100, 8 sectors
    // per cluster and sectors 100 to 109 wanted, 9 / 8 + 3 gives 4, as sector 109 lies in cluster
    // 3.
    std::uint64_t next = (first + count - 1 - info_.data_sector) / spc + 3;
    std::uint64_t end = first + count;
    try {
        // Grows over clusters in use, whichever file they belong to, until a free one, the end of
        // the volume or kFatWindowSectors. In the example above, taking cluster 4 moves end to
        // sector 124.
        while (next <= last && (next - 2) * spc + info_.data_sector + spc - first <= kFatWindowSectors &&
               table_.inUse(static_cast<std::uint32_t>(next))) {
            end = (next - 2) * spc + info_.data_sector + spc;
            ++next;
        }
    } catch (const Core::XRuntime&) {
    } catch (const GError&) {
        // The window ends where the table could not be read.
    }
    end = std::min<std::uint64_t>(end, info_.bpbx.totalSectors);
    if (end > first + count) {
        // Nothing is held while the window is read, nor after it fails.
        window_.clear();
        Disk::resizeExactly(window_, static_cast<std::size_t>((end - first) * 512));
        bool read = false;
        try {
            read = sectors_.FatReadPartSectors(first, static_cast<std::uint32_t>(end - first), window_.data(),
                                               true) == 0;
        } catch (...) {
            // The buffer already has its full size here, so leaving it would let fromWindow hand
            // out bytes that were never read.
            window_.clear();
            windowFailed_ = true;
            throw;
        }
        if (read) {
            windowFirst_ = first;
            return fromWindow(first, count, bytes);
        }
        window_.clear();
        windowFailed_ = true;
    }
    return sectors_.FatReadPartSectors(first, static_cast<std::uint32_t>(count), bytes, true) == 0;
}

void FatSourceVolume::queueFile(const FatDirCursor* listing)
{
    // Built once and kept for later files. Both functions capture this, so the object must stay at
    // its address from here on.
    if (!ahead_) {
        Disk::ReadAheadTransfers::Reads reads;
        reads.later = [this](std::uint64_t first, std::uint64_t count, std::uint8_t* bytes) {
            return device_.readLater(first, count, bytes);
        };
        reads.now = [this](std::uint64_t first, std::uint64_t count, std::uint8_t* bytes) {
            bool read = false;
            try {
                read = readNow(first, count, bytes);
            } catch (...) {
                // Whatever went wrong becomes AheadReadFailed below, the one type that fromAhead
                // and nextBlockInPlace catch before they fall back to a plain read.
                read = false;
            }
            if (!read)
                throw AheadReadFailed{};
        };
        ahead_ = std::make_unique<Disk::ReadAheadTransfers>(std::move(reads), 512,
                                                            Disk::kReadAheadTransferBytes / 512);
    }
    FatAheadRuns runs;
    // A planned file had its runs queued along with an earlier one, so queuing them again would
    // read it twice. Any other file makes the whole queue useless, and it is dropped.
    if (!takePlanned()) {
        dropAhead();
        if (eaFile_ || info_.bpbx.sectorsPerCluster == 0)
            return;
        // A file planned is queued whole: one cut short is read as asked.
        if (queueChain(current_, sectorsLeft_, runs) < sectorsLeft_)
            listing = nullptr;
        // What the window read with the files before holds is not read again.
        const std::uint64_t windowEnd = windowFirst_ + window_.size() / 512;
        // Cuts the window's part off the front of the runs. With the window ending before sector
        // 1500, a run of 300 sectors from 1400 becomes 200 from 1500. readFileSectors looks in the
        // window first, so the sectors cut here are still found.
        while (!runs.empty() && runs.front().first >= windowFirst_ && runs.front().first < windowEnd) {
            auto& [first, count] = runs.front();
            const std::uint64_t held = std::min(count, windowEnd - first);
            first += held;
            count -= held;
            if (count > 0)
                break;
            runs.erase(runs.begin());
        }
    }
    if (listing != nullptr && !eaFile_ && size_ >= kFatAheadFileBytes)
        planAhead(*listing, runs);
    for (const auto& [first, count] : runs)
        ahead_->add(first, count);
}

void FatSourceVolume::dropAhead()
{
    if (ahead_)
        ahead_->clear();
    holding_ = false;
    planned_.clear();
    plannedBytes_ = 0;
}

// Only the front of the plan is compared, since the transfers come in the order they were queued.
// Start cluster and size must both match.
bool FatSourceVolume::takePlanned()
{
    if (planned_.empty())
        return false;
    const auto [start, size] = planned_.front();
    if (eaFile_ || start != current_ || size != size_)
        return false;
    planned_.pop_front();
    plannedBytes_ -= size;
    return true;
}

std::uint64_t FatSourceVolume::queueChain(std::uint32_t cluster, std::uint64_t sectors, FatAheadRuns& runs)
{
    // The chain as QrGetCloneBuffer follows it, up to what it holds
    // unchecked: where the chain leaves the volume's clusters the walk
    // that reads the file answers for it.
    const std::uint32_t spc = info_.bpbx.sectorsPerCluster;
    // Example with 8 sectors per cluster, 20 sectors wanted and a chain 5, 6, 9: clusters 5 and 6
    // give a run of 16 sectors, cluster 9 one of 4, and 20 is returned. A smaller result than
    // sectors tells the caller that the chain broke off.
    std::uint64_t left = sectors;
    std::uint64_t taken = 0;
    try {
        while (left > 0 && cluster >= 2 && cluster <= info_.clusters + 1 && taken <= info_.clusters) {
            std::uint32_t count = 1;
            std::uint32_t next = table_.chainEntry(cluster);
            while (next == cluster + count && std::uint64_t{count} * spc < left && taken + count <= info_.clusters) {
                ++count;
                next = table_.chainEntry(next);
            }
            // The last run ends with the file's data, not with its cluster, so the next file's run
            // joins it only if that cluster is full.
            const std::uint64_t k = std::min<std::uint64_t>(left, std::uint64_t{count} * spc);
            const std::uint64_t first = table_.fn_cluster_to_sector(1, cluster);
            // Files that lie one after the other are read in the same transfers.
            if (!runs.empty() && runs.back().first + runs.back().second == first)
                runs.back().second += k;
            else
                runs.emplace_back(first, k);
            left -= k;
            taken += count;
            cluster = next;
        }
    } catch (const Core::XRuntime&) {
    }
    return sectors - left;
}

void FatSourceVolume::planAhead(const FatDirCursor& listing, FatAheadRuns& runs)
{
    const std::uint32_t spc = info_.bpbx.sectorsPerCluster;
    if (spc == 0 || listing.cluster < 2 || (listing.depth == 0 && !fat32()))
        return;
    // The entries after the one begun, in the sectors the cursor holds.
    const std::uint64_t sector = fatClusterToSector(info_, 1, listing.cluster);
    if (sector < listing.first)
        return;
    // Files planned earlier are the first suitable ones after the cursor, so that many are passed
    // over. This works because each of them went through the same tests.
    std::size_t skip = planned_.size();
    // The bytes may begin some clusters before the cursor's own. Bytes from sector 1000, a cluster
    // at sector 1008 and position 3 give 8 * 512 + 96 = 4192. The limit is tested before a file is
    // added, so the last one may go beyond kFatAheadBytes.
    for (std::uint64_t at = (sector - listing.first) * 512 + std::uint64_t{listing.position} * 32;
         at + 32 <= listing.bytes.size() && plannedBytes_ < kFatAheadBytes; at += 32) {
        const std::uint8_t* e = listing.bytes.data() + at;
        if (e[0] == 0)
            break;
        if (e[0] == 0xE5 || e[11] == 0x0F || e[0] == '.')
            continue;
        // The walk goes into a directory before the files after it.
        if ((e[11] & 0x10) != 0)
            break;
        FatDirEntry entry;
        std::memcpy(entry.data(), e, 32);
        const std::uint32_t size = fatEntrySize(entry);
        if (size == 0)
            continue;
        // Only large files: the small ones are read with those that follow them.
        if ((e[11] & 0x08) != 0 || size < kFatAheadFileBytes || std::memcmp(e, "EA DATA  SF", 11) == 0)
            break;
        if (skip > 0) {
            --skip;
            continue;
        }
        // No table is passed, so the range is checked here; a bad start cluster just ends the
        // planning.
        const std::uint32_t start = GetStartCluster(e, nullptr, fat32());
        if (start < 2 || start > info_.clusters + 1)
            break;
        const std::uint64_t sectors = (std::uint64_t{size} + 511) / 512;
        const std::size_t had = runs.size();
        // queueChain may lengthen the last run instead of adding one, so undoing a file cut short
        // needs this count as well as the number of runs.
        const std::uint64_t lastCount = had != 0 ? runs.back().second : 0;
        if (queueChain(start, sectors, runs) < sectors) {
            // A file cut short is read as asked when the walk gets there.
            runs.resize(had);
            if (had != 0)
                runs.back().second = lastCount;
            break;
        }
        planned_.emplace_back(start, size);
        plannedBytes_ += size;
    }
}

bool FatSourceVolume::fromAhead(std::uint64_t sector, std::uint32_t count, std::uint8_t* bytes)
{
    std::uint64_t at = sector;
    std::uint64_t left = count;
    try {
        while (left > 0) {
            // Transfers are only taken forwards. For 64 sectors from 500 with a transfer of 52
            // from 480, the first pass copies 32 and the next transfer must supply sector 532.
            if (!holding_ || at >= held_.first + held_.count) {
                holding_ = ahead_->next(held_);
                if (!holding_)
                    break;
                continue;
            }
            if (at < held_.first)
                break;
            const std::uint64_t n = std::min(left, held_.first + held_.count - at);
            std::memcpy(bytes + (at - sector) * 512, held_.data + (at - held_.first) * 512,
                        static_cast<std::size_t>(n * 512));
            at += n;
            left -= n;
        }
    } catch (const AheadReadFailed&) {
        // The failing transfer may have come after the last sector was counted off in part, so
        // left is forced above 0 to reach the fallback.
        left = 1;
    }
    if (left == 0)
        return true;
    // Not as queued: the rest of the file is read as asked.
    dropAhead();
    return false;
}

void FatSourceVolume::readFileSectors(std::uint64_t sector, std::uint32_t count, std::uint8_t* bytes)
{
    // The sectors the window holds from it, the rest as queued.
    const std::uint64_t windowEnd = windowFirst_ + window_.size() / 512;
    std::uint32_t held = 0;
    if (sector >= windowFirst_ && sector < windowEnd) {
        held = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, windowEnd - sector));
        std::memcpy(bytes, window_.data() + (sector - windowFirst_) * 512, std::size_t{held} * 512);
        if (held == count)
            return;
    }
    // The fallback reads the full count from sector again, overwriting what the window or a
    // transfer had already put into bytes.
    if (!ahead_ || !fromAhead(sector + held, count - held, bytes + std::size_t{held} * 512))
        readSectors(sector, count, bytes);
}

std::uint32_t FatSourceVolume::QrGetSmallBuffer(std::uint8_t* bytes, std::uint32_t room, std::uint64_t at)
{
    const std::uint32_t spc = info_.bpbx.sectorsPerCluster;
    std::uint32_t got = 0;
    while (sectorsLeft_ > 0 && !isFatEndMarker(current_) && room >= spc) {
        const std::uint32_t first = current_;
        std::uint32_t count = 1;
        // The next cluster is looked up before the data is read, so after the last block current_
        // already shows whether the chain ends there, which endBlock relies on.
        std::uint32_t next = nextCluster(1, first, size_, clustersRead_ + 1);
        // The run stops at what the file still needs.
        while (!isFatEndMarker(next) && next == first + count && room >= (count + 1) * spc &&
               std::uint64_t{count} * spc < sectorsLeft_) {
            ++count;
            next = nextCluster(1, next, size_, clustersRead_ + count);
        }
        const auto k = static_cast<std::uint32_t>(std::min<std::uint64_t>(sectorsLeft_, std::uint64_t{count} * spc));
        const std::uint64_t sector = table_.fn_cluster_to_sector(1, first);
        // Leaves before any state changes, so the run can still be read in the ordinary way. A
        // result of 0 sends nextBlockInPlace to QrGetCloneBuffer.
        if (bytes == nullptr && (sector != at + got || at + got + k > held_.first + held_.count))
            break;
        clustersRead_ += count;
        if (bytes != nullptr)
            readFileSectors(sector, k, bytes + std::size_t{got} * 512);
        got += k;
        room -= count * spc;
        sectorsLeft_ -= k;
        current_ = next;
    }
    return got * 512;
}

std::uint32_t FatSourceVolume::QrGetBigBuffer(std::uint8_t* bytes, bool& firstHalf)
{
    // A cluster larger than a block goes out in pieces of a block each, the
    // first marked (the two halves of a 64 KiB cluster).
    const std::uint32_t pieces =
        (std::uint32_t{info_.bpbx.sectorsPerCluster} + kFatBlockSectors - 1) / kFatBlockSectors;
    // A file of 100 sectors in a 128-sector cluster goes out as 64 sectors, marked firstHalf, and
    // then 36.
    const auto k = static_cast<std::uint32_t>(std::min<std::uint64_t>(sectorsLeft_, kFatBlockSectors));
    const std::uint64_t sector = table_.fn_cluster_to_sector(1, current_) + std::uint64_t{piece_} * kFatBlockSectors;
    if (piece_ == 0) {
        ++clustersRead_;
        firstHalf = true;
    }
    readFileSectors(sector, k, bytes);
    sectorsLeft_ -= k;
    // The cluster stays current while pieces and data remain. Otherwise the chain moves on, even
    // after the last data, so that endBlock can check for the end marker.
    if (sectorsLeft_ > 0 && ++piece_ < pieces)
        return k * 512;
    piece_ = 0;
    current_ = nextCluster(1, current_, size_, clustersRead_);
    return k * 512;
}

// Hands out one whole cluster per call without regard to size_ or sectorsLeft_; the chain alone
// decides where the data ends.
std::uint32_t FatSourceVolume::QrGetSmallEABuffer(std::uint8_t* bytes)
{
    if (isFatEndMarker(current_))
        return 0;
    const std::uint32_t spc = info_.bpbx.sectorsPerCluster;
    readSectors(table_.fn_cluster_to_sector(1, current_), spc, bytes);
    ++clustersRead_;
    current_ = nextCluster(1, current_, size_, clustersRead_);
    return spc * 512;
}

FatFileBlock FatSourceVolume::QrGetCloneBuffer(std::uint8_t* bytes)
{
    Core::TraceScope scope("QrGetCloneBuffer");
    FatFileBlock block;
    if (eaFile_)
        block.length = info_.ClusterSize == 32768 ? QrGetSmallBuffer(bytes) : QrGetSmallEABuffer(bytes);
    else if (info_.ClusterSize > kFatBlockBytes)
        block.length = QrGetBigBuffer(bytes, block.firstHalf);
    else
        block.length = QrGetSmallBuffer(bytes);
    return endBlock(block);
}

FatFileBlock FatSourceVolume::nextBlockInPlace(std::uint8_t* bytes, const std::uint8_t*& data,
                                               Disk::UnfilledPageBytes*& owner)
{
    data = bytes;
    owner = nullptr;
    if (!ahead_ || eaFile_ || info_.ClusterSize > kFatBlockBytes || sectorsLeft_ == 0 || isFatEndMarker(current_) ||
        current_ < 2)
        return QrGetCloneBuffer(bytes);
    const std::uint64_t at = table_.fn_cluster_to_sector(1, current_);
    try {
        // Passes over transfers that end before the file's next sector, such as the rest of one
        // left by an earlier block.
        while (!holding_ || at >= held_.first + held_.count) {
            holding_ = ahead_->next(held_);
            if (!holding_)
                break;
        }
    } catch (const AheadReadFailed&) {
        dropAhead();
    }
    // Sectors cut from the queue because the window holds them lie before the transfer. The
    // copying path finds them there, and the transfer stays held.
    if (!holding_ || at < held_.first)
        return QrGetCloneBuffer(bytes);
    const std::uint32_t spc = info_.bpbx.sectorsPerCluster;
    const std::uint64_t held = held_.first + held_.count - at;
    // Rounded up to whole clusters because a file's last run may stop inside one: 20 sectors held
    // with 8 per cluster give 24. If the file needs all 24, the check in QrGetSmallBuffer refuses
    // the run.
    const auto room = static_cast<std::uint32_t>((held + spc - 1) / spc * spc);
    FatFileBlock block;
    block.length = QrGetSmallBuffer(nullptr, room, at);
    if (block.length == 0)
        return QrGetCloneBuffer(bytes);
    data = held_.data + (at - held_.first) * 512;
    // Only a block that covers the whole transfer gives its buffer away; otherwise later blocks
    // still need the rest of it.
    if (at == held_.first && std::uint64_t{block.length} == held_.count * 512) {
        owner = held_.bytes;
        // Its memory may go with the block: the next block is read from the next transfer.
        holding_ = false;
    }
    return endBlock(block);
}

FatFileBlock FatSourceVolume::endBlock(FatFileBlock block)
{
    const bool chainEnded = isFatEndMarker(current_);
    // An EA file is never done by size; its last block is the one after which the chain ends.
    const bool done = eaFile_ ? false : sectorsLeft_ == 0;
    // Every block but the last moves the file on.
    if (!chainEnded && !done && block.length == 0)
        raiseInternalError(19231, "QrGetCloneBuffer: no data read, cluster size %u", info_.ClusterSize);
    if (!chainEnded && !done)
        return block;
    block.last = true;
    if (!chainEnded)
        showStatusMessageById(static_cast<int>(MSG_NEXT_CLUSTER_NOT_EOF));
    // Clusters the size calls for, rounded up: 70000 bytes in clusters of 32768 need 3. If the
    // chain gave only 2, the copy goes on only when onShortChain_ is set and returns true.
    const std::uint64_t needed = (std::uint64_t{size_} + info_.ClusterSize - 1) / info_.ClusterSize;
    if (clustersRead_ < needed && !eaFile_ && (!onShortChain_ || !onShortChain_(fileName_)))
        raiseSystemError(static_cast<int>(ERROR_ACTUAL_SIZE_LESS_RUN_NDD), "", fileName_.c_str());
    return block;
}

} // namespace Tovra
