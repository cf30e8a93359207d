#include "tovra/src/core/DestinationLayout/PartitionLoader.h"

#include "tovra/src/core/ClonePoint/ClonePoint.h"
#include "tovra/src/core/CopyDriver/Neighbours/DriverRecognisers.h"
#include "tovra/src/core/DestinationLayout/Alignment.h"
#include "tovra/src/core/DestinationLayout/BootPartition.h"
#include "tovra/src/core/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/GError.h"
#include "tovra/src/core/PartitionTable/PartitionFlags.h"
#include "tovra/src/core/PartitionTable/PartitionTable.h"
#include "tovra/src/core/PartitionTypes/PartitionTypes.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/PartitionNode/LittleEndian.h"
#include "Disk/PartitionNode/Bios/BiosSystemId.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBiosPartition.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "Disk/PartitionNode/PartitionNodeRole.h"
#include "Disk/VolumeContainer/VolumeContainer.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "Disk/VolumeProperties/VolumeProperties.h"
#include "Disk/VolumeProperties/VolumePropertiesBios.h"
#include "Filesystem/Manager/FilesystemManager.h"

#include <algorithm>
#include <string>
#include <vector>

namespace Tovra {

namespace {

using Disk::PartitionNodeFormat;
using Disk::PartitionNodePtr;
using Disk::PartitionNodeRole;

constexpr std::uint8_t kNoBiosId = 0x70;

Filesystem::FilesystemManager* filesystemService()
{
    return dynamic_cast<Filesystem::FilesystemManager*>(
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName("FilesystemManager"));
}

// The node format of the filesystem recognised on the node.
PartitionNodeFormat nodeFormatFromFilesystem(const PartitionNodePtr& node)
{
    Filesystem::FilesystemManager* filesystems = filesystemService();
    if (filesystems == nullptr || !filesystems->getFilesystemInfo(node))
        return PartitionNodeFormat::Unknown;
    switch (filesystems->getFilesystemFormatType(node)) {
    case Filesystem::fsfFat:
        return PartitionNodeFormat::Fat;
    case Filesystem::fsfFat12:
        return PartitionNodeFormat::Fat12;
    case Filesystem::fsfFat16:
        return PartitionNodeFormat::Fat16;
    case Filesystem::fsfFat32:
        return PartitionNodeFormat::Fat32;
    case Filesystem::fsfNtfs:
    case Filesystem::fsfNtfsWindowsNt351:
    case Filesystem::fsfNtfsWindowsNt40:
    case Filesystem::fsfNtfsWindows2000:
    case Filesystem::fsfNtfsWindowsXP:
    case Filesystem::fsfNtfsWindowsVista:
        return PartitionNodeFormat::Ntfs;
    case Filesystem::fsfExt2:
    case Filesystem::fsfExt3:
        return PartitionNodeFormat::Ext2;
    case Filesystem::fsfXfs:
        return PartitionNodeFormat::Xfs;
    case Filesystem::fsfLinuxSwap:
        return PartitionNodeFormat::LinuxSwap;
    default:
        return PartitionNodeFormat::Unknown;
    }
}

std::uint8_t nodeSystemId(const PartitionNodePtr& node)
{
    if (!node)
        return kNoBiosId;
    if (const auto* bios = dynamic_cast<const Disk::PartitionNodeBiosPartition*>(node.get()))
        return bios->getSystemId();
    std::uint8_t id = 0;
    if (Disk::systemIdFromRoleAndFormat(node->getRole(), node->getFormat(), id))
        return id;
    const PartitionNodeFormat recognised = nodeFormatFromFilesystem(node);
    if (recognised != PartitionNodeFormat::Unknown && Disk::systemIdFromRoleAndFormat(node->getRole(), recognised, id))
        return id;
    return kNoBiosId;
}

bool hasRole(Disk::VolumeContainer& container, PartitionNodeRole role)
{
    for (const Utilities::PropertySet& set : container.createAllVolumePropertySets()) {
        const Disk::VolumeProperties volume(set);
        if (volume.isRoleAvailable() && volume.getRole() == static_cast<std::uint32_t>(role))
            return true;
    }
    return false;
}

// Start and size in the disk's sectors of a volume description.
void extentOf(const Disk::VolumeProperties& volume, std::int64_t bytesPerSector, std::int64_t& start,
              std::int64_t& count)
{
    start = volume.isStartAvailable() ? static_cast<std::int64_t>(volume.getStart()) / bytesPerSector : 0;
    const std::uint64_t size = volume.isMaximumSizeAvailable() ? volume.getMaximumSize() : volume.getMinimumSize();
    count = size == Disk::VolumeProperties::kUnavailable ? 0 : static_cast<std::int64_t>(size) / bytesPerSector;
}

// The disk block where the container's data area, from which its volume
// starts count, begins.
std::int64_t dataAreaStart(const Disk::VolumeContainer& container)
{
    const Disk::VolumeList extents = container.getExtents();
    if (!extents.empty() && extents.front())
        if (const auto device = extents.front()->getBlockDevice())
            return static_cast<std::int64_t>(device->getAbsoluteLba(0));
    return 0;
}

void loadEntry(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& record, int side, bool check,
               bool fullCheck, const PartitionNodePtr& node, const Disk::VolumeContainerPtr& container,
               const Utilities::PropertySet& set, std::uint32_t& counter, std::int64_t dataArea = 0)
{
    const Disk::VolumeProperties volume(set);
    std::int64_t start = 0;
    std::int64_t count = 0;
    extentOf(volume, bytesPerSectorOf(record), start, count);
    start += dataArea;
    if (node) {
        if (const auto device = node->getBlockDevice()) {
            const std::vector<Disk::DiskExtent> extents = device->getExtents();
            if (!extents.empty())
                start = static_cast<std::int64_t>(extents.front().start);
            count = static_cast<std::int64_t>(device->getBlockCount());
        }
    }
    bool logical = false;
    std::uint8_t id = 0;
    if (record.diskFormat == kFormatBiosDisk || record.diskFormat == kFormatBiosSuperdisk) {
        const Disk::VolumePropertiesBios bios(set);
        logical = bios.getVolumeType() == 2;
        if (bios.isSystemIdAvailable()) {
            id = bios.getSystemId();
            if (IsExtended(id)) {
                if (side == 1 && !logical)
                    destinationExtendedContainer() = {start, count};
                if (!source.getBool("Tovra::FlagForensic", false))
                    return;
            }
        } else {
            id = nodeSystemId(node);
        }
    } else {
        id = nodeSystemId(node);
    }
    if (id == kNoBiosId && !node && volume.isRoleAvailable() && volume.isFormatAvailable()) {
        std::uint8_t mapped = 0;
        if (Disk::systemIdFromRoleAndFormat(static_cast<PartitionNodeRole>(volume.getRole()),
                                            static_cast<PartitionNodeFormat>(volume.getFormat()), mapped))
            id = mapped;
    }
    if (id == 0)
        return;
    const bool bootable = node && node->isActive();
    const std::uint64_t slot = node && node->hasPrimarySlot() ? node->getSlotNumber() : 0;
    // Dynamic-disk and LVM volumes are numbered from the load's own counter.
    std::uint32_t order = 0;
    const std::uint32_t format = container ? static_cast<std::uint32_t>(container->getPartitionNodeFormat())
                                 : node     ? static_cast<std::uint32_t>(node->getFormat())
                                            : 0;
    if (format == kFormatDynamicDiskData || format == kFormatLvmVolumeGroup)
        order = counter++;
    else
        order = nodeOrderNumber(node);
    AddAPartition(source, destination, record, side, slot, logical, order, start, count, id, bootable, false,
                  fullCheck);
    ImagePartitionRecord& entry = record.partitions.back();
    entry.extraProperties = set;
    entry.partitionLink = node;
    if (node)
        if (auto* filesystems = filesystemService())
            if (const Filesystem::FilesystemInfoRef info = filesystems->getFilesystemInfo(node))
                info->saveToPropertySet(entry.extraProperties);
    if (format == kFormatLvmVolumeGroup)
        entry.flags |= PF_LVM;
    if (check)
        CheckPartition(source, destination, record, side, entry, fullCheck);
}

} // namespace

std::uint32_t nodeOrderNumber(const std::shared_ptr<Disk::PartitionNode>& node)
{
    if (!node)
        return 0;
    const std::u16string text = node->getVolumeId(Disk::VolumeIdKind::PartitionOrderId);
    std::uint32_t value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9')
            break;
        value = value * 10 + static_cast<std::uint32_t>(c - u'0');
    }
    return value & 0xFF;
}

