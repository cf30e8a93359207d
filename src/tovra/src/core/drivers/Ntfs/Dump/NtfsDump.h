// The NTFS dump: one volume on a drive into the partition stream, MFT
// record by record with the cluster data of their non-resident attributes.
#pragma once

#include <cstdint>

namespace Tovra {
struct NtfsVolumeInfo;
}

namespace Tovra::Ntfs {

class NtfsDriverContext;

// The driver's stream receives the units; with inhibitDump only the CRCs
// are computed. True when the stream was produced.
bool dumpVol(NtfsDriverContext& driver, NtfsVolumeInfo* vol);
bool dumpMFT(NtfsDriverContext& driver, NtfsVolumeInfo* vol);
void dumpMFTRec(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::int64_t n, bool dumpData);

// Records left out of the volume CRC: 0 to 3, 6 to 8, the page file,
// BOOT.INI, the skip list and the volatile records (by base record).
bool isCrcExcludedRecord(const NtfsVolumeInfo* vol, std::int64_t n, const std::uint8_t* record);

} // namespace Tovra::Ntfs
