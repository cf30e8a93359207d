#include "tovra/src/core/layout/PartitionTable/PartitionTable.h"

#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/LayoutMessageIds.h"
#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/layout/PartitionTypes/PartitionTypes.h"

#include "Core/Trace.h"
#include "Disk/PartitionNode/DiskFormatProperties.h"

#include <algorithm>
#include <map>

namespace Tovra {

namespace {

std::map<int, bool>& exceedsByDrive()
{
    static std::map<int, bool> flags;
    return flags;
}

void writeChs(std::uint8_t* out, std::int64_t cylinder, std::int64_t head, std::int64_t sector)
{
    out[0] = static_cast<std::uint8_t>(head);
    out[1] = static_cast<std::uint8_t>((sector & 0x3F) | ((cylinder >> 2) & 0xC0));
    out[2] = static_cast<std::uint8_t>(cylinder & 0xFF);
}

} // namespace

MbrSlot& scratchMbrSlot()
{
    static MbrSlot slot;
    return slot;
}

bool CalcCylHeadSect(ClonePoint& point, bool endSide, std::int64_t lba, std::uint8_t* out, std::uint8_t systemId,
                     int mode)
{
    Core::TraceScope scope("CalcCylHeadSect");
    const ImageDriveRecord& record = point.getDriveRecord();
    const std::int64_t sectors = std::max<std::int64_t>(1, record.sectorsPerTrack);
    const std::int64_t heads = std::max<std::int64_t>(1, record.heads);
    const std::int64_t track = lba / sectors;
    std::int64_t cylinder = track / heads;
    std::int64_t head = track % heads;
    std::int64_t sector = lba % sectors + 1;
    if (cylinder < 1024) {
        writeChs(out, cylinder, head, sector);
        return false;
    }
    if (mode == 1) {
        if (IsFat(systemId))
            cylinder = 1022;
        else if (systemId == 0x07 || systemId == 0x17)
            cylinder = 1023;
        head = endSide ? heads - 1 : 0;
        sector = endSide ? sectors : 1;
    }
    writeChs(out, cylinder & 0x3FF, head, sector);
    return true;
}

bool FormatCylHeadSectData(ClonePoint& point, std::uint8_t systemId, std::int64_t base, int mode)
{
    Core::TraceScope scope("FormatCylHeadSectData");
    MbrSlot& slot = scratchMbrSlot();
    const std::int64_t start = base + slot.startLba;
    const bool startBeyond = CalcCylHeadSect(point, false, start, slot.startChs.data(), systemId, mode);
    const bool endBeyond =
        CalcCylHeadSect(point, true, start + static_cast<std::int64_t>(slot.sectorCount) - 1, slot.endChs.data(),
                        systemId, mode);
    return startBeyond || endBeyond;
}

void GetSectorsPerCylTrack(const ImageDriveRecord& record, std::uint16_t& sectorsPerCylinder,
                           std::uint16_t& sectorsPerTrack)
{
    Core::TraceScope scope("GetSectorsPerCylTrack");
    sectorsPerTrack = record.sectorsPerTrack;
    sectorsPerCylinder = static_cast<std::uint16_t>(record.sectorsPerTrack * record.heads);
}

std::uint8_t xint13SystemId(ClonePoint& point, ClonePoint& geometry, const ImagePartitionRecord& entry,
                            std::uint8_t systemId)
{
    Core::TraceScope scope("xint13SystemId");
    (void)point;
    std::uint8_t chs[3];
    if (!IsFat(systemId) || entry.extended ||
        !CalcCylHeadSect(geometry, true, entry.firstSector + entry.sectorCount, chs, systemId, 0))
        return systemId;
    const std::uint8_t high = systemId & 0xF0;
    switch (systemId & 0x0F) {
    case 0x1:
    case 0x4:
    case 0x6:
    case 0xE:
        return high | 0x0E;
    case 0xB:
    case 0xC:
        return high | 0x0C;
    default:
        raiseSystemError(static_cast<int>(ERROR_DEST_FAT_PARTITION_NOT_ACCESSABLE));
    }
}

std::int64_t bytesPerSectorOf(const ImageDriveRecord& record)
{
    return record.bytesPerSector != 0 ? record.bytesPerSector : 512;
}

std::int64_t firstGptUsableSector(const ImageDriveRecord& record)
{
    return 2 + 16384 / bytesPerSectorOf(record);
}

std::int64_t firstAllowedPartitionSector(const ImageDriveRecord& record)
{
    if (record.diskFormat == kFormatGptDisk)
        return firstGptUsableSector(record);
    return record.sectorsPerTrack != 0 ? record.sectorsPerTrack : 63;
}

std::int64_t diskSectorSizeOf(const ImageDriveRecord& record, std::int64_t unknown)
{
    if (record.bytesPerSector != 0)
        return record.bytesPerSector;
    const Disk::DiskFormatProperties disk(record.extraProperties);
    if (disk.isByteCountAvailable() && record.totalSectors > 0 && disk.getByteCount() % record.totalSectors == 0) {
        const std::int64_t size = disk.getByteCount() / record.totalSectors;
        for (std::int64_t s = 512; s <= 4096; s *= 2)
            if (size == s)
                return s;
    }
    return unknown;
}

bool partitionsExceedDisk(int drive)
{
    const auto found = exceedsByDrive().find(drive);
    return found != exceedsByDrive().end() && found->second;
}

void setPartitionsExceedDisk(int drive, bool exceeds)
{
    exceedsByDrive()[drive] = exceeds;
}

DestinationExtendedContainer& destinationExtendedContainer()
{
    static DestinationExtendedContainer container;
    return container;
}

} // namespace Tovra
