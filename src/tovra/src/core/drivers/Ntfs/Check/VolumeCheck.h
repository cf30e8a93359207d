// Checks of an NTFS source volume before it is captured or copied.
#pragma once

#include <cstdint>

namespace Tovra {
class ImagePartitionRecord;
}

namespace Tovra {
struct NtfsVolumeInfo;
}

namespace Tovra::Ntfs {

class NtfsDriverContext;
class RunRoomNeed;

// 0: the volume cannot be handled; 1 or 2: checked (1 when a fatal finding
// was shown). The entry is not used.
int checkVol(NtfsDriverContext& driver, NtfsVolumeInfo* vol, ImagePartitionRecord* entry,
             RunRoomNeed* room = nullptr);
// 0 when a fatal problem was found and shown, else 2 (1 for a warning).
// With room, the same walk of the FILE records takes the room the load
// needs from every record in use, and raises what that raises at its end.
int checkBitmap(NtfsDriverContext& driver, NtfsVolumeInfo* vol, RunRoomNeed* room = nullptr);
// Number of MFT records; internal errors 21003 and 21004.
std::int64_t getMFTSize(NtfsDriverContext& driver, NtfsVolumeInfo* vol);
std::uint8_t* retAttrHeader(std::uint8_t* record, std::uint32_t recordSize, std::uint32_t type);
// 2 when the root directory was read (BOOT.INI looked up), else 0.
int NTFSFindFiles(NtfsDriverContext& driver, NtfsVolumeInfo* vol);

} // namespace Tovra::Ntfs
