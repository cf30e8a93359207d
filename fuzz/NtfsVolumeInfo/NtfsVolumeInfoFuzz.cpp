// The NTFS volume information record over a damaged or hostile region: a
// record that reads is written again and must read back the same.
#include "TovraImageFile/ImageFileNTFSPartition/VolumeInfo/NtfsVolumeInfo.h"
#include "Support/FuzzServices.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Tovra::Fuzz::services();
    using namespace Tovra;
    NtfsVolumeInfo record;
    if (!readNtfsVolumeInfo(record, data, size))
        return 0;
    std::vector<std::uint8_t> region(getNtfsVolumeInfoSizeInImage(record));
    writeNtfsVolumeInfo(record, region.data(), region.size());
    NtfsVolumeInfo back;
    if (!readNtfsVolumeInfo(back, region.data(), region.size()) || back.infoVersion != 0)
        std::abort();
    // The same stored values: the same region.
    std::vector<std::uint8_t> again(getNtfsVolumeInfoSizeInImage(back));
    writeNtfsVolumeInfo(back, again.data(), again.size());
    if (again != region)
        std::abort();
    return 0;
}
