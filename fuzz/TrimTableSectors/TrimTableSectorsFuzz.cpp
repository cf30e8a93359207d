// The table-sector walk of the destination trim over a damaged or hostile
// disk: the input is the disk, in 512-byte sectors. Every range it keeps
// lies on the disk.
#include "tovra/src/core/destination/DestinationLayout/DestinationTrim.h"
#include "Support/QuietEngine.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Tovra::Fuzz::quietEngine();
    const std::uint64_t total = size / 512;
    const Tovra::TableSectorReader read = [data, total](std::uint64_t sector, std::vector<std::uint8_t>& bytes) {
        if (sector >= total)
            return false;
        bytes.assign(data + sector * 512, data + sector * 512 + 512);
        return true;
    };
    for (const Tovra::Disk::SectorRangeList::Range& range : Tovra::tableSectorRanges(read, total))
        if (range.first > total || range.count > total - range.first)
            std::abort();
    return 0;
}
