#include "Disk/VolumeContainer/VolumeContainer.h"

#include "Core/Assert.h"
#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/Drive/DiskDriveDescriptor.h"
#include "Disk/PartitionNode/NodeHelpers.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "Disk/VolumeContainer/VolumeContainerMessages.h"
#include "Disk/VolumeEvents/VolumeEventManager.h"
#include "Disk/VolumeMove/BlockDeviceVolumeMove.h"
#include "Disk/VolumeProperties/VolumeProperties.h"

#include <algorithm>
#include <limits>
#include <sstream>

namespace Tovra::Disk {

using Utilities::PropertySet;

namespace {

constexpr const char* kClassName = "VolumeContainer";

std::int32_t driveNumber(const DiskExtent& extent)
{
    return extent.drive != nullptr ? extent.drive->getUserInterfaceId() : -1;
}

std::vector<DiskExtent> extentsOf(const PartitionNodePtr& node)
{
    const std::shared_ptr<BlockDevice> device = node != nullptr ? node->getBlockDevice() : nullptr;
    return device != nullptr ? device->getExtents() : std::vector<DiskExtent>{};
}

// Reads a leading decimal number; a text without one gives 0.
std::int64_t leadingNumber(std::u16string_view text)
{
    std::int64_t value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') {
            break;
        }
        value = value * 10 + (c - u'0');
    }
    return value;
}

// The constraints' bounds: the largest minimum, the smallest maximum.
void constraintBounds(const PropertySetList& constraints, std::int64_t& low, std::int64_t& high)
{
    low = 0;
    high = std::numeric_limits<std::int64_t>::max();
    for (const PropertySet& set : constraints) {
        const VolumeProperties c(set);
        if (c.isMinimumSizeAvailable()) {
            low = std::max(low, static_cast<std::int64_t>(c.getMinimumSize()));
        }
        if (c.isMaximumSizeAvailable()) {
            high = std::min(high, static_cast<std::int64_t>(c.getMaximumSize()));
        }
    }
}

} // namespace

bool liesOnDisk(const PartitionNodePtr& node, std::int32_t disk)
{
    for (const DiskExtent& e : extentsOf(node)) {
        if (driveNumber(e) == disk) {
            return true;
        }
    }
    return false;
}

std::u16string formatContainerId(const std::string& prefix, std::uint64_t number)
{
    Core::TraceScope scope("formatContainerId");
    std::u16string text(prefix.begin(), prefix.end());
    for (char c : std::to_string(number)) {
        text += static_cast<char16_t>(c);
    }
    text += u':';
    return text;
}

std::u16string formatVolumeId(const std::string& prefix, std::uint64_t number, std::uint64_t volume)
{
    Core::TraceScope scope("formatVolumeId");
    std::u16string text = formatContainerId(prefix, number);
    for (char c : std::to_string(volume)) {
        text += static_cast<char16_t>(c);
    }
    return text;
}

StartBlockPosition getStartBlockPosition(const PartitionNodePtr& volume)
{
    Core::TraceScope scope("getStartBlockPosition");
    StartBlockPosition lowest;
    bool first = true;
    for (const DiskExtent& e : extentsOf(volume)) {
        const StartBlockPosition here{static_cast<std::uint32_t>(driveNumber(e)), static_cast<std::int64_t>(e.start)};
        if (first || here < lowest) {
            lowest = here;
            first = false;
        }
    }
    return lowest;
}

VolumeContainer::VolumeContainer(VolumeEventManager& events) : mEvents(&events)
{
    Core::TraceScope scope(kClassName, "ctor");
}

VolumeContainer::~VolumeContainer()
{
    Core::TraceScope scope(kClassName, "dtor");
}

std::u16string VolumeContainer::getVolumeContainerId() const
{
    Core::TraceScope scope(kClassName, "getVolumeContainerId");
    return formatContainerId(getVolumeContainerIdPrefix(), static_cast<std::uint64_t>(getVolumeContainerNo() + 1));
}

std::string VolumeContainer::getVolumeContainerIdPrefix() const
{
    Core::TraceScope scope(kClassName, "getVolumeContainerIdPrefix");
    return {};
}

std::int32_t VolumeContainer::getVolumeContainerNo() const { return 0; }

void VolumeContainer::resolveVolumeProperties(VolumeProperties&, std::uint64_t) {}

void VolumeContainer::setVolumesIds()
{
    Core::TraceScope scope(kClassName, "setVolumesIds");
    VolumeList volumes = getVolumes(-1);
    std::sort(volumes.begin(), volumes.end(), startsAscending);
    const std::string prefix = getVolumeContainerIdPrefix();
    const auto number = static_cast<std::uint64_t>(getVolumeContainerNo() + 1);
    const std::u16string containerId = getVolumeContainerId();
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        volumes[i]->setVolumeId(formatVolumeId(prefix, number, i + 1), VolumeIdKind::VolumeId);
        volumes[i]->setVolumeId(containerId, VolumeIdKind::ContainerId);
        notifyVolumeUpdated(volumes[i], false);
    }
}

