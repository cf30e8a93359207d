// The GPT reader over a damaged or hostile disk: the header checks, the
// bounded entry array, the alternate header and the partitions loaded into a
// partition graph.
#include "Disk/PartitionNode/Gpt/PartitionNodeGptDisk.h"
#include "Disk/PartitionNode/PartitionNodeDisk.h"
#include "Support/SparseDiskDrive.h"
#include "Support/SparseDiskImage.h"
#include "Support/WalkGraph.h"
#include "Support/FuzzServices.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Tovra::Fuzz::services();
    using namespace Tovra::Disk;
    const TovraFuzz::SparseDiskImage image(data, size);
    if (!image.isValid()) {
        return 0;
    }
    const auto root = std::make_shared<PartitionNodeDisk>(TovraFuzz::openSparseDisk(image));
    // The first byte's second bit chooses whether the alternate's CRCs count.
    if (const auto disk = PartitionNodeGptDisk::load(*root, (data[0] & 2) == 0)) {
        root->addChild(disk);
    }
    TovraFuzz::walkGraph(*root);
    return 0;
}
