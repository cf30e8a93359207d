// The partition graph of a sparse disk image as the disk formats load it:
// a GPT disk, else an MBR disk, under the disk's root.
#pragma once

#include "Disk/PartitionNode/Bios/PartitionNodeBiosDisk.h"
#include "Disk/PartitionNode/Gpt/PartitionNodeGptDisk.h"
#include "Disk/PartitionNode/PartitionNodeDisk.h"
#include "Support/SparseDiskDrive.h"
#include "Support/SparseDiskImage.h"

#include <memory>

namespace TovraFuzz {

// The root; loaded tells whether a disk format took the disk.
inline std::shared_ptr<Tovra::Disk::PartitionNodeDisk> loadSparseDiskGraph(const SparseDiskImage& image,
                                                                           bool* loaded = nullptr)
{
    using namespace Tovra::Disk;
    const auto root = std::make_shared<PartitionNodeDisk>(openSparseDisk(image));
    PartitionNodePtr disk = PartitionNodeGptDisk::load(*root, false);
    if (disk == nullptr) {
        disk = PartitionNodeBiosDisk::load(*root, true);
    }
    if (disk != nullptr) {
        root->addChild(disk);
    }
    if (loaded != nullptr) {
        *loaded = disk != nullptr;
    }
    return root;
}

} // namespace TovraFuzz
