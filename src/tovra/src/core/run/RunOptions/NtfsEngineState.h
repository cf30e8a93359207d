// The NTFS copy engine's process-wide options that the NT switches change.
#pragma once

#include <cstdint>

namespace Tovra {

struct NtfsEngineOptions {
    bool ntfsFirstOption = true;
    bool ntfsMarkClean = true;          // false: CHKDSK runs at the restored volume's next boot
    bool ntfsIgnoreLogFile = false;     // ignore a non-empty log file check bit
    bool ntfsIgnoreChkdskBit = false;   // ignore the volume's CHKDSK bit
    bool ntfsSkipInternalChecks = true; // skip the engine's internal diagnostic checks
    bool ntfsIgnorePartitionId = true;  // clone by the filesystem found, not the partition id
    bool ntfsRunCacheHints = true;
    bool ntfsMftCacheHints = true;
    std::uint32_t ntfsRunHintDivider = 3;   // block-size divider threshold of run cache hinting
    std::uint32_t ntfsRunHintFragments = 2; // run-fragment count threshold of run cache hinting
    bool ntfsExactLayout = false;       // restore the source volume's layout exactly
    bool ntfsSameSize = false;          // keep the volume at the same size
};
NtfsEngineOptions& ntfsEngineOptions();
// Sets the options to the engine's defaults; the engine calls it once at
// start-up, before the switches of pass 15 change them.
void setNtfsEngineDefaults();

} // namespace Tovra
