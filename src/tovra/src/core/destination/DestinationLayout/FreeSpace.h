// The layout pass of a disk copy or restore: the destination table built from
// the source's, sized, placed, and the free sectors shared out.
#pragma once

#include <cstdint>

namespace Tovra {

class ClonePoint;

// Destination: the safe total minus the sectors used (may be negative);
// source: the total minus the sectors used, never below 0.
std::int64_t GetFreeSectors(ClonePoint& source, ClonePoint& destination, int destinationSide);

bool AllocateSpaceToPartitions(ClonePoint& source, ClonePoint& destination, bool throwIt, bool fullCheck);
void adjust_partition_order(ClonePoint& source, ClonePoint& destination);
void distributeFreeSectors(ClonePoint& source, ClonePoint& destination, std::int64_t freeSectors, bool fullCheck);
void set_warnings(ClonePoint& source, ClonePoint& destination);

} // namespace Tovra
