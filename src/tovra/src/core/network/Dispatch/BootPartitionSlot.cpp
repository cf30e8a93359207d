#include "tovra/src/core/network/Dispatch/BootPartitionSlot.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/VolumeContainer/VolumeContainer.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "Filesystem/Manager/FilesystemManager.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/LayoutMessageIds.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace Tovra {

namespace {

bool volumeLabelled(const Disk::PartitionNodePtr& volume, const char* label)
{
    if (!volume)
        return false;
    auto* manager = dynamic_cast<Filesystem::FilesystemManager*>(
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName("FilesystemManager"));
    if (manager == nullptr || !manager->getFilesystemInfo(volume))
        return false;
    const std::u16string name = manager->getVolumeName(volume);
    return name == std::u16string(label, label + std::strlen(label));
}

} // namespace

MbrSlot mbrSlotFrom(const std::uint8_t* bytes)
{
    MbrSlot slot;
    slot.bootFlag = bytes[0];
    std::memcpy(slot.startChs.data(), bytes + 1, 3);
    slot.systemId = bytes[4];
    std::memcpy(slot.endChs.data(), bytes + 5, 3);
    slot.startLba = Core::loadLittleEndian32(bytes + 8);
    slot.sectorCount = Core::loadLittleEndian32(bytes + 12);
    return slot;
}

void mbrSlotTo(const MbrSlot& slot, std::uint8_t* bytes)
{
    bytes[0] = slot.bootFlag;
    std::memcpy(bytes + 1, slot.startChs.data(), 3);
    bytes[4] = slot.systemId;
    std::memcpy(bytes + 5, slot.endChs.data(), 3);
    Core::storeLittleEndian32(bytes + 8, slot.startLba);
    Core::storeLittleEndian32(bytes + 12, slot.sectorCount);
}

bool bootDiskFirstSlot(MbrSlot& slot)
{
    if (osBootDiskNumber < 0)
        return false;
    const Disk::DiskDriveRef disk = getTovraDisk(osBootDiskNumber, false);
    if (!disk)
        return false;
    std::vector<std::uint8_t> sector(std::max<std::uint64_t>(disk->getBytesPerBlock(), 512));
    if (!disk->read(0, 1, sector.data()))
        return false;
    if (sector[510] != 0x55 || sector[511] != 0xAA)
        return false;
    slot = mbrSlotFrom(sector.data() + 446);
    return true;
}

bool getVirirIzuzPe(MbrSlot& slot)
{
    Core::TraceScope scope("getVirirIzuzPe");
    return bootDiskFirstSlot(slot) && isVirirIzuz(osBootDiskNumber, slot.startLba);
}

void get_VIRIRIZUZ_pe(MbrSlot& slot)
{
    Core::TraceScope scope("get_VIRIRIZUZ_pe");
    if (!getVirirIzuzPe(slot))
        raiseSystemError(static_cast<int>(ERROR_TOVRA_BOOT_PARTITION_NOT_PRESENT_OR_NOT_FIRST));
}

bool isVirirIzuz(int disk, std::uint64_t firstSector)
{
    Core::TraceScope scope("isVirirIzuz");
    Disk::VolumeContainerManager* containers = volumeContainerService();
    if (containers == nullptr)
        return false;
    const Disk::VolumeContainerPtr container = containers->findPrimaryContainer(disk);
    if (!container)
        return false;
    return isVirirIzuzVolume(container->findVolumeOnDisk(disk, firstSector));
}

bool isVirirIzuzVolume(const std::shared_ptr<Disk::PartitionNode>& volume)
{
    Core::TraceScope scope("isVirirIzuzVolume");
    return volumeLabelled(volume, kBootPartitionLabel);
}

bool isVirirIzuzInContainer(Disk::VolumeContainer& container, const Utilities::PropertySet& volume)
{
    Core::TraceScope scope("isVirirIzuzInContainer");
    return volumeLabelled(container.findVolume(volume), kBootPartitionLabel);
}

} // namespace Tovra
