// The volume groups of a destination: the container in which each entry is
// made, the group made or extended with a physical volume when needed.
#pragma once

#include "Utilities/Properties/PropertySet.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace Tovra {

class ClonePoint;
struct ImagePartitionRecord;

namespace Disk {
class VolumeContainer;
class VolumeContainerLvm;
} // namespace Disk

// The first sector of the physical volume the layout placed the logical
// volume in; none for another entry.
std::optional<std::int64_t> physicalVolumeStart(const ImagePartitionRecord& entry);
// The physical volumes the placed destination table needs: first sector to
// end, each end rounded to the volume's alignment and never before the end
// of a logical volume it holds.
std::map<std::int64_t, std::int64_t> plannedPhysicalVolumes(ClonePoint& source, ClonePoint& destination);

// A new physical-volume partition: start and size in bytes of the disk's container.
Utilities::PropertySet LvmPvPs(bool logical, std::uint64_t start, std::uint64_t size);
// The group made again with one physical volume, or a physical volume added
// to it; on GPT the partition keeps its source's name and attributes.
std::shared_ptr<Disk::VolumeContainerLvm> createVolumeGroup(ClonePoint& source, ClonePoint& destination,
                                                            const std::string& name, bool logical, std::uint64_t start,
                                                            std::uint64_t size);
void extendVolumeGroup(ClonePoint& source, ClonePoint& destination, Disk::VolumeContainerLvm& group, bool logical,
                       std::uint64_t start, std::uint64_t size);
// The container for destination entry index: its volume group for a
// logical volume (made, or extended by a physical volume over the entry's
// group, when it has no room), else the disk's primary container.
std::shared_ptr<Disk::VolumeContainer> getContainerForVolume(ClonePoint& source, ClonePoint& destination,
                                                             std::size_t index);

// A logical volume (source partition index from, 1-based in the message)
// copied or restored alone into destination partition index to that is
// not a logical volume itself would be a bare filesystem in the partition,
// without its group: refused before anything is written. Into a new
// partition (added), its group is made again.
void refuseLogicalVolumeIntoPartition(ClonePoint& source, ClonePoint& destination, std::size_t from, std::size_t to,
                                      bool added);

} // namespace Tovra
