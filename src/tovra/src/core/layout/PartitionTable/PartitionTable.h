// The partition table of a drive record: sorting, free sectors and the
// cylinder/head/sector arithmetic of MBR slots.
#pragma once

#include "TovraImageFile/TovraImageFileCommon/DriveData/ImageDriveRecord.h"

#include <array>
#include <cstdint>

namespace Tovra {

class ClonePoint;

// One MBR partition slot, as on the disk.
struct MbrSlot {
    std::uint8_t bootFlag = 0;
    std::array<std::uint8_t, 3> startChs{};
    std::uint8_t systemId = 0;
    std::array<std::uint8_t, 3> endChs{};
    std::uint32_t startLba = 0;
    std::uint32_t sectorCount = 0;
};

// The MBR code's shared slot.
MbrSlot& scratchMbrSlot();

// The three CHS bytes of lba on the point's disk; true when the address lies
// beyond cylinder 1023. Mode 1 writes the maxed-out form there.
bool CalcCylHeadSect(ClonePoint& point, bool endSide, std::int64_t lba, std::uint8_t* out, std::uint8_t systemId,
                     int mode);
// Start and end CHS of the scratch slot (its LBA plus base); true when either
// lies beyond cylinder 1023.
bool FormatCylHeadSectData(ClonePoint& point, std::uint8_t systemId, std::int64_t base, int mode);
void GetSectorsPerCylTrack(const ImageDriveRecord& record, std::uint16_t& sectorsPerCylinder,
                           std::uint16_t& sectorsPerTrack);
// The LBA form of a primary FAT id whose partition ends beyond the CHS range.
std::uint8_t xint13SystemId(ClonePoint& point, ClonePoint& geometry, const ImagePartitionRecord& entry,
                            std::uint8_t systemId);

// Bytes per sector of a record's disk (512 until its parameters are read).
std::int64_t bytesPerSectorOf(const ImageDriveRecord& record);
// The same, also for a record read from an image (which keeps no sector
// size): its disk's byte count over its sector count, unknown (a size
// from 512 to 4096 it does not tell) when that tells none.
std::int64_t diskSectorSizeOf(const ImageDriveRecord& record, std::int64_t unknown = 512);
// The first sector after a GPT's header and 16 KiB of entries.
std::int64_t firstGptUsableSector(const ImageDriveRecord& record);
// The first sector a partition of the record's disk may start at: after the
// GPT's entries, or after the first track.
std::int64_t firstAllowedPartitionSector(const ImageDriveRecord& record);

// Per disk number: a loaded entry ends beyond the disk.
bool partitionsExceedDisk(int drive);
void setPartitionsExceedDisk(int drive, bool exceeds);

// The destination disk's primary extended container, while its table is loaded.
struct DestinationExtendedContainer {
    std::int64_t start = 0;
    std::int64_t size = 0;
};
DestinationExtendedContainer& destinationExtendedContainer();

} // namespace Tovra
