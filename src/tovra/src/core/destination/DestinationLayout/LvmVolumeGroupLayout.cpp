#include "tovra/src/core/destination/DestinationLayout/LvmVolumeGroupLayout.h"

#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/LayoutMessageIds.h"
#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/destination/DestinationLayout/Alignment.h"
#include "tovra/src/core/destination/DestinationLayout/LayoutWriter.h"
#include "tovra/src/core/layout/Lvm/LvmDestination.h"
#include "tovra/src/core/layout/PartitionTable/PartitionTable.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/ClonePoint/DestinationPlan.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"

#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/Lvm/LvmPropertyIds.h"
#include "Disk/PartitionNode/DiskFormatProperties.h"
#include "Disk/PartitionNode/PartitionNodeRole.h"
#include "Disk/VolumeContainer/VolumeContainerLvm.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "Disk/VolumeContainer/VolumePropertiesLvm.h"
#include "Disk/VolumeProperties/VolumeProperties.h"
#include "Disk/VolumeProperties/VolumePropertiesBios.h"
#include "Disk/VolumeProperties/VolumePropertiesGpt.h"
#include "Utilities/Settings/SettingKeys.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace Tovra {

namespace {

const std::uint32_t PID_PV_START_SECTOR = Disk::PID_PV_START_SECTOR;

// The GPT entry of the source group's physical volume number k (in disk
// order), for the one made again in its place: its name and attributes, and
// its id with -FDSP, as every other entry keeps them; the type stays LVM's.
void keepSourceGptEntry(ClonePoint& source, ClonePoint& destination, const std::string& name, std::size_t k,
                        Utilities::PropertySet& pv)
{
    const ImageDriveRecord& from = source.getDriveRecord();
    if (from.diskFormat != kFormatGptDisk || destination.getDriveRecord().diskFormat != kFormatGptDisk ||
        !from.extraProperties.contains(Disk::PID_LVM_CONTAINER_PS))
        return;
    const Utilities::Property& groups = from.extraProperties[Disk::PID_LVM_CONTAINER_PS];
    for (std::size_t i = 0; i < groups.getCount(); ++i) {
        const Utilities::PropertySet group = groups.getPropertySet(i);
        if (!group.contains(Disk::PID_VG_NAME) || group[Disk::PID_VG_NAME].getString() != name ||
            !group.contains(Disk::PID_PV_PS))
            continue;
        const Utilities::Property& volumes = group[Disk::PID_PV_PS];
        std::vector<std::pair<std::uint64_t, Disk::VolumePropertiesGpt>> entries;
        for (std::size_t j = 0; j < volumes.getCount(); ++j) {
            const Utilities::PropertySet set = volumes.getPropertySet(j);
            const Disk::VolumeProperties volume(set);
            const Disk::VolumePropertiesGpt gpt(set);
            if (volume.isStartAvailable() && (gpt.isNameAvailable() || gpt.isAttributesAvailable()))
                entries.emplace_back(volume.getStart(), gpt);
        }
        std::stable_sort(entries.begin(), entries.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        if (k >= entries.size())
            return;
        const Disk::VolumePropertiesGpt& entry = entries[k].second;
        Disk::VolumePropertiesGpt kept;
        if (entry.isNameAvailable())
            kept.setName(entry.getName());
        if (entry.isAttributesAvailable())
            kept.setAttributes(entry.getAttributes());
        if (destination.get(Utilities::Keys::kForceDiskSignaturePreserve) && entry.isIdAvailable())
            kept.setId(entry.getId());
        kept.write(pv);
        return;
    }
}

} // namespace

std::optional<std::int64_t> physicalVolumeStart(const ImagePartitionRecord& entry)
{
    if (!isLvmPartitionHandled(entry) || !entry.extraProperties.contains(PID_PV_START_SECTOR))
        return std::nullopt;
    return static_cast<std::int64_t>(entry.extraProperties[PID_PV_START_SECTOR].getUInt64());
}

std::map<std::int64_t, std::int64_t> plannedPhysicalVolumes(ClonePoint& source, ClonePoint& destination)
{
    Core::TraceScope scope("plannedPhysicalVolumes");
    const ImageDriveRecord& to = destination.getDriveRecord();
    const bool toMax = destination.get(Utilities::Keys::kForcePvSizeToMax);
    std::map<std::int64_t, std::int64_t> ends;
    for (std::size_t i = 0; i < to.partitions.size(); ++i) {
        const ImagePartitionRecord& entry = to.partitions[i];
        const std::optional<std::int64_t> start = physicalVolumeStart(entry);
        if (!start)
            continue;
        const std::int64_t align = calculateExtentAlignment(source, destination, *start, -1, false);
        const std::int64_t held = entry.firstSector + entry.sectorCount;
        std::int64_t end = toMax && i + 1 == to.partitions.size()
                               ? roundPartitionEnd(source, destination, 1,
                                                   get_safe_total_dst_sectors(source, destination) - 1, align, -1)
                               : roundPartitionEnd(source, destination, 1, held, align, -1);
        end = std::max(end, held);
        std::int64_t& planned = ends[*start];
        planned = std::max(planned, end);
    }
    return ends;
}

Utilities::PropertySet LvmPvPs(bool logical, std::uint64_t start, std::uint64_t size)
{
    Core::TraceScope scope("LvmPvPs");
    Disk::VolumeProperties volume;
    volume.setStart(start);
    volume.setMinimumSize(size);
    volume.setMaximumSize(size);
    volume.setRole(static_cast<std::uint32_t>(Disk::PartitionNodeRole::Volume));
    volume.setFormat(static_cast<std::uint32_t>(Disk::PartitionNodeFormat::LvmPhysicalVolume));
    volume.setAlignment(0);
    volume.setNotifyOs(false);
    Utilities::PropertySet set;
    volume.write(set);
    Disk::VolumePropertiesBios bios;
    bios.setVolumeType(logical ? 2 : 1);
    bios.write(set);
    return set;
}

std::shared_ptr<Disk::VolumeContainerLvm> createVolumeGroup(ClonePoint& source, ClonePoint& destination,
                                                            const std::string& name, bool logical, std::uint64_t start,
                                                            std::uint64_t size)
{
    Core::TraceScope scope("createVolumeGroup");
    Disk::VolumeContainerManager* containers = volumeContainerService();
    const auto root = getDiskRootNode(destination.getDriveRecord().drive);
    if (containers == nullptr || !root)
        return nullptr;
    Utilities::PropertySet description;
    Disk::DiskFormatProperties format;
    format.setPartitionNodeFormat(static_cast<std::int32_t>(Disk::PartitionNodeFormat::LvmVolumeGroup));
    format.setNotifyOs(false);
    format.write(description);
    description.set(Utilities::Property(Disk::PID_VG_NAME, name));
    Utilities::PropertySet pv = LvmPvPs(logical, start, size);
    keepSourceGptEntry(source, destination, name, 0, pv);
    Utilities::Property pvs(Disk::PID_PV_PS, Utilities::PropertyCount<Utilities::PropertySet>{1});
    pvs.setPropertySet(pv, 0);
    description.set(pvs);
    const Disk::LvmVolumeGroupProperties described = describedLvmGroup(source.getDriveRecord(), name);
    if (described.mFound && described.getExtentSize() > 0)
        description.set(Utilities::Property(Disk::PID_VG_EXTENT_SIZE, described.getExtentSize()));
    description.set(Utilities::Property(Disk::PID_VG_ID, described.mFound && described.hasId()
                                                             ? Disk::formatLvmUuid(described.getId())
                                                             : Disk::formatLvmUuid(Disk::generateLvmUuid())));
    return std::dynamic_pointer_cast<Disk::VolumeContainerLvm>(containers->create(root, description));
}

void extendVolumeGroup(ClonePoint& source, ClonePoint& destination, Disk::VolumeContainerLvm& group, bool logical,
                       std::uint64_t start, std::uint64_t size)
{
    Core::TraceScope scope("extendVolumeGroup");
    const auto root = getDiskRootNode(destination.getDriveRecord().drive);
    if (!root)
        raiseSystemError(static_cast<int>(ERROR_DEST_DRIVE_TOO_SMALL));
    Utilities::PropertySet pv = LvmPvPs(logical, start, size);
    keepSourceGptEntry(source, destination, group.getVolumeGroupName(), group.getPhysicalVolumes().size(), pv);
    group.createPv(root, pv);
}

std::shared_ptr<Disk::VolumeContainer> getContainerForVolume(ClonePoint& source, ClonePoint& destination,
                                                             std::size_t index)
{
    Core::TraceScope scope("getContainerForVolume");
    ImageDriveRecord& to = destination.getDriveRecord();
    Disk::VolumeContainerManager* containers = volumeContainerService();
    const Disk::VolumeContainerPtr primary =
        containers != nullptr ? containers->findPrimaryContainer(to.drive) : nullptr;
    if (index >= to.partitions.size() || !isLvmPartitionHandled(to.partitions[index]))
        return primary;
    const ImagePartitionRecord& e = to.partitions[index];
    const std::string name = LvmVgName(e);
    const std::shared_ptr<Disk::VolumeContainerLvm> group = findLvmVolumeGroup(name, to.drive);
    if (group && group->containsDisk(to.drive) &&
        group->largestFreeSegmentSpace() >= (e.sectorCount + 384) * bytesPerSectorOf(to))
        return group;
    if (!e.extraProperties.contains(PID_PV_START_SECTOR))
        raiseSystemError(static_cast<int>(ERROR_DEST_DRIVE_TOO_SMALL));
    const auto pvStart = static_cast<std::int64_t>(e.extraProperties[PID_PV_START_SECTOR].getUInt64());
    // The physical volume holds every entry the layout placed behind its
    // start: as planned once the gate passed.
    const DestinationPlan* plan = destinationPlanOf(destination);
    std::int64_t end = 0;
    if (plan != nullptr && plan->layoutPlanned) {
        const auto planned = plan->physicalVolumes.find(pvStart);
        if (planned == plan->physicalVolumes.end())
            raiseInternalError(40018, "The physical volume at sector %lld was not planned",
                               static_cast<long long>(pvStart));
        end = planned->second;
    } else {
        end = plannedPhysicalVolumes(source, destination)[pvStart];
    }
    if (e.sectorCount < e.sectorsUsed || to.totalSectors < end)
        raiseUsageError(static_cast<int>(ERROR_DEST_DRIVE_TOO_SMALL));
    std::int64_t unit = 512;
    std::int64_t base = 0;
    if (primary)
        diskBase(*primary, unit, base);
    const auto size = static_cast<std::uint64_t>((end - pvStart) * unit);
    const auto start = static_cast<std::uint64_t>((pvStart - base) * unit);
    if (group) {
        extendVolumeGroup(source, destination, *group, e.extended, start, size);
        return group;
    }
    return createVolumeGroup(source, destination, name, e.extended, start, size);
}

void refuseLogicalVolumeIntoPartition(ClonePoint& source, ClonePoint& destination, std::size_t from, std::size_t to,
                                      bool added)
{
    Core::TraceScope scope("refuseLogicalVolumeIntoPartition");
    const std::vector<ImagePartitionRecord>& sources = source.getDriveRecord().partitions;
    const std::vector<ImagePartitionRecord>& targets = destination.getDriveRecord().partitions;
    if (added || from >= sources.size() || to >= targets.size() || !isLvmPartitionHandled(sources[from]) ||
        isLvmPartitionHandled(targets[to]))
        return;
    raiseUsageError(static_cast<int>(ERROR_LVM_VOLUME_INTO_PARTITION), static_cast<int>(from) + 1,
                    LvmVgName(sources[from]));
}

} // namespace Tovra
