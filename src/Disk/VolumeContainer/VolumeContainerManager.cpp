#include "Disk/VolumeContainer/VolumeContainerManager.h"

#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/DiskFormat/RootPartitionNodeManager.h"
#include "Disk/Drive/DiskDriveDescriptor.h"
#include "Disk/PartitionNode/DiskFormatProperties.h"
#include "Disk/ReservedPartition/ReservedPartitionTypeDynamicDisk.h"
#include "Disk/VolumeContainer/VolumeContainerFormat.h"
#include "Disk/VolumeContainer/VolumeContainerManagerDynamicDisk.h"
#include "Disk/VolumeContainer/VolumeContainerManagerLvm.h"
#include "Disk/VolumeContainer/VolumeContainerManagerSchemes.h"

#include <algorithm>

namespace Tovra::Disk {

namespace {

constexpr const char* kClassName = "VolumeContainerManager";

} // namespace

// The registered schemes in their registration order.
VolumeContainerFormatBios gVolumeContainerFormatBios;
VolumeContainerFormatBiosSuperdisk gVolumeContainerFormatBiosSuperdisk;
VolumeContainerFormatDynamicDisk gVolumeContainerFormatDynamicDisk;
VolumeContainerFormatGpt gVolumeContainerFormatGpt;
VolumeContainerFormatLvm gVolumeContainerFormatLvm;

VolumeContainerManager::VolumeContainerManager(RootPartitionNodeManager& nodes, VolumeEventManager& events)
    : mNodes(&nodes), mEvents(&events)
{
    Core::TraceScope scope(kClassName, "constructor");
    // Keeps the dynamic-disk reserved types linked in.
    (void)dynamicDiskReservedTypesRegistered();
    loadVolumeManagers();
}

VolumeContainerManager::~VolumeContainerManager()
{
    Core::TraceScope scope(kClassName, "destructor");
    mManagers.clear();
}

void VolumeContainerManager::loadVolumeManagers()
{
    Core::TraceScope scope(kClassName, "loadVolumeManagers");
    VolumeContainerFormatRegistry& registry = VolumeContainerFormatRegistry::instance();
    for (std::size_t i = 0; i < registry.size(); ++i) {
        std::shared_ptr<VolumeContainerManagerSpecific> manager = registry.get(i)->createManager(*mNodes, *mEvents);
        if (manager != nullptr) {
            mManagers.emplace(manager->getFormat(), std::move(manager));
        }
    }
    VolumeContainerFormatRegistry::instance().releaseIfEmpty();
}

VolumeContainerList VolumeContainerManager::getVolumeContainers() const
{
    Core::TraceScope scope(kClassName, "getVolumeContainers");
    VolumeContainerList all;
    for (const auto& [format, manager] : mManagers) {
        const VolumeContainerList containers = manager->getVolumeContainers();
        all.insert(all.end(), containers.begin(), containers.end());
    }
    return all;
}

VolumeContainerPtr VolumeContainerManager::findContainer(std::int32_t disk) const
{
    Core::TraceScope scope(kClassName, "findContainer");
    for (const VolumeContainerPtr& container : getVolumeContainers()) {
        if (container->containsDisk(disk) && container->getVolumesCount(disk) != 0) {
            return container;
        }
    }
    return nullptr;
}

VolumeContainerList VolumeContainerManager::findContainers(std::int32_t disk) const
{
    Core::TraceScope scope(kClassName, "VolumeContainerManager::findContainers");
    VolumeContainerList found;
    for (const VolumeContainerPtr& container : getVolumeContainers()) {
        for (const PartitionNodePtr& extent : container->getExtents()) {
            const std::shared_ptr<BlockDevice> device = extent->getBlockDevice();
            const DiskDriveDescriptor* drive = device != nullptr ? device->getDiskDrive() : nullptr;
            if (drive != nullptr && drive->getUserInterfaceId() == disk) {
                found.push_back(container);
                break;
            }
        }
    }
    return found;
}

VolumeContainerPtr VolumeContainerManager::findPrimaryContainer(std::int32_t disk) const
{
    Core::TraceScope scope(kClassName, "findPrimaryContainer");
    for (const VolumeContainerPtr& container : getVolumeContainers()) {
        if (container->getVolumeContainerIdPrefix().empty() && container->containsDisk(disk)) {
            return container;
        }
    }
    return nullptr;
}

VolumeContainerPtr VolumeContainerManager::findVolumeContainer(const std::u16string& id) const
{
    for (const VolumeContainerPtr& container : getVolumeContainers()) {
        if (container->getVolumeContainerId() == id) {
            return container;
        }
    }
    return nullptr;
}

PartitionNodePtr VolumeContainerManager::findVolumeOnDisk(std::int32_t disk, std::uint64_t block) const
{
    Core::TraceScope scope(kClassName, "VolumeContainerManager::findVolumeOnDisk");
    for (const VolumeContainerPtr& container : getVolumeContainers()) {
        if (PartitionNodePtr volume = container->findVolumeOnDisk(disk, block)) {
            return volume;
        }
    }
    return nullptr;
}

VolumeList VolumeContainerManager::getAllVolumes(std::int32_t disk) const
{
    VolumeList all;
    for (const VolumeContainerPtr& container : getVolumeContainers()) {
        const VolumeList volumes = container->getVolumes(disk);
        all.insert(all.end(), volumes.begin(), volumes.end());
    }
    return all;
}

std::uint64_t VolumeContainerManager::getVolumesCount(std::int32_t disk) const
{
    return getAllVolumes(disk).size();
}

PartitionNodePtr VolumeContainerManager::getVolume(std::int32_t disk, std::uint64_t index) const
{
    VolumeList volumes = getAllVolumes(disk);
    if (index >= volumes.size()) {
        return nullptr;
    }
    std::sort(volumes.begin(), volumes.end(), VolumeContainer::startsAscending);
    return volumes[index];
}

VolumeContainerPtr VolumeContainerManager::create(const PartitionNodePtr& target,
                                                  const Utilities::PropertySet& description)
{
    Core::TraceScope scope(kClassName, "create");
    const DiskFormatProperties properties(description);
    if (!properties.isPartitionNodeFormatAvailable()) {
        return nullptr;
    }
    const auto it = mManagers.find(properties.getPartitionNodeFormat());
    return it != mManagers.end() ? it->second->create(target, description) : nullptr;
}

void VolumeContainerManager::mountDisk(const PartitionNodePtr& root)
{
    for (const auto& [format, manager] : mManagers) {
        manager->mountDisk(root);
    }
}

void VolumeContainerManager::dismountDisk(const PartitionNodePtr& root)
{
    for (const auto& [format, manager] : mManagers) {
        manager->dismountDisk(root);
    }
}

void VolumeContainerManager::prepareForExternalFormat()
{
    Core::TraceScope scope(kClassName, "prepareForExternalFormat");
    mManagers.clear();
    for (const PartitionNodePtr& root : mNodes->getRootNodes()) {
        mNodes->prepareForExternalFormat(root, false);
    }
}

void VolumeContainerManager::postExternalFormat()
{
    Core::TraceScope scope(kClassName, "postExternalFormat");
    for (const PartitionNodePtr& root : mNodes->getRootNodes()) {
        mNodes->postExternalFormat(root);
    }
    loadVolumeManagers();
}

} // namespace Tovra::Disk
