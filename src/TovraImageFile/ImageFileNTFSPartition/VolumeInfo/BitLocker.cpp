/*
 * Recognises a BitLocker volume by the signature in its first block and adjusts a partition record
 * to match. isBitLockerPartition applies its option checks first, so the device is read only when
 * they let it through.
 */
#include "TovraImageFile/ImageFileNTFSPartition/VolumeInfo/BitLocker.h"

#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/Errors/XDiskError.h"
#include "TovraImageFile/TovraImageFileCommon/DriveData/ImageDriveRecord.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Tovra {

namespace {
constexpr std::size_t kProbeSize = 4096;
constexpr std::uint8_t kSystemIdBitLocker = 7;
} // namespace

// The caller must supply at least 11 readable bytes: 3 skipped plus 8 compared.
bool isBitLockerBootSector(const void* sector)
{
    return std::memcmp(static_cast<const std::uint8_t*>(sector) + 3, "-FVE-FS-", 8) == 0;
}

bool isBitLockerPartition(bool imageAll, bool imageRestore, int flag, const std::shared_ptr<Disk::BlockDevice>& device)
{
    Core::TraceScope scope("isBitLockerPartition");
    if (imageAll)
        return false;
    if (imageRestore && flag == 0)
        return false;
    if (!device)
        return false;
    std::vector<std::uint8_t> buffer(std::max<std::size_t>(kProbeSize, device->getBytesPerBlock()), 0);
    try {
        device->read(0, 1, buffer.data());
    } catch (const Disk::XDiskError&) {
        // A failed read may have filled part of the buffer; zeros cannot match the signature, so
        // the answer becomes false.
        std::fill(buffer.begin(), buffer.end(), 0);
    }
    return isBitLockerBootSector(buffer.data());
}

void markBitLockerPartition(ImagePartitionRecord& entry)
{
    entry.sectorsUsed = entry.sectorCount;
    // OR keeps the bits already set.
    entry.gflags |= 2;
    entry.flags |= 4;
    entry.systemId = kSystemIdBitLocker;
}

} // namespace Tovra
