// The skip-file table's side of the NTFS volume check: the files whose data
// copies leave out. The table is not built yet, so no file is left out.
#pragma once

#include <cstdint>

namespace Tovra::Ntfs {

class NtfsDriverContext;
struct NtfsVolumeInfo;

void setupExclusionList(NtfsDriverContext& driver, NtfsVolumeInfo* vol);
bool isExcludedMftRecord(const NtfsVolumeInfo* vol, std::int64_t record);

} // namespace Tovra::Ntfs
