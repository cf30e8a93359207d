#include "tovra/src/core/layout/Lvm/LvmDestination.h"

#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/ImageLayoutMessageIds.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/base/PartitionFlags.h"

#include "Core/Trace.h"
#include "Disk/Errors/DiskLog.h"
#include "Disk/Lvm/LvmPropertyIds.h"
#include "Disk/VolumeContainer/VolumeContainerLvm.h"
#include "Disk/VolumeContainer/VolumePropertiesLvm.h"
#include "Disk/VolumeContainer/VolumeContainer.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "Utilities/Settings/SettingKeys.h"

#include <algorithm>

namespace Tovra {

bool isLvmPartitionHandled(const ImagePartitionRecord& entry)
{
    return (entry.flags & PF_LVM) != 0 && !Disk::diskSetting(Utilities::Keys::kIgnoreLvm);
}

std::string LvmVgName(const ImagePartitionRecord& entry)
{
    Core::TraceScope scope("LvmVgName");
    return entry.extraProperties.contains(Disk::PID_VG_NAME) ? entry.extraProperties[Disk::PID_VG_NAME].getString()
                                                             : std::string("VolGroup00");
}

namespace {

// LVM2's 512-byte sectors as sectors of the destination, at least one.
std::int64_t inDestinationSectors(std::uint64_t sectors, const ImageDriveRecord& destination)
{
    const std::uint64_t perSector = destination.bytesPerSector > 512 ? destination.bytesPerSector / 512 : 1;
    return static_cast<std::int64_t>(std::max<std::uint64_t>(sectors / perSector, 1));
}

} // namespace

std::int64_t LvmExtentSize(const ImageDriveRecord& source, const ImageDriveRecord& destination, std::size_t index)
{
    Core::TraceScope scope("LvmExtentSize");
    if (index >= source.partitions.size())
        return inDestinationSectors(kDefaultLvmExtentSize, destination);
    const std::string name = LvmVgName(source.partitions[index]);
    if (const auto group = findLvmVolumeGroup(name, destination.drive)) {
        const Disk::LvmConfig::Node& vg = std::as_const(group->getConfig()).vg();
        const std::uint64_t size = Disk::lvmNumber(vg, "extent_size");
        if (size > 0)
            return inDestinationSectors(size, destination);
    }
    const Disk::LvmVolumeGroupProperties described = describedLvmGroup(source, name);
    if (described.mFound && described.getExtentSize() > 0)
        return inDestinationSectors(described.getExtentSize(), destination);
    return inDestinationSectors(kDefaultLvmExtentSize, destination);
}

void checkLvmGroupDescriptions(const ImageDriveRecord& record)
{
    const Utilities::PropertySet& extra = record.extraProperties;
    if (extra.contains(Disk::PID_LVM_CONTAINER_PS) &&
        !Disk::LvmVolumeGroupProperties::isWellFormed(extra[Disk::PID_LVM_CONTAINER_PS]))
        raiseImageCorruptError(kBadRecordHead, "LVM volume group record of the drive data corrupted");
}

Disk::LvmVolumeGroupProperties describedLvmGroup(const ImageDriveRecord& record, const std::string& name)
{
    checkLvmGroupDescriptions(record);
    Disk::LvmVolumeGroupProperties described;
    described.mFound = false;
    if (record.extraProperties.contains(Disk::PID_LVM_CONTAINER_PS))
        described.findByName(record.extraProperties[Disk::PID_LVM_CONTAINER_PS], name);
    return described;
}

bool lvmSupportPresent()
{
    return true;
}

std::shared_ptr<Disk::VolumeContainerLvm> findLvmVolumeGroup(const std::string& name, int disk)
{
    Core::TraceScope scope("findLvmVolumeGroup");
    Disk::VolumeContainerManager* containers = volumeContainerService();
    if (containers == nullptr || !containers->findPrimaryContainer(disk))
        return nullptr;
    const auto named = [&name](const Disk::VolumeContainerList& candidates) {
        for (const Disk::VolumeContainerPtr& container : candidates)
            if (auto group = std::dynamic_pointer_cast<Disk::VolumeContainerLvm>(container))
                if (group->getVolumeGroupName() == name)
                    return group;
        return std::shared_ptr<Disk::VolumeContainerLvm>{};
    };
    // The disk's own group comes before another disk's group of that name.
    if (auto own = named(containers->findContainers(disk)))
        return own;
    return Disk::diskSetting(Utilities::Keys::kExtendLvmAcrossDisks) ? named(containers->getVolumeContainers())
                                                                     : nullptr;
}

bool isRebuiltVolumeGroup(const Disk::VolumeContainer* container)
{
    const auto* group = dynamic_cast<const Disk::VolumeContainerLvm*>(container);
    return group != nullptr && group->isChangeable();
}

bool isRebuiltPhysicalVolume(const std::shared_ptr<Disk::PartitionNode>& node)
{
    Core::TraceScope scope("isRebuiltPhysicalVolume");
    Disk::VolumeContainerManager* containers = volumeContainerService();
    if (containers == nullptr || !node)
        return false;
    for (const Disk::VolumeContainerPtr& container : containers->getVolumeContainers())
        if (isRebuiltVolumeGroup(container.get()))
            for (const auto& [id, pv] : static_cast<const Disk::VolumeContainerLvm&>(*container).getPhysicalVolumes())
                if (pv.mNode == node || (pv.mBlockDevice && pv.mBlockDevice == node->getBlockDevice()))
                    return true;
    return false;
}

bool disksShareContainer(int a, int b)
{
    Disk::VolumeContainerManager* containers = volumeContainerService();
    return containers != nullptr && disksShareContainer(*containers, a, b);
}

bool disksShareContainer(Disk::VolumeContainerManager& containers, int a, int b)
{
    Core::TraceScope scope("disksShareContainer");
    for (const Disk::VolumeContainerPtr& container : containers.getVolumeContainers())
        if (container && container->containsDisk(a) && container->containsDisk(b))
            return true;
    return false;
}

} // namespace Tovra
