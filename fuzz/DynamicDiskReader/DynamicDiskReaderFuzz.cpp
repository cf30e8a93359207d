// The dynamic-disk reserved areas over a damaged or hostile disk: the
// private header found through a 42h slot of the MBR or an LDM metadata
// entry of the GPT, and the database and data areas it names.
#include "Disk/DynamicDisk/DynamicDiskPrivateHeader.h"
#include "Disk/ReservedPartition/ReservedPartitionTypeDynamicDisk.h"
#include "Support/SparseDiskGraph.h"
#include "Support/WalkGraph.h"
#include "Support/FuzzServices.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Tovra::Fuzz::services();
    using namespace Tovra::Disk;
    if (!dynamicDiskReservedTypesRegistered()) {
        return 0;
    }
    // The header test over the raw bytes as well.
    if (isPrivateHeader(data, size)) {
        (void)readPrivateHeader(data);
    }
    const TovraFuzz::SparseDiskImage image(data, size);
    if (!image.isValid()) {
        return 0;
    }
    const auto root = TovraFuzz::loadSparseDiskGraph(image);
    TovraFuzz::walkGraph(*root);
    return 0;
}
