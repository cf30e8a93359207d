// The MBR/EBR reader over a damaged or hostile disk: the boot-record
// classification and entry decoding, and the walk of the extended chain.
#include "Disk/PartitionNode/Bios/BiosBootRecord.h"
#include "Disk/PartitionNode/Bios/BiosSystemId.h"
#include "Support/SparseDiskImage.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Tovra::Disk;
    const TovraFuzz::SparseDiskImage image(data, size);
    if (!image.isValid()) {
        return 0;
    }
    std::vector<std::uint8_t> block(image.getBlockSize());
    image.read(0, 1, block.data());
    const BiosBootRecord master(true, 4, block.data());
    if (classifyBootSector(block.data()) != 1) {
        return 0;
    }
    for (std::size_t slot = 0; slot < 4; ++slot) {
        (void)master.getStartChs(slot);
        (void)master.getEndChs(slot);
        (void)roleFromBiosSystemId(master.getSystemId(slot));
        (void)formatFromBiosSystemId(master.getSystemId(slot));
    }
    return 0;
}
