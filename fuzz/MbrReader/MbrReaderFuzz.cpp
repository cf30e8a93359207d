// The MBR/EBR reader over a damaged or hostile disk: the master boot record,
// the extended chain and the partitions loaded into a partition graph.
#include "Disk/PartitionNode/Bios/PartitionNodeBiosDisk.h"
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
    if (const PartitionNodePtr disk = PartitionNodeBiosDisk::load(*root, true)) {
        root->addChild(disk);
    }
    TovraFuzz::walkGraph(*root);
    return 0;
}
