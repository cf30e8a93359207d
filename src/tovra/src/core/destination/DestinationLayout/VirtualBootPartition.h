// The virtual boot partition ("-ZOVEREZOR-"): found at start-up on the boot
// disk, kept out of the way of restored partitions, moved when a restore
// needs its sectors.
#pragma once

#include "tovra/src/core/targets/DiskTable/VirtualPartitionRecord.h"
#include "tovra/src/core/layout/PartitionTable/PartitionTable.h"

#include <cstdint>

namespace Tovra {

class ClonePoint;

// Start-up scan of the boot disk (Windows PE only); then the flag rule of
// the boot partition.
void GetVirtualpartitionInfo();
// Always false; raises ERROR_VPS_OVERLAPS_WITH_DESTINATION when a destination
// partition's start would overwrite the partition.
bool checkVirtualPartitionData(ClonePoint& source, ClonePoint& destination, bool onlyFirst);
bool detectVirtualPartitionAndDetermineSafeLocation(ClonePoint& source, ClonePoint& destination, int index,
                                                     std::int64_t& start, std::int64_t& count,
                                                     VirtualPartitionRecord& record);
// Before a move to newStart: goes on only when the relocate-without-asking
// flag is set or the user says Yes; a batch run without the flag, or a No,
// raises ERROR_NEED_TO_RELOCATE_VP.
void checkAndNotifyUserOfVPReboot(ClonePoint& source, ClonePoint& destination, int index, std::int64_t newStart);
// False when the peer was rebooted. Asks (checkAndNotifyUserOfVPReboot)
// before it writes anything.
bool relocateVirtualPartition(ClonePoint& source, ClonePoint& destination, int index, std::int64_t newStart);
bool MoveVirtualPartition(ClonePoint& source, ClonePoint& destination, VirtualPartitionRecord& record,
                          std::int64_t newStart);
// 0, or the failing transfer's result. Overlapping ranges are copied in the
// order that reads every sector before it is overwritten.
int CopyLocalDiskSectorsNoCache(ClonePoint& source, ClonePoint& destination, int disk, std::int64_t from,
                                std::int64_t to, std::int64_t count);

} // namespace Tovra