void VolumeContainer::applyVolumeProperties(const PartitionNodePtr& volume, const PropertySet& set)
{
    Core::TraceScope scope(kClassName, "applyVolumeProperties");
    if (volume == nullptr) {
        return;
    }
    const VolumeProperties p(set);
    if (p.isActiveAvailable()) {
        if (p.isActive()) {
            volume->activate();
        } else {
            volume->deActivate();
        }
    }
    if (p.isHiddenAvailable()) {
        if (p.isHidden()) {
            volume->hide();
        } else {
            volume->unHide();
        }
    }
    if (p.isReadOnlyAvailable()) {
        if (p.isReadOnly()) {
            volume->markReadOnly();
        } else {
            volume->markWritable();
        }
    }
    if (p.isNameAvailable() && !p.getName().empty()) {
        volume->setName(p.getName());
    }
}

PartitionNodePtr VolumeContainer::createVolume(const PropertySet& set)
{
    Core::TraceScope scope(kClassName, "createVolume");
    PartitionNodePtr volume = doCreateVolume(set);
    setVolumesIds();
    return volume;
}

VolumeList VolumeContainer::createVolumes(const PropertySetList& sets)
{
    Core::TraceScope scope(kClassName, "createVolumes");
    VolumeList volumes = doCreateVolumes(sets);
    setVolumesIds();
    return volumes;
}

void VolumeContainer::delectVolume(const PropertySet& set)
{
    Core::TraceScope scope(kClassName, "delectVolume");
    doDeleteVolume(set);
    setVolumesIds();
}

PartitionNodePtr VolumeContainer::findVolume(const PropertySet& set)
{
    Core::TraceScope scope(kClassName, "findVolume");
    return doFindVolume(set);
}

bool VolumeContainer::updateVolume(const PropertySet& oldSet, const PropertySet& newSet, MoveVolumeCallback* callback)
{
    Core::TraceScope scope(kClassName, "updateVolume");
    const PartitionNodePtr volume = findVolume(oldSet);
    PropertySetList constraints;
    if (!prepareForVolumeUpdate(volume, newSet, constraints)) {
        return false;
    }
    const PartitionNodeRole role = volume != nullptr ? volume->getRole() : PartitionNodeRole::Unknown;
    PropertySet resolved;
    bool osLayoutUpdated = false;
    if (!doUpdateVolume(oldSet, newSet, constraints, resolved, osLayoutUpdated)) {
        return false;
    }
    if (osLayoutUpdated && volume != nullptr && role != PartitionNodeRole::VolumeContainer) {
        notifyOsLayoutUpdated({volume});
    }
    if (callback != nullptr && VolumeProperties(resolved).getStart() != VolumeProperties(oldSet).getStart()) {
        callback->volumeMoved(getVolumeContainerId(), oldSet, resolved);
    }
    if (oldSet != resolved) {
        notifyVolumeUpdated(volume, true);
    }
    return true;
}

PropertySet VolumeContainer::resolveVolumeSize(const PropertySet& newSet, const PropertySetList& constraints,
                                               const PropertySet& oldSet)
{
    std::int64_t low = 0;
    std::int64_t high = 0;
    constraintBounds(constraints, low, high);
    VolumeProperties copy(newSet);
    std::int64_t result = 0;
    if (copy.isMinimumSizeAvailable()) {
        const auto m = static_cast<std::int64_t>(copy.getMinimumSize());
        copy.setPreferredSizeUnavailable();
        copy.setMaximumSizeUnavailable();
        result = (low <= m && m <= high) ? m : low;
    } else if (copy.isMaximumSizeAvailable()) {
        const auto m = static_cast<std::int64_t>(copy.getMaximumSize());
        copy.setPreferredSizeUnavailable();
        copy.setMinimumSizeUnavailable();
        result = (low <= m && m <= high) ? m : high;
    } else {
        const auto p = static_cast<std::int64_t>(copy.getPreferredSize());
        copy.setMinimumSizeUnavailable();
        copy.setMaximumSizeUnavailable();
        result = p < low ? low : (p > high ? high : p);
    }
    copy.setPreferredSize(static_cast<std::uint64_t>(result));
    copy.setOriginalSize(VolumeProperties(oldSet).getMaximumSize());
    PropertySet resolved;
    copy.write(resolved);
    return resolved;
}

