#include "Disk/VolumeContainer/VolumeContainerBiosSuperdisk.h"

#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/VolumeContainer/VolumeContainerMessages.h"
#include "Disk/VolumeProperties/VolumeProperties.h"
#include "Disk/VolumeProperties/VolumePropertyIds.h"

namespace Tovra::Disk {

using Utilities::PropertySet;

namespace {

constexpr const char* kClassName = "VolumeContainerBiosSuperdisk";

} // namespace

VolumeContainerBiosSuperdisk::VolumeContainerBiosSuperdisk(VolumeEventManager& events, const PartitionNodePtr& root)
    : VolumeContainerDisk(events, root)
{
    Core::TraceScope scope(kClassName, "ctor");
    setVolumesIds();
}

VolumeContainerBiosSuperdisk::~VolumeContainerBiosSuperdisk() = default;

std::uint32_t VolumeContainerBiosSuperdisk::getContainerPropertySetId() const
{
    return PID_BIOS_SUPERDISK_CONTAINER_PS;
}

VolumeList VolumeContainerBiosSuperdisk::getExtents() const
{
    Core::TraceScope scope(kClassName, "getExtents");
    return {getRoot()};
}

PropertySet VolumeContainerBiosSuperdisk::createVolumePropertySet(const PartitionNodePtr& volume)
{
    Core::TraceScope scope(kClassName, "createVolumePropertySet");
    PropertySet set;
    if (volume == nullptr) {
        return set;
    }
    const std::shared_ptr<BlockDevice> device = volume->getBlockDevice();
    const std::uint64_t bpb = device->getBytesPerBlock();
    const VolumeExtent extent{getVolumeContainerId(), bpb * (device->getAbsoluteLba(0) - getRootStart()),
                              bpb * device->getBlockCount()};
    VolumeProperties(*volume, {extent}, true, false).write(set);
    return set;
}

void VolumeContainerBiosSuperdisk::removeUnrequiredVolumeProperties(PropertySet&) {}

PartitionNodePtr VolumeContainerBiosSuperdisk::doFindVolume(const PropertySet& set)
{
    Core::TraceScope scope(kClassName, "doFindVolume");
    const VolumeList volumes = getVolumes(-1);
    if (volumes.empty()) {
        return nullptr;
    }
    const VolumeProperties real(createVolumePropertySet(volumes.front()));
    return VolumeProperties(set).matchRealVolume(real) ? volumes.front() : nullptr;
}

PartitionNodePtr VolumeContainerBiosSuperdisk::doCreateVolume(const PropertySet& set)
{
    Core::TraceScope scope(kClassName, "createVolume");
    VolumeProperties p(set);
    p.setFormatUnavailable();
    p.setHiddenUnavailable();
    p.setReadOnlyUnavailable();
    p.setActiveUnavailable();
    PropertySet copy = set;
    p.write(copy);
    PartitionNodePtr volume = doFindVolume(copy);
    if (volume == nullptr) {
        throwVolumeContainerError(TOVRA_HERE, INVALID_SUPERDISK_VOLUME);
    }
    return volume;
}

VolumeList VolumeContainerBiosSuperdisk::doCreateVolumes(const PropertySetList& sets)
{
    Core::TraceScope scope(kClassName, "doCreateVolumes");
    if (sets.size() != 1) {
        throwVolumeContainerError(TOVRA_HERE, FEATURE_NOT_IMPLEMENTED);
    }
    return {doCreateVolume(sets.front())};
}

void VolumeContainerBiosSuperdisk::doDeleteVolume(const PropertySet&)
{
    Core::TraceScope scope(kClassName, "deleteVolume");
    throwVolumeContainerError(TOVRA_HERE, FEATURE_NOT_IMPLEMENTED);
}

bool VolumeContainerBiosSuperdisk::findPartitionNode(const PropertySet&, std::unique_ptr<PartitionReference>*)
{
    throwVolumeContainerError(TOVRA_HERE, FEATURE_NOT_IMPLEMENTED);
}

} // namespace Tovra::Disk
