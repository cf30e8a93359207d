// The replacement files applied to the root directory of a restored NTFS
// volume: each listed file found there has its data overwritten in place,
// keeping its size and allocation.
#pragma once

namespace Tovra {
struct NtfsVolumeInfo;
}

namespace Tovra::Ntfs {

class NtfsDriverContext;

void changeNTFSVolumeFiles(NtfsDriverContext& driver, NtfsVolumeInfo* vol);

} // namespace Tovra::Ntfs
