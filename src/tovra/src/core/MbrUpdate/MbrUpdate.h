// Writing back the first sector stored with a forensic image and bringing
// the extended boot records in line with the restored partitions.
#pragma once

#include <cstdint>

namespace Tovra {

class ClonePoint;

// After the partitions of a disk restore or copy when "Tovra::FlagMBR" is
// 'L'. Every sector is read before anything is written; a failed read stops
// the update with nothing written.
void UpdateMasterBootRecord(ClonePoint& source, ClonePoint& destination);

// The slot counter of the walk over the MBR and the extended boot records.
std::uint32_t& mbrPartitionCounter();

} // namespace Tovra
