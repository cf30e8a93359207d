// The new partition the partition picker offers in the free space at the end
// of a destination disk.
#pragma once

#include <cstddef>

namespace Tovra {

class ClonePoint;

// Appends the entry for source partition index to the destination table;
// its index, or -1 when no partition can be made there.
int CreateNewPartition(ClonePoint& source, ClonePoint& destination, std::size_t index, bool fullCheck);
// Removes the destination's last entry when index is its index.
void RemoveNewPartition(ClonePoint& source, ClonePoint& destination, int index);

} // namespace Tovra
