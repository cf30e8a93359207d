// The destination layout switches: partitioning scheme, alignment, sizes,
// Microsoft reserved and EFI system partitions, LVM and ext handling, drive
// letters of restored partitions and the size-check override.
#pragma once

#include "tovra/src/core/operations/Switches/SwitchTable.h"

#include <span>
#include <string>

namespace Tovra {

// Values of "Tovra::TargetDiskFormat".
inline constexpr int kTargetDiskFormatMbr = 13;
inline constexpr int kTargetDiskFormatGpt = 19;

// The key of the drive letter of the restored partition with that
// zero-based index ("Letter" in the view "Tovra::Volumes.%d").
std::string volumeLetterKey(int index);

// The rows: fngcc (pass 5), FMBR, FGPT, FIS, IGNORELVM and
// EXTENDLVMACROSSDISKS (pass 13), the others pass 15.
std::span<const SwitchEntry> destinationLayoutSwitchRows();

} // namespace Tovra
