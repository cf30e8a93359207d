#include "tovra/src/core/destination/DestinationLayout/BootPartition.h"

#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/destination/DestinationLayout/PartitionDrivers.h"
#include "tovra/src/core/destination/DestinationLayout/PartitionLoader.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/LayoutMessageIds.h"
#include "tovra/src/core/run/RunOptions/LayoutState.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/VolumeContainer/VolumeContainer.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "Disk/VolumeProperties/VolumePropertiesBios.h"
#include "Filesystem/Manager/FilesystemManager.h"

#include <cstring>
#include <functional>
#include <utility>
#include <vector>

namespace Tovra {

namespace {

std::function<bool()>& virirIzuzProbe()
{
    static std::function<bool()> probe;
    return probe;
}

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

void setVirirIzuzProbe(std::function<bool()> probe)
{
    virirIzuzProbe() = std::move(probe);
}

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

void applyBootPartitionFlagRule(bool virtualPartitionFound)
{
    RestoreFixupOptions& options = restoreFixupOptions();
    if (options.virirIzuzPresent && virtualPartitionFound) {
        options.virirIzuzPresent = false;
        options.relocateVirtualPartition = true;
    }
}

bool& imageHoldsBootPartition()
{
    static bool holds = false;
    return holds;
}

bool getVirirIzuzPe(MbrSlot& slot)
{
    Core::TraceScope scope("getVirirIzuzPe");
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
    return isVirirIzuz(osBootDiskNumber, slot.startLba);
}

void get_VIRIRIZUZ_pe(MbrSlot& slot)
{
    Core::TraceScope scope("get_VIRIRIZUZ_pe");
    linkLayoutMessages();
    if (!getVirirIzuzPe(slot))
        raiseSystemError(static_cast<int>(ERROR_TOVRA_BOOT_PARTITION_NOT_PRESENT_OR_NOT_FIRST));
}

bool hasVirirIzuz()
{
    Core::TraceScope scope("hasVirirIzuz");
    if (const std::function<bool()>& probe = virirIzuzProbe())
        return probe();
    MbrSlot slot;
    return getVirirIzuzPe(slot);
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

bool hasTbpVpLabel(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& record, int side,
                   ImagePartitionRecord& entry, const char* label, bool fullCheck)
{
    Core::TraceScope scope("hasTbpVpLabel");
    char name[12] = {};
    GetPartName(source, destination, record, side, entry, name, sizeof name, fullCheck);
    const std::size_t length =
        side == 0 && isImageRestoreOption(source.getTransferOption()) ? 10 : 11;
    return std::memcmp(name, label, length) == 0;
}

bool prt_is_VIRIRIZUZ(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& record, int side,
                      ImagePartitionRecord& entry, bool fullCheck)
{
    Core::TraceScope scope("prt_is_VIRIRIZUZ");
    if (side == 0 && isImageRestoreOption(source.getTransferOption()) && !imageHoldsBootPartition())
        return false;
    return hasTbpVpLabel(source, destination, record, side, entry, kBootPartitionLabel, fullCheck);
}

bool prt_is_VIRTUALVIRIRIZUZ(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& record, int side,
                             ImagePartitionRecord& entry, bool fullCheck)
{
    Core::TraceScope scope("prt_is_VIRTUALVIRIRIZUZ");
    return hasTbpVpLabel(source, destination, record, side, entry, kVirtualBootPartitionLabel, fullCheck);
}

void resetBootPartitionState()
{
    imageHoldsBootPartition() = false;
    setVirirIzuzProbe(nullptr);
}

} // namespace Tovra
