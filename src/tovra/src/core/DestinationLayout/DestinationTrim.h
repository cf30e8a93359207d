// TRIM of the destination sectors a copy will not write.
#pragma once

#include "Disk/Ata/AtaDevice.h"

namespace Tovra {

namespace Disk {
class VolumeContainerManager;
}

class ClonePoint;

// partition: the destination entry about to be copied, or -1 for the whole
// disk once its new layout stands. Nothing without TRIM or with -NOTRIM.
void decideTrimSectors(ClonePoint& destination, int partition);
void decideTrimSectors(Disk::VolumeContainerManager& containers, ClonePoint& destination, int partition);

// The ranges decideTrimSectors releases. Sector 0, the GPT headers and entry
// arrays and every extended boot record are never among them.
Disk::SectorRangeList trimRanges(Disk::VolumeContainerManager& containers, ClonePoint& destination, int partition);

} // namespace Tovra
