// What the gate before the first write decided for an operation: the roads
// it came by, the sector sizes on both sides and the destination's
// partitions as they are to be written. The writers read it and refuse a
// destination no gate has passed.
#pragma once

#include "TovraImageFile/TovraImageFileCommon/DriveData/ImageDriveRecord.h"
#include "tovra/src/core/base/TransferOptions.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Tovra {

class ClonePoint;

// The ways an operation reaches its destination; one operation may take
// several (a sector copy over the peer link).
enum class Road : std::uint32_t {
    Disk = 1u << 0,        // a disk of this computer, read or written
    File = 1u << 1,        // an image file (a folder, a partition, a share)
    Http = 1u << 2,        // an image read over HTTP
    Disc = 1u << 3,        // a CD, DVD or BD
    Multicast = 1u << 4,   // a TovraCast session
    Peer = 1u << 5,        // a disk or image of the peer
    SectorCopy = 1u << 6,  // every sector of the disk ("-IR")
    EverySector = 1u << 7, // every sector of each partition ("-IA")
    Tape = 1u << 8,        // a tape or a pipe
    Menus = 1u << 9,       // chosen in the menus, not by switches
};

// Every road, in order.
const std::vector<Road>& everyRoad();
const char* roadName(Road road);

// A sector's cylinder, head and sector as a partition table holds them.
struct PlannedChs {
    std::uint32_t cylinder = 0;
    std::uint32_t head = 0;
    std::uint32_t sector = 0;

    bool operator==(const PlannedChs&) const = default;
};

struct PlannedPartition {
    std::size_t index = 0;        // in the destination's record
    std::int64_t firstSector = 0; // in the destination's sectors
    std::int64_t sectorCount = 0;
    std::uint8_t systemId = 0;
    std::uint32_t sectorSize = 512; // the destination's
    // A logical partition's alignment, which places its extended boot
    // record, in sectors (-1: on cylinders, as the table rounds it); 0 for a
    // primary one.
    std::int64_t alignment = 0;
    // The first and last sectors' CHS addresses its MBR entry gets.
    bool chsPlanned = false;
    PlannedChs startChs;
    PlannedChs endChs;
    // The same two as the boot fix-ups write them (past cylinder 1023 the
    // cylinder's low ten bits), and whether the first sector lies past it.
    std::array<std::uint8_t, 3> fixupStartChs{};
    std::array<std::uint8_t, 3> fixupEndChs{};
    bool startPastBiosRange = false;

    static PlannedPartition of(std::size_t index, std::int64_t firstSector, std::int64_t sectorCount,
                               std::uint8_t systemId, std::uint32_t sectorSize)
    {
        PlannedPartition planned;
        planned.index = index;
        planned.firstSector = firstSector;
        planned.sectorCount = sectorCount;
        planned.systemId = systemId;
        planned.sectorSize = sectorSize;
        return planned;
    }
};

// A partition a new GPT gets in front of the source's ones.
enum class SystemPartition : std::uint8_t { EfiSystem, Reserved, BiosBoot };
const char* systemPartitionName(SystemPartition role);

struct PlannedSystemPartition {
    SystemPartition role = SystemPartition::EfiSystem;
    std::int64_t firstSector = 0; // on the destination disk, in its sectors
    std::int64_t sectorCount = 0;
};

// The extended partition an MBR destination gets around its logical ones.
struct PlannedExtendedArea {
    std::int64_t firstSector = 0;
    std::int64_t sectorCount = 0;
    std::int64_t alignment = 0; // its logical partitions'
};

struct DestinationPlan {
    const ClonePoint* destination = nullptr;
    TransferOption option = OPTION_NONE;
    std::uint32_t roads = 0;
    std::uint32_t sourceSectorSize = 512;
    std::uint32_t destinationSectorSize = 512;
    bool convertedToGpt = false;
    // A partition operation's destination partition; -1 for a disk.
    std::int64_t destinationPartition = -1;
    // A partition operation's source partition, whose sector-size move was
    // judged; -1 for a disk.
    std::int64_t sourcePartition = -1;
    // The layout a disk copy or restore writes, as checked.
    std::vector<PlannedPartition> partitions;
    // A disk copy or restore: the scheme of the table written, the
    // destination's entries as checked (the layout pass's own records, before
    // the system partitions move them up), the system partitions and the
    // sectors by which they move the others, the extended partition.
    bool layoutPlanned = false;
    std::uint32_t diskFormat = 0;
    std::vector<ImagePartitionRecord> layout;
    std::int64_t sectorsUsed = 0;
    std::vector<PlannedSystemPartition> systemPartitions;
    std::int64_t systemShift = 0;
    PlannedExtendedArea extendedArea;
    // The physical volumes made for LVM logical volumes: first sector to
    // end, where they lie once the system partitions moved them.
    std::map<std::int64_t, std::int64_t> physicalVolumes;
    // The first sectors of the destination's partitions kept as they are
    // (the boot disk's own boot partition under "-SVB").
    std::vector<std::int64_t> keptStarts;

    bool takes(Road road) const noexcept { return (roads & static_cast<std::uint32_t>(road)) != 0; }
    // The roads' names, joined by ", ".
    std::string roadNames() const;
    // The planned partition of that place; null.
    const PlannedPartition* partitionAt(std::int64_t firstSector, std::int64_t sectorCount) const;
};

// The plan of the operation under way; replaced by the next one.
void setDestinationPlan(DestinationPlan plan);
void clearDestinationPlan();
// The plan made for destination; null when the gate was not passed.
const DestinationPlan* destinationPlanOf(const ClonePoint& destination);
// The plan of the operation under way, whichever its destination; null.
const DestinationPlan* currentDestinationPlan();
// Raises the internal error when no gate was passed for destination.
const DestinationPlan& requireDestinationPlan(const ClonePoint& destination);

} // namespace Tovra
