#include "Disk/VolumeContainer/VolumeContainerManagerLvm.h"

#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/Drive/DiskDriveDescriptor.h"
#include "Disk/Errors/DiskLog.h"
#include "Disk/Lvm/LvmPropertyIds.h"
#include "Disk/PartitionNode/Gpt/GptPartitionType.h"
#include "Disk/DiskFormat/RootPartitionNodeManager.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "Disk/VolumeContainer/VolumeContainerMessages.h"
#include "Disk/VolumeProperties/VolumeProperties.h"
#include "Disk/VolumeProperties/VolumePropertyIds.h"
#include "Utilities/Settings/SettingKeys.h"

#include <algorithm>
#include <utility>

namespace Tovra::Disk {

using Utilities::Property;
using Utilities::PropertySet;

namespace {

constexpr const char* kClassName = "VolumeContainerManagerLvm";
constexpr std::uint64_t kDefaultExtentSize = 8192;

// The childless volume nodes under node, depth first.
void collectVolumeNodes(const PartitionNodePtr& node, std::vector<PartitionNodePtr>& out)
{
    for (std::uint64_t i = 0; i < node->getChildCount(); ++i) {
        const PartitionNodePtr child = node->getChild(i);
        if (child == nullptr) {
            continue;
        }
        if (child->getChildCount() == 0) {
            if (isVolumeRole(child->getRole())) {
                out.push_back(child);
            }
        } else {
            collectVolumeNodes(child, out);
        }
    }
}

std::int32_t diskOf(const PartitionNodePtr& node)
{
    const std::shared_ptr<BlockDevice> device = node != nullptr ? node->getBlockDevice() : nullptr;
    if (device == nullptr) {
        return -1;
    }
    const std::vector<DiskExtent> extents = device->getExtents();
    return extents.empty() || extents.front().drive == nullptr ? -1 : extents.front().drive->getUserInterfaceId();
}

} // namespace

std::shared_ptr<VolumeContainerManagerSpecific> VolumeContainerFormatLvm::createManager(RootPartitionNodeManager& nodes,
                                                                                        VolumeEventManager& events)
{
    return std::make_shared<VolumeContainerManagerLvm>(nodes, events);
}

VolumeContainerManagerLvm::VolumeContainerManagerLvm(RootPartitionNodeManager& nodes, VolumeEventManager& events)
    : VolumeContainerManagerSpecific(static_cast<std::int32_t>(PartitionNodeFormat::LvmVolumeGroup)),
      VolumeEventManagerObserver(events), mEvents(&events)
{
    Core::TraceScope scope(kClassName, "constructor");
    if (!diskSetting(Utilities::Keys::kIgnoreLvm)) {
        loadVolumeGroups(nodes.getRootNodes());
    }
}

VolumeContainerManagerLvm::~VolumeContainerManagerLvm()
{
    Core::TraceScope scope(kClassName, "destructor");
    // The groups announce their volumes as they go; this manager no longer listens.
    mClosing = true;
    mGroups.clear();
}

VolumeContainerList VolumeContainerManagerLvm::getVolumeContainers()
{
    return VolumeContainerList(mGroups.begin(), mGroups.end());
}

void VolumeContainerManagerLvm::loadVolumeGroups(const std::vector<PartitionNodePtr>& roots)
{
    Core::TraceScope scope(kClassName, "loadVolumeGroups");
    FoundMap found;
    for (const PartitionNodePtr& root : roots) {
        loadPvs(root, found);
    }
    for (auto& [key, group] : found) {
        // Only the physical volumes the newest metadata lists belong to the group.
        std::vector<LvmPhysicalVolume> members;
        for (const LvmPhysicalVolume& pv : group.volumes) {
            if (group.config.pvExists(formatLvmUuid(pv.mUuid))) {
                members.push_back(pv);
            }
        }
        mGroups.push_back(std::make_shared<VolumeContainerLvm>(*mEvents, group.config, members, mCounter++));
    }
}

void VolumeContainerManagerLvm::loadPvs(const PartitionNodePtr& root, FoundMap& found)
{
    Core::TraceScope scope(kClassName, "loadPvs");
    std::vector<PartitionNodePtr> candidates{root};
    collectVolumeNodes(root, candidates);
    bool any = false;
    for (const PartitionNodePtr& node : candidates) {
        any = addIfPv(found, node, root) || any;
    }
    if (any && !isObserving(*root)) {
        observe(*root);
    }
}

bool VolumeContainerManagerLvm::addIfPv(FoundMap& found, const PartitionNodePtr& node, const PartitionNodePtr& root)
{
    Core::TraceScope scope(kClassName, "addIfPv");
    LvmPhysicalVolume pv(node, root);
    LvmConfig config;
    try {
        if (!pv.load(config)) {
            return false;
        }
    } catch (const std::out_of_range&) {
        // A tree without the entries a physical volume needs.
        return false;
    }
    const LvmConfig::Node& group = std::as_const(config).vg();
    const std::string id = lvmText(group, "id");
    const std::uint64_t seqno = lvmNumber(group, "seqno");
    // Grouped by name and identifier: two groups of one name stay apart.
    Found& entry = found[{group.getName(), id}];
    if (entry.volumes.empty() || seqno > entry.seqno) {
        entry.config = config;
        entry.seqno = seqno;
    }
    entry.volumes.push_back(pv);
    return true;
}

VolumeContainerPtr VolumeContainerManagerLvm::create(const PartitionNodePtr& target, const PropertySet& description)
{
    return createVolumeGroup({target}, description);
}

std::shared_ptr<VolumeContainerLvm> VolumeContainerManagerLvm::createVolumeGroup(const std::vector<PartitionNodePtr>& nodes,
                                                                                const PropertySet& properties)
{
    Core::TraceScope scope(kClassName, "create");
    LvmConfig config;
    std::vector<LvmPhysicalVolume> volumes;
    // The described extent size keeps a rebuilt group's volumes on the sizes the layout planned.
    const std::uint64_t extentSize =
        properties.contains(PID_VG_EXTENT_SIZE) && properties[PID_VG_EXTENT_SIZE].getUInt64() > 0
            ? properties[PID_VG_EXTENT_SIZE].getUInt64()
            : kDefaultExtentSize;
    config.initNew(properties[PID_VG_NAME].getString(), stripLvmUuid(properties[PID_VG_ID].getString()), extentSize);
    const Property& pvSets = properties[PID_PV_PS];
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const VolumeContainerPtr primary = lvmVolumeContainerManager().findPrimaryContainer(diskOf(nodes[i]));
        if (primary == nullptr) {
            throwVolumeContainerError(TOVRA_HERE, FEATURE_NOT_IMPLEMENTED);
        }
        PropertySet set = i < pvSets.getCount() ? pvSets.getPropertySet(i) : PropertySet();
        VolumeProperties v(set);
        v.setRole(static_cast<std::uint32_t>(PartitionNodeRole::LvmPhysicalVolume));
        v.setFormat(static_cast<std::uint32_t>(PartitionNodeFormat::LvmPhysicalVolume));
        v.write(set);
        if (primary->getPartitionNodeFormat() == PartitionNodeFormat::BiosDisk) {
            set.set(Property(PID_SYSTEM_ID, std::uint8_t{0x8E}));
        } else if (primary->getPartitionNodeFormat() == PartitionNodeFormat::GptDisk) {
            set.set(Property(PID_PARTITION_TYPE, GptPartitionType::kLinuxLvm));
        }
        const PartitionNodePtr node = primary->createVolume(set);
        if (node == nullptr) {
            throwVolumeContainerError(TOVRA_HERE, NO_FREE_SPACE_BIG_ENOUGH_AVAILABLE_TO_CREATE_VOLUME);
        }
        LvmPhysicalVolume pv(node, nodes[i]);
        if (!pv.create(config)) {
            throwVolumeContainerError(TOVRA_HERE, LVM_METADATA_INCONSISTENT);
        }
        volumes.push_back(pv);
        if (!isObserving(*nodes[i])) {
            observe(*nodes[i]);
        }
    }
    auto group = std::make_shared<VolumeContainerLvm>(*mEvents, config, volumes, mCounter++);
    if (volumes.size() > 1) {
        group->storeMetadata();
    }
    mGroups.push_back(group);
    return group;
}

