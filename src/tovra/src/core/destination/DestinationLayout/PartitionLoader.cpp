#include "tovra/src/core/destination/DestinationLayout/PartitionLoader.h"

#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/destination/DestinationLayout/Alignment.h"
#include "tovra/src/core/destination/DestinationLayout/BootPartition.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/drivers/DriverTable/DriverRecognisers.h"
#include "tovra/src/core/drivers/Fat/FatGeometry.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/layout/Lvm/LvmDestination.h"
#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/layout/PartitionTable/PartitionTable.h"
#include "tovra/src/core/layout/PartitionTypes/PartitionTypes.h"
#include "tovra/src/core/layout/VolumeSettings/VolumeSettings.h"
#include "Utilities/Settings/SettingKeys.h"

#include "Core/ByteOrder.h"
#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Disk/PartitionNode/DiskFormatProperties.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/BlockDevice/BlockDeviceSingleExtent.h"
#include "Disk/OsVolumesDisk/DiskDriveOsVolumes.h"
#include "Disk/PartitionNode/Bios/BiosSystemId.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBiosPartition.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "Disk/PartitionNode/PartitionNodeGeneric.h"
#include "Disk/PartitionNode/PartitionNodeRole.h"
#include "Disk/Lvm/LvmPhysicalVolume.h"
#include "Disk/Lvm/LvmPropertyIds.h"
#include "Disk/VolumeContainer/LvmLogicalVolume.h"
#include "Disk/VolumeContainer/VolumeContainer.h"
#include "Disk/VolumeContainer/VolumeContainerLvm.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "Disk/VolumeProperties/VolumeProperties.h"
#include "Disk/VolumeProperties/VolumePropertiesBios.h"
#include "Disk/VolumeProperties/VolumePropertyIds.h"
#include "Filesystem/Format/FilesystemFormatType.h"
#include "Filesystem/Manager/FilesystemManager.h"

#include <algorithm>
#include <optional>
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
    return Filesystem::partitionNodeFormatOf(filesystems->getFilesystemFormatType(node));
}