bool VolumeContainer::doUpdateVolume(const PropertySet& oldSet, const PropertySet& newSet,
                                     const PropertySetList& constraints, PropertySet& resolved, bool&)
{
    const VolumeProperties oldProperties(oldSet);
    const VolumeProperties newProperties(newSet);
    std::unique_ptr<PartitionReference> reference;
    if (!findPartitionNode(oldSet, &reference) || reference == nullptr) {
        throwVolumeContainerError(TOVRA_HERE, NO_MATCHING_VOLUME_FOUND_TO_UPDATE_VOLUME);
    }
    PartitionNode& parent = *reference->parent;
    const std::uint64_t child = reference->childIndex;
    const PartitionNodePtr node = parent.getChild(child);
    const std::uint64_t bpb = oldProperties.isBytesPerBlockAvailable() && oldProperties.getBytesPerBlock() > 0
                                  ? oldProperties.getBytesPerBlock()
                                  : node->getBlockDevice()->getBytesPerBlock();
    const auto oldSize = static_cast<std::int64_t>(oldProperties.getMaximumSize() / bpb);
    const auto oldStart = static_cast<std::int64_t>(oldProperties.getStart() / bpb);

    // The node takes the requested size only where the constraints allow
    // it; a size they rule out changes nothing.
    resolved = resolveVolumeSize(newSet, constraints, oldSet);
    const std::int64_t newSize = newProperties.isPreferredSizeAvailable()
                                     ? static_cast<std::int64_t>(newProperties.getPreferredSize() / bpb)
                                     : oldSize;
    if (newSize != oldSize) {
        std::int64_t low = 0;
        std::int64_t high = 0;
        constraintBounds(constraints, low, high);
        const auto requested = static_cast<std::int64_t>(newProperties.getPreferredSize());
        if (low > high || requested < low || requested > high) {
            return false;
        }
    }
    const std::int64_t newStart =
        newProperties.isStartAvailable() ? static_cast<std::int64_t>(newProperties.getStart() / bpb) : oldStart;

    const PartitionNodePtr volume = findVolume(oldSet);
    applyVolumeProperties(volume, newSet);

    bool result = true;
    {
        AllowResizeScope allow(*node);
        if (newStart == oldStart) {
            if (newSize > oldSize) {
                result = parent.expandChild(child, newSize) && notifyVolumeUpdated(volume, oldSet, resolved);
                if (!result && node->getBlockCount() != oldSize) {
                    parent.truncateChild(child, oldSize);
                }
            } else if (newSize < oldSize) {
                result = notifyVolumeUpdated(volume, oldSet, resolved) && parent.truncateChild(child, newSize);
            }
        } else {
            const bool keepEnd = newSize != oldSize;
            result = parent.moveChild(child, newStart, keepEnd);
            if (result && !notifyVolumeUpdated(volume, oldSet, resolved)) {
                // Refused: the node goes back to where it was.
                parent.moveChild(child, oldStart, keepEnd);
                result = false;
            }
            if (auto move = std::dynamic_pointer_cast<BlockDeviceVolumeMove>(node->getBlockDevice())) {
                node->setBlockDevice(move->finishMove());
            }
        }
    }
    if (volume != nullptr && volume->getBlockDevice() != nullptr) {
        volume->getBlockDevice()->flushCache(0, -1);
    }
    return result;
}

std::uint64_t VolumeContainer::getVolumesCount(std::int32_t disk) const
{
    Core::TraceScope scope(kClassName, "VolumeContainer::getVolumesCount");
    return getVolumes(disk).size();
}

PartitionNodePtr VolumeContainer::getVolume(std::int32_t disk, std::uint64_t number, bool byIndex) const
{
    Core::TraceScope scope(kClassName, "VolumeContainer::getVolume");
    const VolumeList volumes = getVolumes(disk);
    if (byIndex) {
        return number < volumes.size() ? volumes[number] : nullptr;
    }
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        const PartitionNodePtr& v = volumes[i];
        if (v->hasPrimarySlot() ? v->getSlotNumber() == number : i == number) {
            return v;
        }
    }
    return nullptr;
}

bool VolumeContainer::getReadOnly(std::int32_t disk, std::uint64_t number, bool& readOnly) const
{
    Core::TraceScope scope(kClassName, "VolumeContainer::getReadOnly");
    const PartitionNodePtr volume = getVolume(disk, number, false);
    if (volume == nullptr) {
        return false;
    }
    readOnly = volume->isReadOnly();
    return true;
}

std::int64_t VolumeContainer::getCapacity() const
{
    Core::TraceScope scope(kClassName, "getCapacity");
    std::int64_t bytes = 0;
    for (const PartitionNodePtr& extent : getExtents()) {
        const std::shared_ptr<BlockDevice> device = extent->getBlockDevice();
        bytes += static_cast<std::int64_t>(device->getBlockCount() * device->getBytesPerBlock());
    }
    return bytes;
}

