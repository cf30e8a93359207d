// BitLocker volumes: the boot-sector test, the partition test and the
// marking of such a partition in the drive-data record.
#pragma once

#include <memory>

namespace Tovra::Disk {
class BlockDevice;
}

namespace Tovra {

class ImagePartitionRecord;

// "-FVE-FS-" at byte 3.
bool isBitLockerBootSector(const void* sector);

// imageAll: the point's "Tovra::FlagImageAll"; imageRestore: the point's
// transfer option restores an image. Reads block 0 of the partition's
// device; a failed read counts as no BitLocker volume.
bool isBitLockerPartition(bool imageAll, bool imageRestore, int flag, const std::shared_ptr<Disk::BlockDevice>& device);

// Every sector counts as used; system id 7.
void markBitLockerPartition(ImagePartitionRecord& entry);

} // namespace Tovra
