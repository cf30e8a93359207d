// Writing back the first sector stored with a forensic image and bringing
// the extended boot records in line with the restored partitions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Tovra {

namespace Disk {
class PartitionNode;
class VolumeContainerManager;
}

class ClonePoint;

// Before the partitions of a disk restore or copy: prepares the destination's
// first sector from the source's (or, with -PMBR, the destination's own) and
// writes the layout from it. A failed read stops it with nothing written.
bool FixupMasterBootRecord(ClonePoint& source, ClonePoint& destination, bool throwIt);
bool FixupMasterBootRecord(Disk::VolumeContainerManager& containers, const std::shared_ptr<Disk::PartitionNode>& root,
                           ClonePoint& source, ClonePoint& destination, bool throwIt);

// After a sector copy of an OS/2 Boot Manager partition (destination entry
// index): its boot sectors and menu follow the destination's slots.
void FixupOS2BootMgrPartition(ClonePoint& source, ClonePoint& destination, std::size_t index);

// After the partitions of a disk restore or copy when "Tovra::FlagMBR" is
// 'L'. Every sector is read before anything is written; a failed read stops
// the update with nothing written.
void UpdateMasterBootRecord(ClonePoint& source, ClonePoint& destination);

// The slot counter of the walk over the MBR and the extended boot records.
std::uint32_t& mbrPartitionCounter();

} // namespace Tovra
