#include "tovra/src/core/MbrUpdate/MbrUpdate.h"

#include "tovra/src/core/ClonePoint/ClonePoint.h"
#include "tovra/src/core/GError.h"
#include "tovra/src/core/PartitionTable/PartitionTable.h"
#include "tovra/src/core/PartitionTypes/PartitionTypes.h"
#include "tovra/src/core/SectorIo/SectorIo.h"

#include "Core/Trace.h"

#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace Tovra {

namespace {

constexpr std::size_t kSlots = 446;
constexpr std::uint32_t kCannotReadTable = 40001;

std::uint32_t le32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void putLe32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The sectors of one update, read before any is written.
struct TableSectors {
    ClonePoint* source = nullptr;
    ClonePoint* destination = nullptr;
    std::int64_t bytesPerSector = 512;
    std::map<std::int64_t, std::vector<std::uint8_t>> changed;
    std::set<std::int64_t> visited;

    std::vector<std::uint8_t> read(std::int64_t sector)
    {
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(bytesPerSector));
        if (DiskRead(destination->getDriveRecord().drive, static_cast<std::uint64_t>(sector), 1, buffer.data(), 1) != 0)
            raiseInternalError(static_cast<int>(kCannotReadTable), "Cannot read MBR");
        return buffer;
    }
};

void adjustPartitionTables(TableSectors& sectors, std::int64_t base, std::int64_t table)
{
    Core::TraceScope scope("AdjustPartitionTables");
    // A chain that loops is not followed twice.
    if (!sectors.visited.insert(table).second)
        return;
    std::vector<std::uint8_t> sector = sectors.read(table);
    bool changed = false;
    const ImageDriveRecord& to = sectors.destination->getDriveRecord();
    std::vector<std::int64_t> next;
    for (int i = 0; i < 4; ++i) {
        std::uint8_t* slot = sector.data() + kSlots + 16 * i;
        if (slot[4] == 0)
            continue;
        const std::uint32_t counter = ++mbrPartitionCounter();
        for (const ImagePartitionRecord& entry : to.partitions) {
            if (entry.order != counter || entry.systemId != slot[4])
                continue;
            const bool container = IsExtended(slot[4]);
            const std::int64_t first = entry.firstSector - (container ? base : table);
            putLe32(slot + 8, static_cast<std::uint32_t>(first));
            putLe32(slot + 12, static_cast<std::uint32_t>(entry.sectorCount));
            MbrSlot& scratch = scratchMbrSlot();
            scratch.startLba = static_cast<std::uint32_t>(first);
            scratch.sectorCount = static_cast<std::uint32_t>(entry.sectorCount);
            FormatCylHeadSectData(*sectors.destination, slot[4], container ? base : table, 0);
            std::memcpy(slot + 1, scratch.startChs.data(), 3);
            std::memcpy(slot + 5, scratch.endChs.data(), 3);
            changed = true;
            break;
        }
        if (IsExtended(slot[4]))
            adjustPartitionTables(sectors, base, base + le32(slot + 8));
    }
    if (changed)
        sectors.changed[table] = sector;
}

} // namespace

std::uint32_t& mbrPartitionCounter()
{
    static std::uint32_t counter = 0;
    return counter;
}

void UpdateMasterBootRecord(ClonePoint& source, ClonePoint& destination)
{
    Core::TraceScope scope("UpdateMasterBootRecord");
    if (destination.getUInt64("Tovra::FlagMBR", 'F') == 'N')
        return;
    TableSectors sectors;
    sectors.source = &source;
    sectors.destination = &destination;
    sectors.bytesPerSector = bytesPerSectorOf(destination.getDriveRecord());
    std::vector<std::uint8_t> first = sectors.read(0);
    std::memcpy(first.data(), destination.getDriveRecord().mbr.data(), 512);
    if (source.getBool("Tovra::FlagForensic", false)) {
        mbrPartitionCounter() = 0;
        sectors.visited.insert(0);
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t* slot = first.data() + kSlots + 16 * i;
            if (slot[4] == 0)
                continue;
            if (IsExtended(slot[4])) {
                const std::int64_t start = le32(slot + 8);
                adjustPartitionTables(sectors, start, start);
            }
            ++mbrPartitionCounter();
        }
    }
    const std::uint8_t disk = destination.getDriveRecord().drive;
    if (DiskWrite(disk, 0, 1, first.data(), 1) != 0)
        raiseInternalError(static_cast<int>(kCannotReadTable + 1), "Cannot write MBR");
    for (const auto& [sector, bytes] : sectors.changed)
        if (DiskWrite(disk, static_cast<std::uint64_t>(sector), 1, bytes.data(), 1) != 0)
            raiseInternalError(static_cast<int>(kCannotReadTable + 1), "Cannot write MBR");
}

} // namespace Tovra