void VolumeContainerManagerLvm::mountDisk(const PartitionNodePtr& root)
{
    loadVolumeGroups({root});
}

void VolumeContainerManagerLvm::dismountDisk(const PartitionNodePtr& root)
{
    if (isObserving(*root)) {
        unobserve(*root);
    }
}

void VolumeContainerManagerLvm::dropEmpty()
{
    mGroups.erase(std::remove_if(mGroups.begin(), mGroups.end(),
                                 [](const std::shared_ptr<VolumeContainerLvm>& group) {
                                     return group->getPhysicalVolumes().empty();
                                 }),
                  mGroups.end());
}

void VolumeContainerManagerLvm::notifyDeletedChild(const PartitionNodePtr& child)
{
    Core::TraceScope scope(kClassName, "notifyDeletedChild");
    std::vector<PartitionNodePtr> nodes{child};
    collectVolumeNodes(child, nodes);
    const std::vector<std::shared_ptr<VolumeContainerLvm>> groups = mGroups;
    for (const std::shared_ptr<VolumeContainerLvm>& group : groups) {
        group->handleDeletedNodes(nodes);
    }
    dropEmpty();
}

bool VolumeContainerManagerLvm::prepareForVolumeDelete(const std::shared_ptr<PartitionNode>& volume, bool flag)
{
    if (mClosing) {
        return true;
    }
    const std::vector<std::shared_ptr<VolumeContainerLvm>> groups = mGroups;
    for (const std::shared_ptr<VolumeContainerLvm>& group : groups) {
        if (group->handleDeletedPv(volume, flag ? 1 : 0)) {
            break;
        }
    }
    dropEmpty();
    return true;
}

} // namespace Tovra::Disk
