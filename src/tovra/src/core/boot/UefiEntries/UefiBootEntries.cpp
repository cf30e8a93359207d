#include "tovra/src/core/boot/UefiEntries/UefiBootEntries.h"

#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/VolumeContainer/VolumeContainer.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "Disk/VolumeProperties/VolumeProperties.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/destination/DestinationLayout/DiskIdentity.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"

#include <utility>
#include <vector>

namespace Tovra {

namespace {

constexpr std::uint32_t kLargeSectors = 4096;

// A volume of the destination as a hard-drive node would name it.
struct Candidate {
    Utilities::PropertySet volume;
    std::uint64_t start = 0;
};

// The destination's volumes (all, or the one at the partition's start) with
// their disk's description; empty when the disk has no primary container.
Efi::Uefi::EntryTest destinationTest(const ImageDriveRecord& record, int partition)
{
    Disk::VolumeContainerManager* containers = volumeContainerService();
    const Disk::VolumeContainerPtr primary = containers ? containers->findPrimaryContainer(record.drive) : nullptr;
    if (!primary)
        return [](const Efi::EfiLoadOption&) { return false; };
    Utilities::PropertySet disk = primary->createContainerPropertySet();
    std::uint64_t containerStart = 0;
    const Disk::VolumeList extents = primary->getExtents();
    if (!extents.empty() && extents.front())
        if (const auto device = extents.front()->getBlockDevice())
            containerStart = device->getAbsoluteLba(0);
    Disk::VolumeList volumes;
    if (partition < 0) {
        volumes = primary->getVolumes(-1);
    } else if (static_cast<std::size_t>(partition) < record.partitions.size()) {
        const auto first =
            static_cast<std::uint64_t>(record.partitions[static_cast<std::size_t>(partition)].firstSector);
        if (Disk::PartitionNodePtr found = primary->findVolumeOnDisk(record.drive, first))
            volumes.push_back(std::move(found));
    }
    std::vector<Candidate> candidates;
    for (const Disk::PartitionNodePtr& volume : volumes) {
        Candidate candidate{primary->createVolumePropertySet(volume), 0};
        if (UefiBootEntries::volumeStartBlock(candidate.volume, containerStart, candidate.start))
            candidates.push_back(std::move(candidate));
    }
    return [disk = std::move(disk), candidates = std::move(candidates)](const Efi::EfiLoadOption& option) {
        for (const Candidate& candidate : candidates)
            if (option.devicePath()->containsNode(disk, candidate.volume, candidate.start))
                return true;
        return false;
    };
}

} // namespace

bool UefiBootEntries::volumeStartBlock(const Utilities::PropertySet& set, std::uint64_t containerStart,
                                       std::uint64_t& block)
{
    const Disk::VolumeProperties volume(set);
    if (volume.numberOfExtents() != 1 || !volume.isExtentStartAvailable(0) || volume.getBytesPerBlock() == 0)
        return false;
    block = volume.getExtentStart(0) / volume.getBytesPerBlock() + containerStart;
    return true;
}

UefiBootEntries::UefiBootEntries(ClonePoint& point) : variables_(&point), uefi_(variables_) {}

UefiBootEntries::UefiBootEntries(ClonePoint& point, int partition)
    : variables_(&point),
      uefi_(variables_, point.getDriveRecord().bytesPerSector == kLargeSectors || !variables_.isUefiFirmware()
                            ? Efi::Uefi::EntryTest([](const Efi::EfiLoadOption&) { return false; })
                            : destinationTest(point.getDriveRecord(), partition))
{
}

bool UefiBootEntries::captureVars(ImageDriveRecord& record)
{
    return uefi_.captureVars(record.extraProperties);
}

void UefiBootEntries::restoreVars(const ImageDriveRecord& source, const ImageDriveRecord& destination,
                                  int sourcePartition, int destinationPartition)
{
    Core::TraceScope scope("UefiBootEntries", "restoreVars");
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    if (sourcePartition < 0 || destinationPartition < 0) {
        for (std::size_t i = 0; i < source.partitions.size() && i < destination.partitions.size(); ++i)
            pairs.emplace_back(i, i);
    } else if (static_cast<std::size_t>(sourcePartition) < source.partitions.size() &&
               static_cast<std::size_t>(destinationPartition) < destination.partitions.size()) {
        pairs.emplace_back(static_cast<std::size_t>(sourcePartition), static_cast<std::size_t>(destinationPartition));
    }
    const Utilities::PropertySet disk = diskPropertiesWithNtId(source);
    const bool strip = Efi::Uefi::pathRetargetSetting();
    uefi_.restoreVars(source.extraProperties, [&](Efi::EfiLoadOption& option) {
        for (const auto& [from, to] : pairs) {
            // The source partition's first sector is its first block on its disk.
            const ImagePartitionRecord& entry = source.partitions[from];
            const Disk::PartitionNodePtr& target = destination.partitions[to].partitionLink;
            if (target && entry.firstSector >= 0 &&
                option.retarget(disk, entry.extraProperties, static_cast<std::uint64_t>(entry.firstSector), target,
                                strip))
                return true;
        }
        return false;
    });
}

} // namespace Tovra
