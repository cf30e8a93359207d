// FILE records by number, and the attributes of a file whose attributes are
// spread over extension records.
#pragma once

#include "Disk/Cache/StandardCache.h"
#include "tovra/src/core/drivers/Ntfs/Layout/FileRecords.h"

#include <cstdint>

namespace Tovra {
struct NtfsVolumeInfo;
}

namespace Tovra::Ntfs {

class NtfsDriverContext;

// Reads record n with its update sequence undone.
bool NTFSReadMFT(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::int64_t n, std::uint8_t* buffer);
bool NTFSRewriteMFT(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::int64_t n, std::uint8_t* record,
                    bool applyFixups);
// Records first on of a volume on its drive, up to records of them, read
// together past the disk cache into bytes as on the volume (update
// sequences not undone); how many were read, 0 when none could be.
std::int64_t readMftRecords(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::int64_t first, std::int64_t records,
                            Disk::PageAlignedBytes& bytes);
// Those records, first on, made the volume's window of FILE records; bytes
// takes the window's buffer.
void takeMftWindow(NtfsVolumeInfo* vol, std::int64_t first, std::int64_t records, Disk::PageAlignedBytes& bytes);

std::uint8_t* ReadAttributeFromExtentMFT(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::uint8_t* record,
                                         std::uint32_t type, const char* name, std::int64_t vcn,
                                         RecordBuffer& extension);
std::uint8_t* ReadAttributeFromBaseMFT(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::uint8_t* record,
                                       std::uint32_t type, const char* name, std::int64_t vcn,
                                       RecordBuffer& extension);
// The entry lives in a window shared by every call; copy what is needed.
const std::uint8_t* getAttributeListEntry(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::uint8_t* record,
                                          std::uint32_t type, const char* name, std::int64_t vcn);

} // namespace Tovra::Ntfs
