// Names looked up in a directory's $I30 index, and the name of a record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Tovra::Utilities {
class Glob;
}

namespace Tovra {
struct NtfsVolumeInfo;
}

namespace Tovra::Ntfs {

class NtfsDriverContext;

// Walks the index from its root; true when it found something. The pattern
// matches the upper-cased names.
bool NTFSReadIndex(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::uint8_t* directory,
                   Utilities::Glob& pattern, std::vector<std::int64_t>& found);
// One node (-1 the root) and the sub-node of the entry that ended its walk.
bool NTFSReadIndex2(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::uint8_t* directory, std::int64_t vcn,
                    Utilities::Glob& pattern, std::vector<std::int64_t>& found, std::uint32_t indexRecordSize);
// The record of the entry with that name, without regard to case.
bool NTFSGetDirByName(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::uint8_t* directory, const char* name,
                      std::size_t length, std::int64_t& record);
bool NTFSGetDirByPattern(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::uint8_t* directory,
                         Utilities::Glob& pattern, std::vector<std::int64_t>& found);
// The ASCII name of record n (its base record's for an extension record);
// empty when it has none or cannot be read.
std::string readMFTFilename(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::int64_t n, std::uint16_t& flags);

} // namespace Tovra::Ntfs
