// Volume operations of the engine service: moving and resizing a volume in
// its container, and the drive letters of the running system.
#include "Corvane/CorvaneMgr.h"
#include "Corvane/CorvaneService.h"

#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/VolumeContainer/VolumeContainer.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "Disk/VolumeProperties/VolumeProperties.h"
#include "Platform/LogicalDrives.h"

namespace Corvane {

namespace {

namespace Disk = Tovra::Disk;

CorvaneReturnRef codeOf(std::uint32_t code)
{
    return std::make_shared<CorvaneReturn>(code);
}

// The volume of the disk's primary container at start with size (blocks of
// the disk), its old property set and the block size and base; the code 2
// or 3 when there is none.
struct VolumeAt {
    Disk::VolumeContainerPtr container;
    Tovra::Utilities::PropertySet oldSet;
    std::uint64_t blockSize = 0;
    std::uint64_t base = 0;
    std::uint32_t code = 0;
};

VolumeAt findVolumeAt(CorvaneMgr& manager, std::int32_t disk, std::uint64_t start, std::uint64_t size)
{
    VolumeAt found;
    found.container = manager.getVolumeContainerManager()->findPrimaryContainer(disk);
    if (!found.container) {
        found.code = 2;
        return found;
    }
    const Disk::VolumeList volumes = found.container->getVolumes(-1);
    if (volumes.empty()) {
        found.code = 2;
        return found;
    }
    // Volume starts count from the container's first extent (its data area).
    const Disk::VolumeList extents = found.container->getExtents();
    const std::shared_ptr<Disk::BlockDevice> device =
        (extents.empty() ? volumes.front() : extents.front())->getBlockDevice();
    found.blockSize = device->getBytesPerBlock();
    found.base = device->getAbsoluteLba(0);
    for (const Disk::PartitionNodePtr& volume : volumes) {
        Tovra::Utilities::PropertySet set = found.container->createVolumePropertySet(volume);
        const Disk::VolumeProperties properties(set);
        if (found.blockSize != 0 && start >= found.base &&
            properties.getStart() != Disk::VolumeProperties::kUnavailable &&
            properties.getStart() / found.blockSize == start - found.base &&
            properties.getMaximumSize() / found.blockSize == size) {
            found.oldSet = std::move(set);
            return found;
        }
    }
    found.code = 3;
    return found;
}

CorvaneReturnRef updateVolumeAt(VolumeAt& found, std::uint64_t newStart, std::uint64_t preferredSize,
                                Disk::MoveVolumeCallback* callback)
{
    Tovra::Utilities::PropertySet newSet = found.oldSet;
    Disk::VolumeProperties properties(newSet);
    properties.setStart(newStart * found.blockSize);
    properties.setPreferredSize(preferredSize * found.blockSize);
    properties.setNotifyOs(true);
    properties.setAlignment(0);
    properties.write(newSet);
    found.container->updateVolume(found.oldSet, newSet, callback);
    return codeOf(0);
}

} // namespace

CorvaneReturnRef CorvaneService::moveVolume(std::int32_t disk, std::uint64_t start, std::uint64_t size,
                                            std::int64_t shift, Disk::MoveVolumeCallback* callback)
{
    if (!callback)
        return codeOf(1);
    VolumeAt found = findVolumeAt(*mManager, disk, start, size);
    if (found.code != 0)
        return codeOf(found.code);
    const std::uint64_t moved = start + static_cast<std::uint64_t>(shift);
    if ((shift < 0 && moved > start) || moved < found.base)
        return codeOf(3); // a shift before the disk's first block
    return updateVolumeAt(found, moved - found.base, size, callback);
}

CorvaneReturnRef CorvaneService::resizeVolume(std::int32_t disk, std::uint64_t start, std::uint64_t size,
                                              std::uint64_t newSize)
{
    VolumeAt found = findVolumeAt(*mManager, disk, start, size);
    if (found.code != 0)
        return codeOf(found.code);
    return updateVolumeAt(found, start - found.base, newSize, nullptr);
}

char CorvaneService::firstFreeDriveLetter()
{
    const DWORD mask = GetLogicalDrives();
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
        if ((mask & (DWORD{1} << (letter - 'A'))) == 0)
            return letter;
    }
    return '-';
}

bool CorvaneService::isDriveLetterInUse(char letter)
{
    if (letter >= 'a' && letter <= 'z')
        letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z')
        return false;
    return (GetLogicalDrives() & (DWORD{1} << (letter - 'A'))) != 0;
}

} // namespace Corvane
