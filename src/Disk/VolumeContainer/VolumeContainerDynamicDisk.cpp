#include "Disk/VolumeContainer/VolumeContainerDynamicDisk.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/Drive/DiskDriveDescriptor.h"
#include "Disk/DynamicDisk/DynamicDiskDatabase.h"
#include "Disk/DynamicDisk/PartitionNodeDynamicDiskComponent.h"
#include "Disk/DynamicDisk/PartitionNodeDynamicDiskPartition.h"
#include "Disk/DynamicDisk/PartitionNodeDynamicDiskVolume.h"
#include "Disk/PartitionNode/NodeHelpers.h"
#include "Disk/BlockDevice/BlockDeviceSingleExtent.h"
#include "Disk/Properties/DiskProperties.h"
#include "Disk/ReservedPartition/DynamicDiskNodes.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "Disk/VolumeContainer/VolumeContainerMessages.h"
#include "Disk/VolumeProperties/VolumeProperties.h"
#include "Disk/VolumeProperties/VolumePropertyIds.h"

#include <algorithm>

namespace Tovra::Disk {

using Utilities::PropertySet;

namespace {

constexpr const char* kClassName = "VolumeContainerDynamicDisk";

std::int32_t low32(std::uint64_t id)
{
    return static_cast<std::int32_t>(id);
}

} // namespace

VolumeContainerDynamicDisk::VolumeContainerDynamicDisk(VolumeEventManager& events, const DynamicDiskDataNodes& dataNodes,
                                                       const DynamicDiskDatabaseNodes& databaseNodes,
                                                       const VolumeList& disks,
                                                       std::shared_ptr<DynamicDiskDatabase> database,
                                                       VolumeContainerManagerDynamicDisk* owner, std::int32_t number)
    : VolumeContainer(events), mDisks(disks), mDatabase(std::move(database)), mOwner(owner), mNumber(number)
{
    Core::TraceScope scope(kClassName, "constructor");
    if (mDatabase == nullptr || mDatabase->getDiskGroupCount() != 1) {
        return;
    }
    mDiskGroup = mDatabase->getDiskGroup(0);
    for (std::size_t k = 0; k < dataNodes.size() && k < databaseNodes.size(); ++k) {
        mEntries.push_back({dataNodes[k], databaseNodes[k], 0});
    }
    loadDiskEntityIds();
    loadPartitions();
    loadComponents();
    loadVolumes();
    setVolumesIds();
}

VolumeContainerDynamicDisk::~VolumeContainerDynamicDisk()
{
    Core::TraceScope scope(kClassName, "destructor");
    for (const auto& volume : mVolumes) {
        prepareForVolumeDelete(volume, false);
    }
}

void VolumeContainerDynamicDisk::loadDiskEntityIds()
{
    for (std::size_t i = 0; i < mDatabase->getDiskCount(); ++i) {
        const auto disk = mDatabase->getDisk(i);
        for (DiskEntry& entry : mEntries) {
            if (entry.dataNode->getDiskId() == disk->getDiskGuid()) {
                entry.diskEntityId = low32(disk->getId());
                break;
            }
        }
    }
}

void VolumeContainerDynamicDisk::loadPartitions()
{
    Core::TraceScope scope(kClassName, "loadPartitions");
    for (std::size_t i = 0; i < mDatabase->getPartitionCount(); ++i) {
        const auto record = mDatabase->getPartition(i);
        const auto data = getDataNode(low32(record->getDiskId()));
        if (data == nullptr) {
            continue;
        }
        std::shared_ptr<PartitionNodeDynamicDiskPartition> existing;
        for (std::size_t p = 0; p < data->getPartitionCount() && existing == nullptr; ++p) {
            auto node = std::dynamic_pointer_cast<PartitionNodeDynamicDiskPartition>(data->getPartition(p));
            if (node != nullptr && node->getObjectId() == low32(record->getId())) {
                existing = node;
            }
        }
        if (existing != nullptr) {
            mPartitions.push_back(existing);
            continue;
        }
        const std::shared_ptr<BlockDevice> area = data->getBlockDevice();
        const std::uint64_t blocks = area->getBlockCount();
        if (record->getSize() > blocks || record->getStart() > blocks - record->getSize()) {
            continue;
        }
        auto node = std::make_shared<PartitionNodeDynamicDiskPartition>(
            makeWindow(area, static_cast<std::int64_t>(record->getStart()), static_cast<std::int64_t>(record->getSize())),
            record);
        if (data->insertPartition(node)) {
            mPartitions.push_back(node);
        }
    }
}

std::shared_ptr<PartitionNodeDynamicDiskComponent> VolumeContainerDynamicDisk::findComponentNode(std::int32_t id) const
{
    for (const auto& component : mComponents) {
        if (component->getObjectId() == id) {
            return component;
        }
    }
    return nullptr;
}

void VolumeContainerDynamicDisk::loadComponents()
{
    Core::TraceScope scope(kClassName, "loadComponents");
    for (const auto& partition : mPartitions) {
        const std::int32_t id = partition->getParentComponentId();
        auto component = findComponentNode(id);
        if (component == nullptr) {
            if (const auto record = mDatabase->findComponent(static_cast<std::uint32_t>(id))) {
                std::vector<std::shared_ptr<DynamicDiskPartition>> members;
                for (std::size_t i = 0; i < mDatabase->getPartitionCount(); ++i) {
                    if (low32(mDatabase->getPartition(i)->getComponentId()) == id) {
                        members.push_back(mDatabase->getPartition(i));
                    }
                }
                component = PartitionNodeDynamicDiskComponent::make(
                    record, members, mPartitions.front()->getBlockDevice()->getBytesPerBlock());
                if (component != nullptr) {
                    mComponents.push_back(component);
                }
            }
        }
        if (component != nullptr) {
            component->addPartition(partition);
        }
    }
}

void VolumeContainerDynamicDisk::loadVolumes()
{
    Core::TraceScope scope(kClassName, "loadVolumes");
    for (const auto& component : mComponents) {
        const std::int32_t id = component->getParentVolumeId();
        const bool made = std::any_of(mVolumes.begin(), mVolumes.end(),
                                      [id](const auto& volume) { return volume->getObjectId() == id; });
        const auto record = made ? nullptr : mDatabase->findVolume(static_cast<std::uint32_t>(id));
        if (record == nullptr) {
            continue;
        }
        PartitionNodeDynamicDiskVolume::ComponentList members;
        std::copy_if(mComponents.begin(), mComponents.end(), std::back_inserter(members),
                     [id](const auto& c) { return c->getParentVolumeId() == id; });
        // A part of it lies on a disk that is not here: the volume keeps
        // its placeholders, and each disk holding a part of it names the
        // missing disks.
        if (!PartitionNodeDynamicDiskVolume::isReadable(members)) {
            noteMissingDisks(*record, id);
        }
        if (auto volume = PartitionNodeDynamicDiskVolume::make(record, mDiskGroup->getName(), members)) {
            mVolumes.push_back(volume);
            notifyVolumeCreated(volume);
        }
    }
}

void VolumeContainerDynamicDisk::noteMissingDisks(const DynamicDiskVolume& record, std::int32_t volumeId)
{
    const auto inVolume = [&](const DynamicDiskPartition& partition) {
        const auto component = mDatabase->findComponent(static_cast<std::uint32_t>(partition.getComponentId()));
        return component != nullptr && low32(component->getVolumeId()) == volumeId;
    };
    std::vector<std::string> missing;
    for (std::size_t i = 0; i < mDatabase->getPartitionCount(); ++i) {
        const auto partition = mDatabase->getPartition(i);
        if (!inVolume(*partition) || getDataNode(low32(partition->getDiskId())) != nullptr) {
            continue;
        }
        const auto disk = mDatabase->findDisk(static_cast<std::uint32_t>(partition->getDiskId()));
        const std::string name = disk != nullptr ? disk->getName() : std::to_string(partition->getDiskId());
        if (std::find(missing.begin(), missing.end(), name) == missing.end()) {
            missing.push_back(name);
        }
    }
    std::string names;
    for (const std::string& name : missing) {
        names += (names.empty() ? "" : ", ") + name;
    }
    const std::string text = "Dynamic volume " + record.getName() + " of disk group " + mDiskGroup->getName() +
                             " cannot be read: " + (missing.size() == 1 ? "disk " : "disks ") + names +
                             " of its group " + (missing.size() == 1 ? "is" : "are") + " missing";
    for (const auto& partition : mPartitions) {
        const auto member = findComponentNode(partition->getParentComponentId());
        const auto data = getDataNode(partition->getDiskObjectId());
        if (member != nullptr && member->getParentVolumeId() == volumeId && data != nullptr) {
            data->noteVolumeMissingDisk(text);
        }
    }
}

VolumeList VolumeContainerDynamicDisk::getVolumes(std::int32_t disk) const
{
    Core::TraceScope scope(kClassName, "getVolumes");
    VolumeList volumes;
    for (const auto& volume : mVolumes) {
        if (disk == -1 || liesOnDisk(volume, disk)) {
            volumes.push_back(volume);
        }
    }
    return volumes;
}

VolumeList VolumeContainerDynamicDisk::getExtents() const
{
    VolumeList extents;
    for (const DiskEntry& entry : mEntries) {
        extents.push_back(entry.dataNode);
    }
    return extents;
}

std::shared_ptr<PartitionNodeDynamicDiskData> VolumeContainerDynamicDisk::getDataNode(std::int32_t diskEntityId) const
{
    for (const DiskEntry& entry : mEntries) {
        if (entry.diskEntityId == diskEntityId) {
            return entry.dataNode;
        }
    }
    return nullptr;
}

PropertySet VolumeContainerDynamicDisk::createContainerPropertySet()
{
    Core::TraceScope scope(kClassName, "createContainerPropertySet");
    PropertySet set;
    if (mEntries.empty()) {
        return set;
    }
    if (const DiskDriveDescriptor* drive = mEntries.front().dataNode->getBlockDevice()->getDiskDrive()) {
        DiskProperties(*drive).write(set);
    }
    return set;
}

std::uint32_t VolumeContainerDynamicDisk::getContainerPropertySetId() const
{
    return PID_DYNAMICDISK_CONTAINER_PS;
}

PropertySet VolumeContainerDynamicDisk::createVolumePropertySet(const PartitionNodePtr& volume)
{
    Core::TraceScope scope(kClassName, "rawCreateVolumePropertySet");
    PropertySet set;
    if (volume == nullptr) {
        return set;
    }
    const std::shared_ptr<BlockDevice> device = volume->getBlockDevice();
    const std::uint64_t bytesPerBlock = device->getBytesPerBlock();
    auto* containers = dynamic_cast<VolumeContainerManager*>(
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName("VolumeContainerManager"));
    std::vector<VolumeExtent> extents;
    for (const DiskExtent& e : device->getExtents()) {
        VolumeExtent extent{{}, e.start * bytesPerBlock, e.count * bytesPerBlock};
        // A disk without a primary container leaves the owner empty.
        const VolumeContainerPtr primary = containers != nullptr && e.drive != nullptr
                                               ? containers->findPrimaryContainer(e.drive->getUserInterfaceId())
                                               : nullptr;
        if (primary != nullptr) {
            extent.ownerId = primary->getVolumeContainerId();
        }
        extents.push_back(extent);
    }
    VolumeProperties(*volume, extents, true, false).write(set);
    return set;
}

PropertySetList VolumeContainerDynamicDisk::createAllVolumePropertySets()
{
    PropertySetList sets;
    for (const PartitionNodePtr& volume : getVolumes(-1)) {
        sets.push_back(createVolumePropertySet(volume));
    }
    return sets;
}

bool VolumeContainerDynamicDisk::findPartitionNode(const PropertySet&, std::unique_ptr<PartitionReference>*)
{
    Core::TraceScope scope(kClassName, "findPartitionNode");
    throwVolumeContainerError(TOVRA_HERE, FEATURE_NOT_IMPLEMENTED);
}

PartitionNodePtr VolumeContainerDynamicDisk::doCreateVolume(const PropertySet&)
{
    Core::TraceScope scope(kClassName, "createVolume");
    throwVolumeContainerError(TOVRA_HERE, FEATURE_NOT_IMPLEMENTED);
}

VolumeList VolumeContainerDynamicDisk::doCreateVolumes(const PropertySetList&)
{
    Core::TraceScope scope(kClassName, "doCreateVolumes");
    throwVolumeContainerError(TOVRA_HERE, FEATURE_NOT_IMPLEMENTED);
}

void VolumeContainerDynamicDisk::doDeleteVolume(const PropertySet&)
{
    Core::TraceScope scope(kClassName, "deleteVolume");
    throwVolumeContainerError(TOVRA_HERE, FEATURE_NOT_IMPLEMENTED);
}

void VolumeContainerDynamicDisk::removeDisk(const PartitionNodeDynamicDiskDatabase* databaseNode)
{
    Core::TraceScope scope(kClassName, "removeDisk");
    const auto entry = std::find_if(mEntries.begin(), mEntries.end(),
                                    [databaseNode](const DiskEntry& e) { return e.databaseNode.get() == databaseNode; });
    if (entry == mEntries.end()) {
        return;
    }
    for (auto it = mPartitions.begin(); it != mPartitions.end();) {
        if ((*it)->getDiskObjectId() != entry->diskEntityId) {
            ++it;
            continue;
        }
        if (const auto component = findComponentNode((*it)->getParentComponentId())) {
            component->removePartition(*it);
        }
        it = mPartitions.erase(it);
    }
    mEntries.erase(entry);
}

} // namespace Tovra::Disk
