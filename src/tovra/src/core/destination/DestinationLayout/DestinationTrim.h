// TRIM of the destination sectors a copy will not write.
#pragma once

#include "Disk/Ata/AtaDevice.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace Tovra {

namespace Disk {
class VolumeContainerManager;
}

class ClonePoint;

// partition: the destination entry about to be copied, or -1 for the whole
// disk once its new layout stands. Nothing without TRIM or with -NOTRIM.
void decideTrimSectors(ClonePoint& destination, int partition);
void decideTrimSectors(Disk::VolumeContainerManager& containers, ClonePoint& destination, int partition);

// Reads one sector of the disk into bytes; false when it cannot.
using TableSectorReader = std::function<bool(std::uint64_t sector, std::vector<std::uint8_t>& bytes)>;
// The sectors that hold the disk's own tables: sector 0, every extended boot
// record of its chains and, behind a protective MBR, the GPT headers with
// their entry arrays. Each range lies on the disk (total sectors).
std::vector<Disk::SectorRangeList::Range> tableSectorRanges(const TableSectorReader& read, std::uint64_t total);

// The ranges decideTrimSectors releases. Sector 0, the GPT headers and entry
// arrays and every extended boot record are never among them.
Disk::SectorRangeList trimRanges(Disk::VolumeContainerManager& containers, ClonePoint& destination, int partition);

} // namespace Tovra