int NormalCheckPartitionInfo(ClonePoint& source, ClonePoint& destination, bool useDestination, int disk)
{
    Core::TraceScope scope("NormalCheckPartitionInfo");
    (void)source;
    (void)destination;
    (void)useDestination;
    const Disk::DiskDriveRef drive = getTovraDisk(disk, false);
    std::vector<std::uint8_t> sector(drive ? std::max<std::uint64_t>(drive->getBytesPerBlock(), 512) : 512);
    bool read = false;
    try {
        read = drive && drive->read(0, 1, sector.data());
    } catch (...) {
        read = false;
    }
    if (!read)
        raiseInternalError(40001, "Cannot read MBR");
    if (sector[510] != 0x55 || sector[511] != 0xAA)
        return 0;
    scratchMbrSlot() = mbrSlotFrom(sector.data() + 494);
    int used = 0;
    for (int i = 0; i < 4; ++i)
        if (Disk::LittleEndian::readU32(sector.data() + 446 + 16 * i + 8) != 0)
            ++used;
    return used;
}

Disk::VolumeContainerManager* volumeContainerService()
{
    return dynamic_cast<Disk::VolumeContainerManager*>(
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName("VolumeContainerManager"));
}

void GetAllPartInfo(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& record, int side, bool check,
                    bool fullCheck)
{
    Core::TraceScope scope("GetAllPartInfo");
    if (Disk::VolumeContainerManager* containers = volumeContainerService()) {
        GetAllPartInfo(*containers, source, destination, record, side, check, fullCheck);
        return;
    }
    record.partitions.clear();
    record.sectorsUsed = 0;
    record.estimatedUsed = 0;
}

