#include "tovra/src/core/Ntfs/Check/Neighbours/SkipFileTable.h"

namespace Tovra::Ntfs {

void setupExclusionList(NtfsDriverContext&, NtfsVolumeInfo*) {}

bool isExcludedMftRecord(const NtfsVolumeInfo*, std::int64_t)
{
    return false;
}

} // namespace Tovra::Ntfs
