#include "Disk/VolumeContainer/VolumeContainerDisk.h"

#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/DiskFormat/DiskFormat.h"
#include "Disk/PartitionNode/DiskFormatProperties.h"
#include "Disk/Drive/DiskDriveDescriptor.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBiosDisk.h"
#include "Disk/PartitionNode/Gpt/PartitionNodeGptDisk.h"
#include "Disk/VolumeProperties/VolumeProperties.h"

#include <algorithm>
#include <limits>

namespace Tovra::Disk {

using Utilities::PropertySet;

namespace {

constexpr const char* kClassName = "VolumeContainerDisk";

std::uint64_t slotOrderKey(const PartitionNode& node)
{
    if (node.hasPrimarySlot()) {
        return node.getSlotNumber();
    }
    constexpr std::uint64_t kTop = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return node.isContainer() ? kTop : kTop - 1;
}

VolumeList childrenInSlotOrder(const PartitionNode& node, bool withContainers)
{
    VolumeList children;
    for (std::uint64_t i = 0; i < node.getChildCount(); ++i) {
        PartitionNodePtr child = node.getChild(i);
        if (isVolumeRole(child->getRole()) || (withContainers && child->isContainer())) {
            children.push_back(std::move(child));
        }
    }
    std::stable_sort(children.begin(), children.end(), [](const PartitionNodePtr& a, const PartitionNodePtr& b) {
        return slotOrderKey(*a) < slotOrderKey(*b);
    });
    return children;
}

std::u16string decimal(std::uint64_t n)
{
    const std::string text = std::to_string(n);
    return std::u16string(text.begin(), text.end());
}

DiskFormat* findDiskFormat(PartitionNodeFormat format)
{
    DiskFormatRegistry& registry = getDiskFormatRegistry();
    for (std::size_t i = 0; i < registry.size(); ++i) {
        if (registry.get(i)->getNodeFormat() == format) {
            return registry.get(i);
        }
    }
    return nullptr;
}

} // namespace

bool UpdateOsDiskLayout::handlePartitionNodeBiosDiskPre(PartitionNodeBiosDisk& disk)
{
    mResult = disk.updateNativeDiskLayout();
    return false;
}

bool UpdateOsDiskLayout::handlePartitionNodeGptDiskPre(PartitionNodeGptDisk& disk)
{
    mResult = disk.updateNativeDiskLayout();
    return false;
}

VolumeContainerDisk::VolumeContainerDisk(VolumeEventManager& events, const PartitionNodePtr& root)
    : VolumeContainer(events), mRoot(root)
{
    Core::TraceScope scope(kClassName, "constructor");
    getNodeVolumes(mRoot);
}

VolumeContainerDisk::~VolumeContainerDisk()
{
    Core::TraceScope scope(kClassName, "destructor");
    for (const PartitionNodePtr& node : mVolumes) {
        prepareForVolumeDelete(node, false);
        if (isObserving(*node)) {
            unobserve(*node);
        }
    }
    mVolumes.clear();
    for (const PartitionNodePtr& node : mWatched) {
        while (isObserving(*node)) {
            unobserve(*node);
        }
    }
    mWatched.clear();
}

void VolumeContainerDisk::getNodeVolumes(const PartitionNodePtr& node)
{
    Core::TraceScope scope(kClassName, "getNodeVolumes");
    if (isVolumeRole(node->getRole())) {
        mVolumes.push_back(node);
        notifyVolumeCreated(node);
    }
    if (node->isContainer()) {
        observe(*node);
        mWatched.push_back(node);
        for (std::uint64_t i = 0; i < node->getChildCount(); ++i) {
            getNodeVolumes(node->getChild(i));
        }
    }
}

void VolumeContainerDisk::notifyAddedChild(const PartitionNodePtr& child)
{
    getNodeVolumes(child);
}

void VolumeContainerDisk::notifyDeletedChild(const PartitionNodePtr& child)
{
    if (isObserving(*child)) {
        unobserve(*child);
    }
    const auto watched = std::find(mWatched.begin(), mWatched.end(), child);
    if (watched != mWatched.end()) {
        mWatched.erase(watched);
    }
    const auto it = std::find(mVolumes.begin(), mVolumes.end(), child);
    if (it != mVolumes.end()) {
        prepareForVolumeDelete(child, true);
        mVolumes.erase(it);
    }
}

VolumeList VolumeContainerDisk::getVolumes(std::int32_t disk) const
{
    if (disk == -1 || disk == getVolumeContainerNo()) {
        return mVolumes;
    }
    return {};
}

PropertySet VolumeContainerDisk::createContainerPropertySet()
{
    Core::TraceScope scope(kClassName, "createContainerPropertySet");
    DiskFormat* format = findDiskFormat(getPartitionNodeFormat());
    if (format == nullptr) {
        return {};
    }
    PropertySet set;
    format->createDiskPropertySet(set, mRoot);
    DiskFormatProperties properties(set);
    properties.setContainerId(getVolumeContainerId());
    properties.write(set);
    return set;
}

void VolumeContainerDisk::update(const PropertySet& containerSet)
{
    Core::TraceScope scope(kClassName, "update");
    if (DiskFormat* format = findDiskFormat(getPartitionNodeFormat())) {
        format->applyDiskPropertySet(mRoot, containerSet);
    }
}

VolumeList VolumeContainerDisk::getExtents() const
{
    Core::TraceScope scope(kClassName, "getExtents");
    VolumeList extents;
    for (std::uint64_t i = 0; i < mRoot->getChildCount(); ++i) {
        PartitionNodePtr child = mRoot->getChild(i);
        if (child->getRole() == PartitionNodeRole::VolumeContainerDataArea) {
            extents.push_back(std::move(child));
        }
    }
    return extents;
}

VolumeList VolumeContainerDisk::getDisks() const
{
    Core::TraceScope scope(kClassName, "getDisks");
    return {mRoot};
}

PropertySetList VolumeContainerDisk::createAllVolumePropertySets()
{
    Core::TraceScope scope(kClassName, "createAllVolumePropertySets");
    VolumeList volumes = getVolumes(-1);
    std::sort(volumes.begin(), volumes.end(), startsAscending);
    PropertySetList sets;
    for (const PartitionNodePtr& volume : volumes) {
        sets.push_back(createVolumePropertySet(volume));
    }
    return sets;
}

std::string VolumeContainerDisk::getVolumeContainerIdPrefix() const
{
    const DiskDriveDescriptor* drive = mRoot->getBlockDevice()->getDiskDrive();
    return drive != nullptr && drive->getMediaType() == 1 ? "F" : "";
}

std::int32_t VolumeContainerDisk::getVolumeContainerNo() const
{
    Core::TraceScope scope(kClassName, "getVolumeContainerNo");
    const std::vector<DiskExtent> extents = mRoot->getBlockDevice()->getExtents();
    if (extents.empty() || extents.front().drive == nullptr) {
        return 0;
    }
    return extents.front().drive->getUserInterfaceId();
}

std::uint64_t VolumeContainerDisk::getBytesPerBlock() const
{
    return mRoot->getBlockDevice()->getBytesPerBlock();
}

std::uint64_t VolumeContainerDisk::getRootStart() const
{
    return mRoot->getBlockDevice()->getAbsoluteLba(0);
}

std::uint64_t VolumeContainerDisk::getDataAreaStart() const
{
    const VolumeList extents = getExtents();
    return extents.empty() ? getRootStart() : extents.front()->getBlockDevice()->getAbsoluteLba(0);
}

void VolumeContainerDisk::resolveVolumeProperties(VolumeProperties& p, std::uint64_t defaultMinimum)
{
    const std::shared_ptr<BlockDevice> device = mRoot->getBlockDevice();
    const std::uint64_t bpb = device->getBytesPerBlock();
    const std::uint64_t diskBytes = device->getBlockCount() * bpb;
    const std::uint64_t offset = bpb * getDataAreaStart();
    const auto percentOf = [diskBytes](std::uint32_t percent) {
        return static_cast<std::uint64_t>(percent / 100.0 * static_cast<double>(diskBytes));
    };
    if (!p.isMinimumSizeAvailable() && p.isMinimumSizePercentAvailable()) {
        p.setMinimumSize(percentOf(p.getMinimumSizePercent()));
    }
    if (!p.isMaximumSizeAvailable() && p.isMaximumSizePercentAvailable()) {
        p.setMaximumSize(percentOf(p.getMaximumSizePercent()));
    }
    if (!p.isPreferredSizeAvailable() && p.isPreferredSizePercentAvailable()) {
        p.setPreferredSize(percentOf(p.getPreferredSizePercent()));
    }
    const std::uint64_t minimum = p.isMinimumSizeAvailable() ? p.getMinimumSize() : defaultMinimum;
    const std::uint64_t maximum = p.isMaximumSizeAvailable() ? p.getMaximumSize() : diskBytes;
    const bool preferredGiven = p.isPreferredSizeAvailable();
    const std::uint64_t preferred = preferredGiven ? std::min(p.getPreferredSize(), maximum) : 0;
    if (p.isStartAvailable()) {
        p.setStart(p.getStart() + offset);
    }
    if (p.isPreferredStartAvailable()) {
        p.setPreferredStart(p.getPreferredStart() + offset);
    }
    p.setExtentProperties(0, minimum, maximum, preferredGiven, preferred, offset, getVolumeContainerId());
    if (!p.isAllocateTypeAvailable()) {
        p.setAllocateType(0);
    }
    if (!p.isRoleAvailable()) {
        p.setRole(static_cast<std::uint32_t>(PartitionNodeRole::Volume));
    }
    if (!p.isFormatAvailable()) {
        p.setFormat(static_cast<std::uint32_t>(PartitionNodeFormat::Unknown));
    }
}

bool VolumeContainerDisk::doUpdateVolume(const PropertySet& oldSet, const PropertySet& newSet,
                                         const PropertySetList& constraints, PropertySet& resolved,
                                         bool& osLayoutUpdated)
{
    const VolumeProperties oldProperties(oldSet);
    const VolumeProperties newProperties(newSet);
    const std::uint64_t oldSize = oldProperties.getMaximumSize();
    const std::uint64_t newSize =
        newProperties.isPreferredSizeAvailable() ? newProperties.getPreferredSize() : oldSize;
    const bool moved = newProperties.isStartAvailable() && newProperties.getStart() != oldProperties.getStart();
    if (!VolumeContainer::doUpdateVolume(oldSet, newSet, constraints, resolved, osLayoutUpdated)) {
        return false;
    }
    if (newProperties.getNotifyOs() && (newSize != oldSize || moved)) {
        osLayoutUpdated = updateNativeDiskLayout(false);
    }
    return true;
}

VolumeList VolumeContainerDisk::doCreateVolumes(const PropertySetList& sets)
{
    Core::TraceScope scope(kClassName, "doCreateVolumes");
    VolumeList volumes;
    for (const PropertySet& set : sets) {
        volumes.push_back(doCreateVolume(set));
    }
    return volumes;
}

void VolumeContainerDisk::setVolumesIds()
{
    std::uint64_t counter = 1;
    setVolumeArcIds(mRoot, counter);
    counter = 0;
    setVolumePartitionOrderIds(mRoot, counter);
    VolumeContainer::setVolumesIds();
}

void VolumeContainerDisk::setVolumeArcIds(const PartitionNodePtr& node, std::uint64_t& counter)
{
    Core::TraceScope scope(kClassName, "setVolumeArcIds");
    if (isVolumeRole(node->getRole())) {
        node->setVolumeId(decimal(counter++), VolumeIdKind::ArcId);
        return;
    }
    if (!node->isContainer()) {
        return;
    }
    for (const PartitionNodePtr& child : childrenInSlotOrder(*node, false)) {
        setVolumeArcIds(child, counter);
    }
    for (std::uint64_t i = 0; i < node->getChildCount(); ++i) {
        const PartitionNodePtr child = node->getChild(i);
        if (child->isContainer() && !isVolumeRole(child->getRole())) {
            setVolumeArcIds(child, counter);
        }
    }
}

void VolumeContainerDisk::setVolumePartitionOrderIds(const PartitionNodePtr& node, std::uint64_t& counter)
{
    Core::TraceScope scope(kClassName, "setVolumePartitionOrderIds");
    if (isVolumeRole(node->getRole())) {
        node->setVolumeId(decimal(counter++), VolumeIdKind::PartitionOrderId);
        return;
    }
    if (!node->isContainer()) {
        return;
    }
    for (const PartitionNodePtr& child : childrenInSlotOrder(*node, true)) {
        setVolumePartitionOrderIds(child, counter);
    }
}

std::vector<PartitionReference> VolumeContainerDisk::findMatchingNodes(const PartitionNodePtr&, const PropertySet&)
{
    return {};
}

std::vector<PartitionReference> VolumeContainerDisk::findMatches(const PropertySet& set)
{
    const VolumeList extents = getExtents();
    return extents.empty() ? std::vector<PartitionReference>{} : findMatchingNodes(extents.front(), set);
}

PartitionNodePtr VolumeContainerDisk::findOnlyMatch(const PropertySet& set)
{
    const std::vector<PartitionReference> found = findMatches(set);
    return found.size() == 1 ? found.front().parent->getChild(found.front().childIndex) : nullptr;
}

bool VolumeContainerDisk::findOnlyReference(const PropertySet& set, std::unique_ptr<PartitionReference>* out)
{
    if (out == nullptr) {
        return false;
    }
    const std::vector<PartitionReference> found = findMatches(set);
    if (found.size() != 1) {
        return false;
    }
    *out = std::make_unique<PartitionReference>(found.front());
    return true;
}

bool VolumeContainerDisk::updateNativeDiskLayout(bool notify)
{
    Core::TraceScope scope(kClassName, "updateNativeDiskLayout");
    UpdateOsDiskLayout visitor;
    mRoot->accept(visitor);
    if (notify && visitor.getResult()) {
        notifyOsLayoutUpdated(getVolumes(-1));
    }
    return visitor.getResult();
}

} // namespace Tovra::Disk