void GetAllPartInfo(Disk::VolumeContainerManager& containers, ClonePoint& source, ClonePoint& destination,
                    ImageDriveRecord& record, int side, bool check, bool fullCheck)
{
    Core::TraceScope scope("GetAllPartInfo");
    record.sectorsUsed = 0;
    record.estimatedUsed = 0;
    record.partitions.clear();
    if (side == 1)
        destinationExtendedContainer() = {};

    if (source.getBool("Tovra::FlagImageRaw", false)) {
        ImagePartitionRecord whole;
        whole.sectorCount = record.totalSectors;
        whole.sectorsUsed = record.totalSectors;
        whole.gflags = CF_SECTOR_COPY;
        record.partitions.push_back(whole);
        return;
    }
    const std::int32_t disk = record.drive;
    const Disk::VolumeContainerList found = containers.findContainers(disk);
    const Disk::VolumeContainerPtr primary = containers.findPrimaryContainer(disk);
    if (found.empty() || !primary)
        return;
    record.diskFormat = static_cast<std::uint32_t>(primary->getPartitionNodeFormat());
    record.flags |= DF_HAS_CONTAINER;
    record.extraProperties = primary->createContainerPropertySet();
    for (const Disk::VolumeContainerPtr& container : found) {
        const std::uint32_t id = container->getContainerPropertySetId();
        if (!record.extraProperties.contains(id))
            record.extraProperties.insert(Utilities::Property(id, container->createContainerPropertySet()));
    }
    if (record.diskFormat == kFormatGptDisk) {
        if (hasRole(*primary, PartitionNodeRole::MicrosoftReserved))
            record.flags |= DF_GPT_MSR;
        if (hasRole(*primary, PartitionNodeRole::EfiSystem))
            record.flags |= DF_GPT_EFI;
    }
    std::uint32_t counter = 0;
    for (const Disk::VolumeContainerPtr& container : found) {
        for (const PartitionNodePtr& node : container->getVolumes(disk)) {
            if (!node || !Disk::isVolumeRole(node->getRole()))
                continue;
            loadEntry(source, destination, record, side, check, fullCheck, node, container,
                      container->createVolumePropertySet(node), counter);
        }
    }
    for (const Utilities::PropertySet& set : primary->createAllVolumePropertySets()) {
        const Disk::VolumeProperties volume(set);
        if (volume.isRoleAvailable() && Disk::isVolumeRole(static_cast<PartitionNodeRole>(volume.getRole())))
            continue;
        loadEntry(source, destination, record, side, check, fullCheck, nullptr, nullptr, set, counter,
                  dataAreaStart(*primary));
    }
    for (const ImagePartitionRecord& entry : record.partitions)
        if (entry.firstSector + entry.sectorCount > record.totalSectors)
            setPartitionsExceedDisk(record.drive, true);
}

