// Whether an NTFS volume's $LogFile still holds work not written to the
// volume: its restart pages and the restart records of its clients in use.
#pragma once

#include <cstdint>

namespace Tovra {
struct NtfsVolumeInfo;
}

namespace Tovra::Ntfs {

class NtfsDriverContext;

// True when the log is in use or cannot be checked. record holds the
// $LogFile FILE record (record 2) as read by NTFSReadMFT.
bool checkNtfsLogFileInUse(NtfsDriverContext& driver, NtfsVolumeInfo* vol, const std::uint8_t* record,
                           std::int64_t logSize);

} // namespace Tovra::Ntfs
