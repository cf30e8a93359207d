// Byte ranges of an attribute's value: resident, non-resident, compressed
// and sparse data read; resident and plain non-resident data written.
#pragma once

#include <cstdint>

namespace Tovra {
struct NtfsVolumeInfo;
}

namespace Tovra::Ntfs {

class NtfsDriverContext;

// Reads up to length bytes at offset of the attribute's value into buffer;
// bytesRead tells how many (0 at or past the value's end). The attribute
// found is handed out when asked for. Uncached reads go past the disk cache.
bool NTFSReadAttribute(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::uint8_t* record, std::uint32_t type,
                       const char* name, std::int64_t offset, std::int64_t length, void* buffer,
                       std::int64_t* bytesRead, const std::uint8_t** attribute = nullptr, bool uncached = false);
// A non-resident write is rounded up to whole sectors: data must hold them.
bool NTFSWriteAttribute(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::uint8_t* record,
                        std::int64_t recordNumber, std::uint32_t type, const char* name, std::int64_t offset,
                        std::int64_t length, const void* data, std::int64_t* bytesWritten,
                        const std::uint8_t** attribute = nullptr);

// Clusters of one compression unit.
inline constexpr std::int64_t kCompressionUnitClusters = 16;

} // namespace Tovra::Ntfs
