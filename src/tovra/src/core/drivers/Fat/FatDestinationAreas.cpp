// The destination clusters that get no file data: bad sectors, preserved
// sectors and the CVTAREA file.
#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/FatMessageIds.h"
#include "tovra/src/core/drivers/Fat/FatRebuild.h"

#include <algorithm>
#include <cstring>

namespace Tovra {

std::uint64_t cvtareaSectors(CvtSize size, std::uint64_t total, std::uint64_t used)
{
    double sectors = 0;
    const auto v = static_cast<double>(size.value);
    switch (size.unit) {
    case CvtUnit::PercentOfDisk:
        sectors = v * (static_cast<double>(total) / 100.0);
        break;
    case CvtUnit::PercentOfFree:
        if (total <= used)
            raiseUsageError(static_cast<int>(ERROR_CVTAREA_ZERO));
        sectors = v * (static_cast<double>(total - used) / 100.0);
        break;
    case CvtUnit::GB:
        sectors = v * 2097152.0;
        break;
    case CvtUnit::KB:
        sectors = v * 2.0;
        break;
    case CvtUnit::MB:
        sectors = v * 2048.0;
        break;
    default:
        raiseUsageError(static_cast<int>(ERROR_CVTAREA_ZERO));
    }
    const auto result = static_cast<std::uint64_t>(sectors);
    if (result == 0)
        raiseUsageError(static_cast<int>(ERROR_CVTAREA_ZERO));
    return result;
}

CvtareaExtent cvtareaExtent(const CvtareaSetup& setup, std::uint64_t partition, std::uint64_t total, std::uint64_t used,
                            std::uint64_t dataSector)
{
    CvtareaExtent area;
    if (setup.getFirstCluster().value == 0) {
        // A third of a small partition, 1 GB into a middle one, 3 GB into a large one.
        area.position = partition < 0x400000 ? partition / 6 * 2 : partition < 0xC00000 ? 2097152 : 3 * 2097152;
    } else {
        area.position = cvtareaSectors(setup.getFirstCluster(), total, used);
    }
    if (area.position > dataSector)
        area.position -= dataSector;
    CvtSize size = setup.getSize();
    if (size.value == 0)
        size = CvtSize{12, CvtUnit::PercentOfDisk};
    area.sectors = std::min<std::uint64_t>(cvtareaSectors(size, total, used), 0x800000);
    return area;
}

void calculateCVTArea(const CvtareaSetup& setup, std::uint64_t partition, std::uint64_t used, std::uint64_t dataSector,
                      std::uint64_t spc, std::uint64_t& first, std::uint64_t& size)
{
    // The same placement the copy makes: its cluster position / spc + 2
    // lies that many whole clusters into the data area.
    const CvtareaExtent area = cvtareaExtent(setup, partition, partition, used, dataSector);
    first = dataSector + area.position / spc * spc;
    size = area.sectors / spc * spc;
}

void FatDestinationVolume::AddBadToSkip(const std::vector<std::uint64_t>& sectors, bool mark)
{
    Core::TraceScope scope("AddBadToSkip");
    const std::uint64_t spc = info_.bpbx.sectorsPerCluster;
    const std::uint64_t start = info_.firstSector + info_.data_sector;
    const std::uint64_t end = start + info_.clusters * spc;
    std::vector<std::uint64_t> sorted(sectors);
    std::sort(sorted.begin(), sorted.end());
    std::uint64_t first = 0;
    std::uint64_t count = 0;
    const auto close = [&] {
        if (count == 0)
            return;
        skip_.add(first, count);
        if (mark)
            table_.MarkBadClusters(static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(count));
        count = 0;
    };
    for (const std::uint64_t disk : sorted) {
        // The list holds the disk's sectors, the geometry units.
        const std::uint64_t s = disk * info_.sectorUnits;
        if (s < start || s >= end)
            continue;
        const std::uint64_t cluster = (s - start) / spc + 2;
        if (count != 0 && cluster < first + count)
            continue;
        if (count != 0 && cluster == first + count) {
            ++count;
            continue;
        }
        close();
        first = cluster;
        count = 1;
    }
    close();
}

void FatDestinationVolume::addCVTAreaToSkipList(const CvtareaSetup& setup, std::uint64_t used)
{
    Core::TraceScope scope("addCVTAreaToSkipList");
    if (!fat32() || !setup.isEnabled())
        return;
    const std::uint64_t spc = info_.bpbx.sectorsPerCluster;
    const CvtareaExtent area =
        cvtareaExtent(setup, info_.partitionSectors, info_.bpbx.totalSectors, used, info_.data_sector);
    cvtClusters_ = area.sectors / spc;
    const std::uint64_t g = skip_.slideToEndOfSkipClusters(area.position / spc + 2);
    if (g + cvtClusters_ >= info_.clusters)
        raiseUsageError(static_cast<int>(ERROR_CVTAREA_TOBIG));
    std::uint64_t x = g;
    for (std::uint64_t r = cvtClusters_; r > 0;) {
        const std::uint64_t m = skip_.truncateToStartOfSkipClusters(x, r);
        cvtRuns_.emplace_back(x, m - x);
        r -= m - x;
        x = skip_.slideToEndOfSkipClusters(m);
    }
    if (x - 2 >= info_.clusters)
        raiseUsageError(static_cast<int>(ERROR_CVTAREA_TOBIG));
    skip_.add(g, x - g);
    cvtName_ = setup.getFileName();
}

FatDirEntry FatDestinationVolume::createDirEntryAndUpdateFat()
{
    Core::TraceScope scope("createDirEntryAndUpdateFat");
    showStatusMessageById(static_cast<int>(MSG_CREATING_CVTAREA_FILE));
    FatDirEntry e{};
    std::memset(e.data(), ' ', 11);
    const std::size_t dot = cvtName_.find('.');
    const std::string name = cvtName_.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : cvtName_.substr(dot + 1);
    std::memcpy(e.data(), name.data(), std::min<std::size_t>(name.size(), 8));
    std::memcpy(e.data() + 8, extension.data(), std::min<std::size_t>(extension.size(), 3));
    e[11] = 0x20;
    e[22] = 0x9D, e[23] = 0x39;
    e[24] = 0xB7, e[25] = 0x2A;
    const std::uint64_t bytes = cvtClusters_ * info_.bpbx.sectorsPerCluster * 512;
    Core::storeLittleEndian32(e.data() + 28, bytes == 0x100000000ull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(bytes));
    if (cvtRuns_.empty())
        return e;
    PutStartCluster(e.data(), static_cast<std::uint32_t>(cvtRuns_.front().first), true);
    for (std::size_t r = 0; r < cvtRuns_.size(); ++r) {
        const auto [first, count] = cvtRuns_[r];
        for (std::uint64_t c = first; c < first + count; ++c) {
            std::uint64_t next = c + 1;
            if (c + 1 == first + count)
                next = r + 1 < cvtRuns_.size() ? cvtRuns_[r + 1].first : kFatEnd;
            table_.UpdateFATentry(static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(next));
        }
    }
    return e;
}

int FatDestinationVolume::calculateStartAndEndSectorsWithinPartition(std::uint64_t first, std::uint64_t count,
                                                                     std::uint64_t& start, std::uint64_t& end) const
{
    // In units from here on, as the geometry counts.
    const std::uint64_t s = first * info_.sectorUnits;
    const std::uint64_t n = count * info_.sectorUnits;
    const std::uint64_t from = info_.firstSector;
    const std::uint64_t to = info_.firstSector + info_.partitionSectors;
    if (n == 0 || s >= to || s + n <= from)
        return 1;
    if (s < from + info_.data_sector)
        raiseSystemError(static_cast<int>(ERROR_SKIPSECTORS_OVERLAP_FATDATA));
    const std::uint64_t spc = info_.bpbx.sectorsPerCluster;
    const std::uint64_t offset = s - (from + info_.data_sector);
    const std::uint64_t length = std::min(n, to - s);
    start = offset / spc + 2;
    end = (offset + length + spc - 1) / spc + 2;
    return 0;
}

void FatDestinationVolume::addSectorRangeToDosClusterSkipList(std::uint64_t first, std::uint64_t count)
{
    Core::TraceScope scope("addSectorRangeToDosClusterSkipList");
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    if (calculateStartAndEndSectorsWithinPartition(first, count, start, end) == 0)
        skip_.add(start, end - start);
}

std::uint64_t FatDestinationVolume::removeSectorRangeToDosClusterSkipList(std::uint64_t first, std::uint64_t count)
{
    Core::TraceScope scope("removeSectorRangeToDosClusterSkipList");
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    if (calculateStartAndEndSectorsWithinPartition(first, count, start, end) != 0)
        return 0;
    skip_.remove(start, end - start);
    return start < info_.data_next_avail ? end - start : 0;
}

std::uint64_t FatDestinationVolume::fatPreserveSectors(FatPreservedRuns& runs,
                                                       std::vector<FatSectorRange>& preserved) const
{
    Core::TraceScope scope("fatPreserveSectors");
    const std::uint64_t units = info_.sectorUnits;
    const std::uint64_t from = info_.firstSector / units;
    const std::uint64_t to = (info_.firstSector + info_.partitionSectors) / units;
    const std::uint64_t system = (info_.firstSector + info_.data_sector + units - 1) / units;
    std::uint64_t total = 0;
    for (std::uint64_t at = 0;;) {
        std::int64_t first = -1;
        const std::uint64_t length = runs.findNextForwardRunInUse(at, first);
        if (first < 0)
            break;
        const auto begin = static_cast<std::uint64_t>(first);
        const std::uint64_t end = begin + length;
        at = std::max(end, begin + 1);
        if (end <= from || begin >= to)
            continue;
        if (begin < from)
            raiseInternalError(18110, "Preserved extent overlaps FAT left hand partition boundary");
        if (end > to)
            raiseInternalError(18111, "Preserved extent overlaps FAT right hand partition boundary");
        if (begin < system)
            raiseInternalError(18112, "Preserved extent overlaps FAT system area");
        preserved.push_back(FatSectorRange{begin, end});
        total += length;
    }
    return total;
}

} // namespace Tovra