PartitionNodePtr VolumeContainer::findVolumeOnDisk(std::int32_t disk, std::uint64_t block) const
{
    Core::TraceScope scope(kClassName, "VolumeContainer::findVolumeOnDisk");
    for (const PartitionNodePtr& volume : getVolumes(-1)) {
        for (const DiskExtent& e : extentsOf(volume)) {
            if (driveNumber(e) == disk && e.start == block) {
                return volume;
            }
        }
    }
    return nullptr;
}

bool VolumeContainer::containsDisk(std::int32_t disk) const
{
    for (const PartitionNodePtr& node : getDisks()) {
        if (liesOnDisk(node, disk)) {
            return true;
        }
    }
    return false;
}

bool VolumeContainer::notifyVolumeCreated(const PartitionNodePtr& volume)
{
    Core::TraceScope scope(kClassName, "notifyVolumeCreated");
    mEvents->notifyVolumeCreated(volume);
    return true;
}

bool VolumeContainer::notifyVolumeUpdated(const PartitionNodePtr& volume, bool descriptionChanged)
{
    Core::TraceScope scope(kClassName, "notifyVolumeUpdated");
    return mEvents->notifyVolumeUpdated(volume, descriptionChanged);
}

bool VolumeContainer::notifyVolumeUpdated(const PartitionNodePtr& volume, const PropertySet& oldSet,
                                          const PropertySet& newSet)
{
    Core::TraceScope scope(kClassName, "notifyVolumeUpdated");
    return mEvents->notifyVolumeUpdated(volume, oldSet, newSet);
}

bool VolumeContainer::prepareForVolumeDelete(const PartitionNodePtr& volume, bool flag)
{
    Core::TraceScope scope(kClassName, "prepareForVolumeDelete");
    mEvents->prepareForVolumeDelete(volume, flag);
    return true;
}

bool VolumeContainer::prepareForVolumeUpdate(const PartitionNodePtr& volume, const PropertySet& newSet,
                                             PropertySetList& constraints)
{
    Core::TraceScope scope(kClassName, "prepareForVolumeUpdate");
    return mEvents->prepareForVolumeUpdate(volume, newSet, constraints);
}

bool VolumeContainer::notifyOsLayoutUpdated(const VolumeList& volumes)
{
    mEvents->notifyOsLayoutUpdated(volumes);
    return true;
}

bool VolumeContainer::startsAscending(const PartitionNodePtr& a, const PartitionNodePtr& b)
{
    Core::TraceScope scope(kClassName, "startsAscending");
    return getStartBlockPosition(a) < getStartBlockPosition(b);
}

bool VolumeContainer::getVolumeIndex(VolumeContainerManager& containers, std::int32_t disk, std::uint64_t block,
                                     std::uint64_t& index)
{
    Core::TraceScope scope(kClassName, "VolumeContainerManager::getVolumeIndex");
    for (const VolumeContainerPtr& container : containers.getVolumeContainers()) {
        const VolumeList volumes = container->getVolumes(-1);
        for (std::size_t i = 0; i < volumes.size(); ++i) {
            for (const DiskExtent& e : extentsOf(volumes[i])) {
                if (driveNumber(e) == disk && e.start == block) {
                    index = i;
                    return true;
                }
            }
        }
    }
    return false;
}

PartitionNodePtr VolumeContainer::getVolumeByVolumeString(VolumeContainerManager& containers,
                                                          const std::u16string& text, std::int32_t& disk,
                                                          std::int64_t& index)
{
    Core::TraceScope scope(kClassName, "VolumeContainer::getVolumeByVolumeString");
    std::u16string wanted = text;
    ExtLib::ucs2ToUpperInPlace(wanted);
    for (const VolumeContainerPtr& container : containers.getVolumeContainers()) {
        for (const PartitionNodePtr& volume : container->getVolumes(-1)) {
            if (volume == nullptr || volume->getBlockDevice() == nullptr) {
                continue;
            }
            if (volume->getBlockDevice()->getName() != wanted) {
                continue;
            }
            const std::vector<DiskExtent> extents = extentsOf(volume);
            if (extents.empty()) {
                continue;
            }
            disk = driveNumber(extents.front());
            index = getVolumeIndexFromDiskIds(*volume, disk);
            return volume;
        }
    }
    return nullptr;
}

std::int64_t VolumeContainer::getVolumeIndexFromDiskIds(const PartitionNode& volume, std::int32_t disk)
{
    VolumeIdList ids;
    volume.getVolumeId(VolumeIdKind::DiskIds, ids);
    for (const std::u16string& id : ids) {
        const std::size_t colon = id.find(u':');
        if (id.empty() || colon == std::u16string::npos) {
            continue;
        }
        if (leadingNumber(std::u16string_view(id).substr(0, colon)) == disk + 1) {
            return leadingNumber(std::u16string_view(id).substr(colon + 1)) - 1;
        }
    }
    return -1;
}

} // namespace Tovra::Disk