// The FAT type that the copy drivers' boot-sector check reads on a volume
// that no FAT type recognises (a FAT32 of few clusters among them): its
// partition is still FAT, and an image of it is judged as its disk is.
PartitionNodeFormat legacyFatFormat(const PartitionNodePtr& node)
{
    try {
        const std::shared_ptr<Disk::BlockDevice> device = node->getBlockDevice();
        if (!device || device->getBytesPerBlock() < 512 || device->getBytesPerBlock() > 4096)
            return PartitionNodeFormat::Unknown;
        std::vector<std::uint8_t> block(device->getBytesPerBlock(), 0);
        if (!device->read(0, 1, block.data()))
            return PartitionNodeFormat::Unknown;
        FatPartInfo info;
        std::uint64_t gflags = CF_SECTOR_COPY;
        std::uint8_t systemId = 0;
        const FatSourceCheck check =
            ReadBiosParameterBlock(info, block.data(), 0, device->getBlockCount() * (device->getBytesPerBlock() / 512),
                                   gflags, systemId, Fat12Overflow::ReadAsFat16);
        if (check.ntfs || check.result != 0)
            return PartitionNodeFormat::Unknown;
        return info.FatType == 32   ? PartitionNodeFormat::Fat32
               : info.FatType == 16 ? PartitionNodeFormat::Fat16
               : info.FatType == 12 ? PartitionNodeFormat::Fat12
                                    : PartitionNodeFormat::Unknown;
    } catch (const Core::GeneralException&) {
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
    PartitionNodeFormat recognised = nodeFormatFromFilesystem(node);
    if (recognised == PartitionNodeFormat::Unknown)
        recognised = legacyFatFormat(node);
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

// Where volume descriptions of the container count from.
struct DescriptionBase {
    std::int64_t unit = 512;
    std::int64_t first = 0;
};

DescriptionBase descriptionBase(Disk::VolumeContainer& container)
{
    DescriptionBase base;
    const Disk::VolumeList extents = container.getExtents();
    if (!extents.empty() && extents.front())
        if (const auto device = extents.front()->getBlockDevice()) {
            base.unit = std::max<std::int64_t>(static_cast<std::int64_t>(device->getBytesPerBlock()), 1);
            base.first = static_cast<std::int64_t>(device->getAbsoluteLba(0));
        }
    return base;
}

// Start and size in the disk's sectors of a volume description.
void extentOf(const Disk::VolumeProperties& volume, const DescriptionBase& base, std::int64_t& start,
              std::int64_t& count)
{
    start = volume.isStartAvailable() ? static_cast<std::int64_t>(volume.getStart()) / base.unit + base.first : 0;
    const std::uint64_t size = volume.isMaximumSizeAvailable() ? volume.getMaximumSize() : volume.getMinimumSize();
    count = size == Disk::VolumeProperties::kUnavailable ? 0 : static_cast<std::int64_t>(size) / base.unit;
}

// The volume node of the disk over exactly these sectors, else a plain
// window of the disk; null without either or past the disk's end.
PartitionNodePtr attachPartitionVolume(Disk::VolumeContainerManager* containers, const ImageDriveRecord& record,
                                       std::int64_t firstSect, std::int64_t numSects)
{
    if (containers != nullptr)
        for (const auto& [container, node] : volumesOnDisk(*containers, record.drive)) {
            const auto device = node->getBlockDevice();
            if (device && device->getBlockCount() == static_cast<std::uint64_t>(numSects))
                for (const Disk::DiskExtent& extent : device->getExtents())
                    if (extent.start == static_cast<std::uint64_t>(firstSect))
                        return node;
        }
    // The disk's device as its root node reads it, so that the window
    // shares the disk's cache.
    const auto root = isDiskTableSized() ? getDiskRootNode(record.drive) : nullptr;
    const Disk::BlockDeviceRef disk = root ? root->getBlockDevice() : nullptr;
    if (!disk || firstSect < 0 || numSects <= 0 ||
        static_cast<std::uint64_t>(firstSect + numSects) > disk->getBlockCount())
        return nullptr;
    const auto window = std::make_shared<Disk::BlockDeviceSingleExtent>(
        Corvane::CorvaneMgr::getStaticHandle(), disk, static_cast<std::uint64_t>(firstSect),
        static_cast<std::uint64_t>(numSects));
    return std::make_shared<Disk::PartitionNodeGeneric>(window, PartitionNodeRole::Volume, PartitionNodeFormat::Unknown,
                                                        false, false, false, std::string());
}

std::int64_t nodeStartSector(const PartitionNodePtr& node)
{
    if (node)
        if (const auto device = node->getBlockDevice()) {
            const std::vector<Disk::DiskExtent> extents = device->getExtents();
            if (!extents.empty())
                return static_cast<std::int64_t>(extents.front().start);
        }
    return -1;
}

// A physical volume makes no entry only where its logical volumes come in
// through their volume group; one of a group that is not rebuilt (damaged,
// or holding what is not read) is copied as it is.
bool lvmHandled(bool osVolumesDisk)
{
    return (!settingsFlag(Utilities::Keys::kIgnoreLvm) || osVolumesDisk) && lvmSupportPresent();
}

// Known by its contents, not its type: a partition typed Linux (83) that
// holds a physical volume of a rebuilt group is laid out through that group.
bool skippedPhysicalVolume(const PartitionNodePtr& node, bool osVolumesDisk)
{
    return lvmHandled(osVolumesDisk) && node && isRebuiltPhysicalVolume(node);
}

// The order of a logical volume: that of the first physical volume on the
// disk that holds one of its segments; 0 when none is on the disk.
std::uint32_t lvmVolumeOrder(int disk, const PartitionNodePtr& node, Disk::VolumeContainer* container,
                             const Utilities::PropertySet& set)
{
    if (node && node->getRole() == PartitionNodeRole::LvmPhysicalVolume)
        return nodeOrderNumber(node);
    auto* group = dynamic_cast<Disk::VolumeContainerLvm*>(container);
    if (group == nullptr)
        return 0;
    const std::string name = set.contains(Disk::PID_LV_NAME) ? set[Disk::PID_LV_NAME].getString() : std::string();
    for (const Disk::LvmLogicalVolume& volume : group->getLogicalVolumes()) {
        if (volume.getName() != name)
            continue;
        for (const std::string& id : volume.getPvIds()) {
            const Disk::LvmPhysicalVolume* pv = group->findPv(id);
            const auto device = pv != nullptr && pv->mNode ? pv->mNode->getBlockDevice() : nullptr;
            if (!device)
                continue;
            for (const Disk::DiskExtent& extent : device->getExtents())
                if (extent.drive != nullptr && extent.drive->getUserInterfaceId() == disk)
                    return nodeOrderNumber(pv->mNode);
        }
        return 0;
    }
    return 0;
}

void loadEntry(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& record, int side, bool check,
               bool fullCheck, const PartitionNodePtr& node, const Disk::VolumeContainerPtr& container,
               const Utilities::PropertySet& set, const DescriptionBase& base, std::uint32_t& counter,
               const Disk::DiskDriveOsVolumes* osVolumes)
{
    if (skippedPhysicalVolume(node, osVolumes != nullptr))
        return;
    const Disk::VolumeProperties volume(set);
    std::int64_t start = 0;
    std::int64_t count = 0;
    extentOf(volume, base, start, count);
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
                if (!source.get(Utilities::Keys::kFlagForensic))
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
    bool bootable = node && node->isActive();
    // The running system's volumes carry their own active flags.
    if (osVolumes != nullptr && start >= 0)
        if (const auto found = osVolumes->findVolume(static_cast<std::uint64_t>(start)); found && found->first)
            bootable = found->first->isActive();
    // A GPT entry without a volume role has no node here: its set names the slot.
    const bool gptSlot = !node && record.diskFormat == kFormatGptDisk && volume.isSlotNumberAvailable();
    const std::uint64_t slot = node && node->hasPrimarySlot() ? node->getSlotNumber()
                               : gptSlot                      ? volume.getSlotNumber()
                                                              : 0;
    // Dynamic-disk and LVM volumes are numbered from the load's own counter.
    std::uint32_t order = 0;
    const std::uint32_t format = container ? static_cast<std::uint32_t>(container->getPartitionNodeFormat())
                                 : node     ? static_cast<std::uint32_t>(node->getFormat())
                                            : 0;
    // The logical volumes of a group that is not rebuilt make no entries:
    // its physical volumes are copied as they stand.
    if (format == kFormatLvmVolumeGroup &&
        (!lvmHandled(osVolumes != nullptr) || !isRebuiltVolumeGroup(container.get())))
        return;
    if (format == kFormatLvmVolumeGroup && container)
        order = lvmVolumeOrder(record.drive, node, container.get(), set);
    if (format == kFormatDynamicDiskData || (format == kFormatLvmVolumeGroup && order == 0))
        order = counter++;
    else if (format != kFormatLvmVolumeGroup)
        order = nodeOrderNumber(node);
    AddAPartition(source, destination, record, side, slot, logical, order, start, count, id, bootable, false,
                  fullCheck);
    ImagePartitionRecord& entry = record.partitions.back();
    entry.extraProperties = set;
    if (node)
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

std::uint32_t orderIdOf(const Disk::PartitionNode& node)
{
    const std::u16string text = node.getVolumeId(Disk::VolumeIdKind::PartitionOrderId);
    std::uint32_t value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9')
            break;
        value = value * 10 + static_cast<std::uint32_t>(c - u'0');
    }
    return value;
}

// A volume made again from its description goes where its container puts a
// new one: no alignment, no OS notice, no parent boot record and, for a
// logical volume, no slot.
Utilities::PropertySet remadeVolumeSet(Utilities::PropertySet set)
{
    set.erase(Disk::PID_VOLUME_ALIGNMENT);
    Disk::VolumeProperties volume(set);
    volume.setNotifyOs(false);
    volume.write(set);
    Disk::VolumePropertiesBios bios(set);
    bios.setParentBootRecordSectorUnavailable();
    if (bios.getVolumeType() == Disk::VolumePropertiesBios::kExtendedBootRecord)
        bios.setSlotNumberUnavailable();
    bios.write(set);
    return set;
}

bool isLogicalVolume(Disk::VolumeContainer& container, const PartitionNodePtr& node)
{
    return Disk::VolumePropertiesBios(container.createVolumePropertySet(node)).getVolumeType() ==
           Disk::VolumePropertiesBios::kExtendedBootRecord;
}

std::pair<Disk::VolumeContainerPtr, PartitionNodePtr> volumeAt(Disk::VolumeContainerManager& containers, int disk,
                                                                 std::int64_t start)
{
    for (const auto& [owner, volume] : volumesOnDisk(containers, disk))
        if (nodeStartSector(volume) == start)
            return {owner, volume};
    return {};
}

ImagePartitionRecord* entryStartingAt(ImageDriveRecord& record, std::int64_t firstSect)
{
    for (ImagePartitionRecord& candidate : record.partitions)
        if (candidate.firstSector == firstSect)
            return &candidate;
    return nullptr;
}

// The starts of the logical volumes behind the one at start in its chain of
// extended boot records, in chain order: the order other systems number
// partitions in.
std::vector<std::int64_t> logicalVolumesBehind(Disk::VolumeContainerManager& containers, int disk,
                                               std::int64_t start)
{
    std::vector<std::pair<std::uint32_t, std::int64_t>> others;
    std::optional<std::uint32_t> own;
    for (const auto& [container, node] : volumesOnDisk(containers, disk)) {
        if (!isLogicalVolume(*container, node))
            continue;
        const std::int64_t at = nodeStartSector(node);
        if (at == start)
            own = orderIdOf(*node);
        else
            others.emplace_back(orderIdOf(*node), at);
    }
    std::vector<std::int64_t> behind;
    if (!own)
        return behind;
    std::sort(others.begin(), others.end());
    for (const auto& [order, at] : others)
        if (order > *own)
            behind.push_back(at);
    return behind;
}

// A new link of the chain goes after the last one. The logical volumes that
// stood behind a volume made again are made again behind it, in their order
// and with their data untouched, so that no partition changes its number.
void remakeBehind(Disk::VolumeContainerManager& containers, ImageDriveRecord& record,
                  const std::vector<std::int64_t>& behind)
{
    const SettingOverride keepData(settingsStore(), "PartitionNode::wipeFsOnCreate", false, true);
    for (const std::int64_t start : behind) {
        auto [container, node] = volumeAt(containers, record.drive, start);
        if (!node)
            continue;
        Utilities::PropertySet set = container->createVolumePropertySet(node);
        Disk::VolumeProperties volume(set);
        volume.setNotifyOs(false);
        volume.write(set);
        ImagePartitionRecord* entry = entryStartingAt(record, start);
        if (entry != nullptr)
            entry->partitionLink.reset();
        node.reset();
        container->delectVolume(set);
        PartitionNodePtr made = container->createVolume(remadeVolumeSet(set));
        if (entry != nullptr)
            entry->partitionLink = made;
    }
}

// firstSect -1 matches no entry: the volume is only deleted.
bool wipeAndRecreateOne(Disk::VolumeContainerManager& containers, ImageDriveRecord& record,
                        const Disk::DiskDriveRef& drive, std::int64_t start, std::int64_t firstSect,
                        const SectorPredicate& accept)
{
    auto [container, node] = volumeAt(containers, record.drive, start);
    const auto device = node ? node->getBlockDevice() : nullptr;
    if (!device)
        return true;
    std::vector<std::uint8_t> sector(std::max<std::uint64_t>(device->getBytesPerBlock(), 512));
    if (!device->read(0, 1, sector.data()))
        return true;
    Utilities::PropertySet set = container->createVolumePropertySet(node);
    if (accept && !accept(sector.data()))
        return true;
    ImagePartitionRecord* entry = entryStartingAt(record, firstSect);
    const std::vector<std::int64_t> behind =
        entry != nullptr ? logicalVolumesBehind(containers, record.drive, start) : std::vector<std::int64_t>{};
    if (entry != nullptr)
        entry->partitionLink.reset();
    node.reset();
    {
        const SettingOverride layout(settingsStore(), "Disk::noOsLayout", false, false);
        container->delectVolume(set);
    }
    const std::vector<std::uint8_t> zeros(std::max<std::uint64_t>(drive->getBytesPerBlock(), 512));
    const bool wiped = drive->write(static_cast<std::uint64_t>(start), 1, zeros.data());
    drive->flushCache(0, -1);
    if (entry != nullptr) {
        entry->partitionLink = container->createVolume(remadeVolumeSet(set));
        remakeBehind(containers, record, behind);
    }
    return wiped;
}

} // namespace

std::vector<std::pair<Disk::VolumeContainerPtr, Disk::PartitionNodePtr>>
volumesOnDisk(Disk::VolumeContainerManager& containers, int disk)
{
    std::vector<std::pair<Disk::VolumeContainerPtr, PartitionNodePtr>> found;
    for (const Disk::VolumeContainerPtr& container : containers.findContainers(disk))
        for (const PartitionNodePtr& node : container->getVolumes(disk))
            if (node && std::none_of(found.begin(), found.end(), [&](const auto& pair) { return pair.second == node; }))
                found.emplace_back(container, node);
    return found;
}

bool wipeAndRecreateVolumes(ImageDriveRecord& record, std::int64_t firstSect, const SectorPredicate& accept)
{
    Disk::VolumeContainerManager* containers = volumeContainerService();
    return containers != nullptr && wipeAndRecreateVolumes(*containers, record, firstSect, accept);
}

bool wipeAndRecreateVolumes(Disk::VolumeContainerManager& containers, ImageDriveRecord& record,
                            std::int64_t firstSect, const SectorPredicate& accept)
{
    Core::TraceScope scope("wipeAndRecreateVolumes");
    const Disk::DiskDriveRef drive = getTovraDisk(record.drive, false);
    if (!drive)
        return false;
    // Starts first: deleting a volume may give the others new nodes.
    std::vector<std::int64_t> starts;
    for (const auto& [container, node] : volumesOnDisk(containers, record.drive)) {
        const std::int64_t start = nodeStartSector(node);
        if (Disk::isVolumeRole(node->getRole()) && start >= 0 && (firstSect == -1 || start == firstSect))
            starts.push_back(start);
    }
    // A sector that could not be cleared makes the result false.
    bool wiped = true;
    for (const std::int64_t start : starts)
        wiped = wipeAndRecreateOne(containers, record, drive, start, firstSect, accept) && wiped;
    return wiped;
}

std::uint32_t nodeOrderNumber(const std::shared_ptr<Disk::PartitionNode>& node)
{
    return node ? orderIdOf(*node) & 0xFF : 0;
}

void setOrderFromVolumes(ImageDriveRecord& record, Disk::VolumeContainer& container)
{
    Core::TraceScope scope("setOrderFromVolumes");
    for (const PartitionNodePtr& node : container.getVolumes(-1)) {
        const auto device = node ? node->getBlockDevice() : nullptr;
        if (!device)
            continue;
        const auto start = static_cast<std::int64_t>(device->getAbsoluteLba(0));
        for (ImagePartitionRecord& entry : record.partitions)
            if (entry.firstSector == start)
                entry.order = orderIdOf(*node);
    }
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
        if (Core::loadLittleEndian32(sector.data() + 446 + 16 * i + 8) != 0)
            ++used;
    return used;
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

    if (source.get(Utilities::Keys::kFlagImageRaw)) {
        ImagePartitionRecord whole;
        whole.sectorCount = record.totalSectors;
        whole.sectorsUsed = record.totalSectors;
        whole.gflags = CF_SECTOR_COPY;
        record.partitions.push_back(whole);
        // The disk's bytes go with the image: its sectors are counted in the
        // disk's own size at the check and the restore.
        if (record.bytesPerSector != 0 && record.totalSectors > 0) {
            Disk::DiskFormatProperties disk(record.extraProperties);
            disk.setByteCount(record.totalSectors * static_cast<std::int64_t>(record.bytesPerSector));
            disk.write(record.extraProperties);
        }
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
    // Each container's set joins the list of its kind: two volume groups
    // with physical volumes on the disk are both described.
    for (const Disk::VolumeContainerPtr& container : found) {
        const std::uint32_t id = container->getContainerPropertySetId();
        if (!record.extraProperties.contains(id)) {
            record.extraProperties.insert(Utilities::Property(id, container->createContainerPropertySet()));
            continue;
        }
        Utilities::Property list = record.extraProperties[id];
        if (list.getTag() != Utilities::PropertyTag::kPropertySet)
            continue;
        list.setCount(list.getCount() + 1);
        list.setPropertySet(container->createContainerPropertySet(), list.getCount() - 1);
        record.extraProperties.replace(list);
    }
    if (record.diskFormat == kFormatGptDisk) {
        if (hasRole(*primary, PartitionNodeRole::MicrosoftReserved))
            record.flags |= DF_GPT_MSR;
        if (hasRole(*primary, PartitionNodeRole::EfiSystem))
            record.flags |= DF_GPT_EFI;
    }
    // A disk that has gone from a sized table raises; the OS-volumes drive
    // gives the active flags.
    const Disk::DiskDriveRef drive = isDiskTableSized() ? getTovraDisk(disk, true) : Disk::DiskDriveRef{};
    const auto* osVolumes = dynamic_cast<const Disk::DiskDriveOsVolumes*>(drive.get());
    if (osVolumes != nullptr)
        record.flags |= DF_OS_VOLUMES;
    const DescriptionBase base = descriptionBase(*primary);
    std::uint32_t counter = 0;
    for (const auto& [container, node] : volumesOnDisk(containers, disk)) {
        if (!Disk::isVolumeRole(node->getRole()))
            continue;
        loadEntry(source, destination, record, side, check, fullCheck, node, container,
                  container->createVolumePropertySet(node), base, counter, osVolumes);
    }
    for (const Utilities::PropertySet& set : primary->createAllVolumePropertySets()) {
        const Disk::VolumeProperties volume(set);
        if (volume.isRoleAvailable() && Disk::isVolumeRole(static_cast<PartitionNodeRole>(volume.getRole())))
            continue;
        loadEntry(source, destination, record, side, check, fullCheck, nullptr, nullptr, set, base, counter, osVolumes);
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
    record.partitions.back().partitionLink = attachPartitionVolume(volumeContainerService(), record, firstSect, numSects);
    if (check)
        CheckPartition(source, destination, record, side, record.partitions.back(), fullCheck);
}

void CheckPartition(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& record, int side,
                    ImagePartitionRecord& entry, bool fullCheck)
{
    Core::TraceScope scope("CheckPartition");
    (void)fullCheck;
    if (checkWithDrivers(source, destination, record, entry, side))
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

bool GetDriveData(ClonePoint& source, ClonePoint& destination, ImageDriveRecord& record, int oneBasedNumber,
                  int side, bool check)
{
    Core::TraceScope scope("GetDriveData");
    if (!GetDriveParameters(record, oneBasedNumber - 1, false))
        return false;
    GetAllPartInfo(source, destination, record, side, check, false);
    return true;
}

} // namespace Tovra
