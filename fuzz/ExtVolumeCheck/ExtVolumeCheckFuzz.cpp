// The ext driver's check of a volume before it is copied file by file, over
// a damaged or hostile partition: the superblock's counts against the
// partition and each other, then the group descriptors it places, then the
// inodes in use for attribute value inodes. The
// input is a sparse disk image (Support/SparseDiskImage.h) of the
// partition; the seeds are such images of filesystems mke2fs made, some
// damaged by debugfs.
#include "Disk/BlockDevice/BlockDevice.h"
#include "tovra/src/core/drivers/Ext/ExtDriverContext.h"
#include "tovra/src/core/drivers/Ext/ExtPartitionCopy.h"
#include "tovra/src/core/drivers/Ext/ExtStructures.h"
#include "tovra/src/core/drivers/Ext/ExtVolumeCheck.h"
#include "tovra/src/core/drivers/Ext/WalkHoldings.h"
#include "tovra/src/core/base/GError.h"

#include "Core/Exception.h"
#include "Support/QuietEngine.h"
#include "Support/SparseDiskDrive.h"
#include "Support/SparseDiskImage.h"

#include <cstddef>
#include <cstdint>

namespace {

// A partition of at most 64 MiB: the descriptor table read stays small.
constexpr std::uint64_t kMostBlocks = 1u << 17;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Tovra::Fuzz::quietEngine();
    const TovraFuzz::SparseDiskImage image(data, size);
    if (!image.isValid() || image.getBlockSize() != 512 || image.getBlockCount() > kMostBlocks)
        return 0;
    try {
        const Tovra::Disk::BlockDeviceRef device = TovraFuzz::openSparseDisk(image);
        std::uint8_t superblock[1024];
        if (!Tovra::Ext::ExtDriverContext::ReadExt2SuperBlock(*device, superblock))
            return 0;
        (void)Tovra::Ext::superBlockDamage(superblock, 0);
        if (Tovra::Ext::copiedByFiles(Tovra::Ext::judgeVolume(*device, superblock))) {
            // Holding what it reads, as before a copy's walks.
            Tovra::Ext::WalkHoldings held(Tovra::Ext::InodeSize(superblock), 1u << 20);
            (void)Tovra::Ext::untakenInodes(*device, superblock, &held);
        }
    } catch (const Tovra::GError&) {
    } catch (const Tovra::Core::GeneralException&) {
    }
    return 0;
}
