// Destination partition sizes: the size codes the user gives, the initial
// size of every destination partition and its bounds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tovra {

class ClonePoint;

// One size text "N=value" (what follows "sze"); raises the usage errors.
void StorePartSize(const char* text);
// Raises ERROR_PARTITION_HAS_SZE_PARAMETER when the partition already has a code.
void storePartitionSizeCode(int partition, std::int64_t code);

void AdjustPartSizeTable(ClonePoint& source, ClonePoint& destination, bool fullCheck);
std::int64_t MinimumPartitionSize(ClonePoint& source, ClonePoint& destination, std::size_t i, bool fullCheck);
std::int64_t MaximumPartitionSize(ClonePoint& source, ClonePoint& destination, std::size_t i, std::size_t j,
                                  bool fullCheck);
std::int64_t GetDstSects(ClonePoint& source, ClonePoint& destination, std::size_t i, std::int64_t defaultSize,
                         bool fullCheck);
void set_minimum_partition_sizes(ClonePoint& source, ClonePoint& destination, bool fullCheck);
void SetPartitionSize(ClonePoint& source, ClonePoint& destination, std::size_t i, std::size_t j,
                      std::int64_t requested, bool shift, bool throwIt, bool fullCheck);

} // namespace Tovra