void AddAPartition(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& record, int side,
                   std::uint64_t slot, bool logical, std::uint32_t order, std::int64_t firstSect,
                   std::int64_t numSects, std::uint8_t systemId, bool bootable, bool check, bool fullCheck)
{
    Core::TraceScope scope("AddAPartition");
    ImagePartitionRecord entry;
    entry.order = order;
    entry.bootable = bootable;
    entry.systemId = systemId;
    entry.extended = logical;
    entry.firstSector = firstSect;
    entry.sectorCount = numSects;
    entry.slot = static_cast<std::int64_t>(slot);
    if (IsExtended(systemId)) {
        const std::int64_t a = calculatePartitionAlignment(source, destination, entry, true);
        record.sectorsUsed += roundPartitionSize(source, destination, side, 0, false, a);
    } else {
        record.sectorsUsed += numSects;
    }
    record.partitions.push_back(entry);
    if (check)
        CheckPartition(source, destination, record, side, record.partitions.back(), fullCheck);
}

void CheckPartition(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& record, int side,
                    ImagePartitionRecord& entry, bool fullCheck)
{
    Core::TraceScope scope("CheckPartition");
    (void)fullCheck;
    for (CopyDriverKind kind : {CopyDriverKind::Fat, CopyDriverKind::Ntfs, CopyDriverKind::Ext, CopyDriverKind::Xfs})
        if (driverChecks(kind, source, destination, record, entry, side))
            return;
    // The BitLocker test reads the volume's first sector.
    if (!imageAllPartitions() && entry.partitionLink) {
        if (const auto device = entry.partitionLink->getBlockDevice()) {
            std::vector<std::uint8_t> sector(device->getBytesPerBlock());
            if (sector.size() >= 11 && device->read(0, 1, sector.data()) &&
                std::string(reinterpret_cast<const char*>(sector.data()) + 3, 8) == "-FVE-FS-") {
                entry.flags |= PF_BITLOCKER;
                entry.gflags |= CF_SECTOR_COPY;
                entry.sectorsUsed = entry.sectorCount;
                entry.systemId = 0x07;
                return;
            }
        }
    }
    entry.gflags |= CF_SECTOR_COPY;
    if (IsExtended(entry.systemId)) {
        const std::int64_t a = calculatePartitionAlignment(source, destination, entry, true);
        entry.sectorsUsed = roundPartitionSize(source, destination, 0, 0, false, a);
    } else {
        entry.sectorsUsed = entry.sectorCount;
    }
    record.estimatedUsed += static_cast<std::uint64_t>(entry.sectorsUsed);
}

} // namespace Tovra
