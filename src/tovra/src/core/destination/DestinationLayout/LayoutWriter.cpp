#include "tovra/src/core/destination/DestinationLayout/LayoutWriter.h"

#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/LayoutMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/destination/DestinationLayout/Alignment.h"
#include "tovra/src/core/destination/DestinationLayout/BootPartition.h"
#include "tovra/src/core/destination/DestinationLayout/DestinationTrim.h"
#include "tovra/src/core/destination/DestinationLayout/DiskIdentity.h"
#include "tovra/src/core/destination/DestinationLayout/LvmVolumeGroupLayout.h"
#include "tovra/src/core/destination/DestinationLayout/PartitionLoader.h"
#include "tovra/src/core/layout/Lvm/LvmDestination.h"
#include "tovra/src/core/layout/PartitionTable/PartitionTable.h"
#include "tovra/src/core/layout/PartitionTypes/PartitionTypes.h"
#include "tovra/src/core/layout/VolumeSettings/VolumeSettings.h"
#include "tovra/src/core/network/Dispatch/DiskDispatch.h"
#include "tovra/src/core/run/Progress/CloneEngineCalls.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"
#include "tovra/src/core/run/RunOptions/LayoutState.h"
#include "tovra/src/core/run/RunState/TovraState.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "Utilities/Settings/SettingKeys.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/DiskFormat/MbrBootCode.h"
#include "Disk/Lvm/LvmConfig.h"
#include "Disk/Lvm/LvmPropertyIds.h"
#include "Disk/PartitionNode/Bios/BiosBootRecord.h"
#include "Disk/PartitionNode/Bios/BiosSystemId.h"
#include "Disk/PartitionNode/DiskFormatProperties.h"
#include "Disk/PartitionNode/Gpt/GptPartitionType.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "Disk/VolumeContainer/VolumeContainer.h"
#include "Disk/VolumeContainer/VolumeContainerLvm.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "Disk/VolumeContainer/VolumePropertiesLvm.h"
#include "Disk/VolumeProperties/VolumeProperties.h"
#include "Disk/VolumeProperties/VolumePropertiesBios.h"
#include "Disk/VolumeProperties/VolumePropertiesGpt.h"
#include "Hal/Version/Version.h"
#include "Win32/Uuid/UuidServer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace Tovra {

namespace {

using Disk::PartitionNodeFormat;
using Disk::PartitionNodeRole;

constexpr std::uint64_t kMib = 1048576;
constexpr std::uint64_t kEfiSystemBytes = 100 * kMib;
constexpr std::uint64_t kReservedBytes = 128 * kMib;

bool validBootRecord(const std::uint8_t* sector)
{
    return sector != nullptr && sector[510] == 0x55 && sector[511] == 0xAA;
}

} // namespace

void diskBase(Disk::VolumeContainer& container, std::int64_t& bytesPerBlock, std::int64_t& base)
{
    bytesPerBlock = 512;
    base = 0;
    // Volume starts count from the container's data area.
    const Disk::VolumeList extents = container.getExtents();
    if (!extents.empty() && extents.front())
        if (const auto device = extents.front()->getBlockDevice()) {
            bytesPerBlock = static_cast<std::int64_t>(device->getBytesPerBlock());
            base = static_cast<std::int64_t>(device->getAbsoluteLba(0));
            return;
        }
    const Disk::VolumeList disks = container.getDisks();
    if (!disks.empty() && disks.front())
        if (const auto device = disks.front()->getBlockDevice()) {
            bytesPerBlock = static_cast<std::int64_t>(device->getBytesPerBlock());
            base = static_cast<std::int64_t>(device->getAbsoluteLba(0));
        }
}

namespace {
bool hasActiveVolume(Disk::VolumeContainer& container)
{
    for (const Utilities::PropertySet& set : container.createAllVolumePropertySets()) {
        const Disk::VolumeProperties volume(set);
        if (volume.isActiveAvailable() && volume.isActive())
            return true;
    }
    return false;
}

Utilities::UUID newUuid()
{
    Utilities::UUID uuid{};
    Utilities::UuidServerWin32 server;
    server.createUuid(uuid);
    return uuid;
}

// A new partition of the scheme from byte start of the container.
Disk::PartitionNodePtr createSystemVolume(Disk::VolumeContainer& container, std::uint64_t start, std::uint64_t bytes,
                                          PartitionNodeRole role, PartitionNodeFormat format)
{
    Disk::VolumeProperties volume;
    volume.setStart(start);
    volume.setMinimumSize(kMib);
    volume.setMaximumSize(bytes);
    volume.setRole(static_cast<std::uint32_t>(role));
    volume.setFormat(static_cast<std::uint32_t>(format));
    volume.setAlignment(0);
    volume.setNotifyOs(false);
    Utilities::PropertySet set;
    volume.write(set);
    return container.createVolume(set);
}

// A GPT's BIOS boot partition has no MBR type of its own: on an MBR disk it
// is kept as data no filesystem claims.
constexpr std::uint8_t kNonFilesystemData = 0xDA;

bool isGptBiosBoot(const ImagePartitionRecord& entry)
{
    const Disk::VolumePropertiesGpt gpt(entry.extraProperties);
    return gpt.isTypeAvailable() && Utilities::uuidEqual(gpt.getType(), Disk::GptPartitionType::kBiosBoot);
}

// A GPT entry index that is in the container's array and holds no volume.
bool gptSlotFree(Disk::VolumeContainer& container, std::int64_t slot)
{
    const Disk::DiskFormatPropertiesGpt gpt(container.createContainerPropertySet());
    if (slot < 0 || !gpt.isGptSlotCountAvailable() || static_cast<std::uint64_t>(slot) >= gpt.getGptSlotCount())
        return false;
    for (const Utilities::PropertySet& set : container.createAllVolumePropertySets()) {
        const Disk::VolumeProperties volume(set);
        if (volume.isSlotNumberAvailable() && volume.getSlotNumber() == static_cast<std::uint64_t>(slot))
            return false;
    }
    return true;
}

} // namespace

bool canReuseContainer(Disk::VolumeContainer& container, std::uint32_t format,
                       const Utilities::PropertySet& sourceProperties)
{
    Core::TraceScope scope("canReuseContainer");
    if (static_cast<std::uint32_t>(container.getPartitionNodeFormat()) != format)
        return false;
    if (format == kFormatGptDisk) {
        const Disk::DiskFormatPropertiesGpt wanted(sourceProperties);
        const Disk::DiskFormatPropertiesGpt own(container.createContainerPropertySet());
        return wanted.isGptSlotCountAvailable() && own.isGptSlotCountAvailable() &&
               wanted.getGptSlotCount() == own.getGptSlotCount();
    }
    return true;
}

void deleteDestinationVolumes(Disk::VolumeContainerManager& containers, ClonePoint& destination)
{
    Core::TraceScope scope("deleteDestinationVolumes");
    for (const Disk::VolumeContainerPtr& container : containers.findContainers(destination.getDriveRecord().drive)) {
        const bool bios = static_cast<std::uint32_t>(container->getPartitionNodeFormat()) == kFormatBiosDisk;
        for (Utilities::PropertySet set : container->createAllVolumePropertySets()) {
            // Logical volumes go with their extended container.
            if (bios && Disk::VolumePropertiesBios(set).getVolumeType() == 2)
                continue;
            // A kept boot partition stays.
            if (restoreFixupOptions().virirIzuzPresent && isVirirIzuzInContainer(*container, set))
                continue;
            Disk::VolumeProperties volume(set);
            volume.setNotifyOs(false);
            volume.write(set);
            container->delectVolume(set);
        }
    }
}

namespace {

// The plan of a destination whose gate passed with its layout; null for
// one no gate checked.
const DestinationPlan* layoutPlanOf(const ClonePoint& destination)
{
    const DestinationPlan* plan = destinationPlanOf(destination);
    return plan != nullptr && plan->layoutPlanned ? plan : nullptr;
}

std::pair<PartitionNodeRole, PartitionNodeFormat> kindOf(SystemPartition role)
{
    switch (role) {
    case SystemPartition::EfiSystem:
        return {PartitionNodeRole::EfiSystem, PartitionNodeFormat::Fat32};
    case SystemPartition::BiosBoot:
        return {PartitionNodeRole::BiosBoot, PartitionNodeFormat::Unformatted};
    case SystemPartition::Reserved:
        break;
    }
    return {PartitionNodeRole::MicrosoftReserved, PartitionNodeFormat::Unknown};
}

// The first count entries moved up by shift sectors behind the system
// partitions; a logical volume's physical volume moves with it.
void moveEntries(std::vector<ImagePartitionRecord>& entries, std::size_t count, std::int64_t shift)
{
    for (std::size_t i = 0; i < count && i < entries.size(); ++i) {
        ImagePartitionRecord& entry = entries[i];
        entry.firstSector += shift;
        if (const std::optional<std::int64_t> pvStart = physicalVolumeStart(entry))
            entry.extraProperties.set(
                Utilities::Property(Disk::PID_PV_START_SECTOR, static_cast<std::uint64_t>(*pvStart + shift)));
    }
}

// The destination's record put back as it was when the scope ends.
class RecordScope {
public:
    explicit RecordScope(ImageDriveRecord& record) : record_(record), kept_(record) {}
    ~RecordScope() { record_ = kept_; }
    RecordScope(const RecordScope&) = delete;
    RecordScope& operator=(const RecordScope&) = delete;

private:
    ImageDriveRecord& record_;
    const ImageDriveRecord kept_;
};

// The MBR entry's CHS address of a sector, as the partition table gets it.
PlannedChs chsOf(std::int64_t sector, std::uint64_t heads, std::uint64_t sectorsPerTrack, std::uint8_t systemId)
{
    bool maxed = false;
    const Disk::ChsAddress chs = Disk::computeChs(static_cast<std::uint64_t>(sector), static_cast<std::uint32_t>(heads),
                                                  static_cast<std::uint32_t>(sectorsPerTrack), systemId, maxed);
    return {chs.cylinder, chs.head, chs.sector};
}

} // namespace

std::vector<PlannedSystemPartition> planGptSystemPartitions(ClonePoint& source, ClonePoint& destination)
{
    Core::TraceScope scope("planGptSystemPartitions");
    const ImageDriveRecord& to = destination.getDriveRecord();
    const std::int64_t b = bytesPerSectorOf(to);
    // From the first usable sector of the new table, aligned as the
    // destination's other partitions.
    const std::int64_t unit = std::max<std::int64_t>(calculateExtentAlignment(source, destination, 0, 0, false), 1);
    const std::int64_t first = (firstGptUsableSector(to) + unit - 1) / unit * unit;
    std::vector<PlannedSystemPartition> planned;
    auto add = [&](SystemPartition role, std::uint64_t bytes) {
        const std::int64_t at = planned.empty() ? first : planned.back().firstSector + planned.back().sectorCount;
        planned.push_back({role, at, static_cast<std::int64_t>(bytes) / b});
    };
    if (shouldCreateEfiSystemPartition(source, destination, 1)) {
        add(SystemPartition::EfiSystem, kEfiSystemBytes);
        add(SystemPartition::Reserved, kReservedBytes);
    } else if (shouldCreateBiosBootPartition(source, destination, 1)) {
        add(SystemPartition::BiosBoot, kMib);
    } else if (shouldCreateMsReservedPartition(source, destination, 1)) {
        add(SystemPartition::Reserved, kReservedBytes);
    }
    return planned;
}

std::int64_t planGptSystemPartitionsShift(ClonePoint& source, ClonePoint& destination)
{
    const std::uint64_t b = static_cast<std::uint64_t>(bytesPerSectorOf(destination.getDriveRecord()));
    if (shouldCreateEfiSystemPartition(source, destination, 1))
        return static_cast<std::int64_t>((kReservedBytes + kEfiSystemBytes) / b);
    if (shouldCreateBiosBootPartition(source, destination, 1))
        return static_cast<std::int64_t>(2 * kMib / b);
    if (shouldCreateMsReservedPartition(source, destination, 1))
        return static_cast<std::int64_t>(kReservedBytes / b);
    return 0;
}

std::int64_t gptSystemPartitionsShift(ClonePoint& source, ClonePoint& destination)
{
    if (const DestinationPlan* plan = layoutPlanOf(destination))
        return plan->systemShift;
    return planGptSystemPartitionsShift(source, destination);
}

void createGptSystemPartitions(ClonePoint& source, ClonePoint& destination, Disk::VolumeContainer& container,
                               ImageDriveRecord& record, std::size_t count)
{
    Core::TraceScope scope("createGptSystemPartitions");
    const DestinationPlan* plan = layoutPlanOf(destination);
    const std::vector<PlannedSystemPartition> planned =
        plan != nullptr ? plan->systemPartitions : planGptSystemPartitions(source, destination);
    // Starts count from the first block of the container's data area.
    std::int64_t blockBytes = 512;
    std::int64_t base = 0;
    diskBase(container, blockBytes, base);
    const auto b = static_cast<std::uint64_t>(bytesPerSectorOf(destination.getDriveRecord()));
    for (const PlannedSystemPartition& system : planned) {
        const auto [role, format] = kindOf(system.role);
        const Disk::PartitionNodePtr node =
            createSystemVolume(container, static_cast<std::uint64_t>((system.firstSector - base) * blockBytes),
                               static_cast<std::uint64_t>(system.sectorCount) * b, role, format);
        const std::shared_ptr<Disk::BlockDevice> device = node ? node->getBlockDevice() : nullptr;
        if (device == nullptr || static_cast<std::int64_t>(device->getAbsoluteLba(0)) != system.firstSector)
            raiseInternalError(40018, "The %s partition was not made at sector %lld as planned",
                               systemPartitionName(system.role), static_cast<long long>(system.firstSector));
    }
    moveEntries(record.partitions, count, gptSystemPartitionsShift(source, destination));
}

void CreateExtendedContainer(Disk::VolumeContainer& container, const PlannedExtendedArea& area)
{
    Core::TraceScope scope("CreateExtendedContainer");
    std::int64_t b = 512;
    std::int64_t o = 0;
    diskBase(container, b, o);
    Disk::VolumeProperties volume;
    volume.setStart(static_cast<std::uint64_t>((area.firstSector - o) * b));
    volume.setMinimumSize(static_cast<std::uint64_t>(area.sectorCount * b));
    volume.setMaximumSize(static_cast<std::uint64_t>(area.sectorCount * b));
    volume.setRole(static_cast<std::uint32_t>(PartitionNodeRole::VolumeContainer));
    volume.setFormat(static_cast<std::uint32_t>(PartitionNodeFormat::BiosExtended));
    volume.setAlignment(area.alignment > 0 ? static_cast<std::uint64_t>(area.alignment) : 0);
    volume.setNotifyOs(false);
    Utilities::PropertySet set;
    volume.write(set);
    container.createVolume(set);
}

namespace {

// The source's name for the volume, or "LogVol" and the group's count of
// volumes; a name the group holds already gives way to a unique one once
// the user accepts it (a refusal ends the operation).
std::string acceptedLvName(const Disk::VolumeContainerLvm& group, const Disk::VolumePropertiesLvm& described)
{
    char numbered[32];
    std::snprintf(numbered, sizeof numbered, "LogVol%02zu", group.getLogicalVolumeCount());
    const std::string wanted = described.hasName() ? described.getName() : std::string(numbered);
    const std::string unique = group.uniqueLvName(wanted);
    if (unique == wanted)
        return unique;
    const std::string pattern = getMessageText(QUESTION_ACCEPT_NEW_LVM_NAME);
    const std::string& name = group.getVolumeGroupName();
    std::vector<char> text(pattern.size() + name.size() + wanted.size() + unique.size() + 1);
    std::snprintf(text.data(), text.size(), pattern.c_str(), name.c_str(), wanted.c_str(), unique.c_str());
    if (!getQuestionCallback().askYesNo(text.data(), QUESTION_ACCEPT_NEW_LVM_NAME, true, 0, -1, -1))
        raiseUserError(static_cast<int>(ERROR_LVM_USER_ABORT));
    return unique;
}

// A logical volume of the entry's size in its group, named and numbered as
// the source's where the group has no volume of that name, on the
// destination disk alone (a group may lie on other disks too); the entry
// counts sectors of that many bytes.
bool createLogicalVolume(Disk::VolumeContainer& group, ImagePartitionRecord& q, int disk, std::int64_t sectorBytes)
{
    const auto* lvm = dynamic_cast<Disk::VolumeContainerLvm*>(&group);
    if (lvm == nullptr)
        return false;
    // Whole extents, never fewer than the entry's sectors: the group rounds down.
    const std::uint64_t extent = Disk::lvmNumber(lvm->getConfig().vg(), "extent_size") * 512;
    std::uint64_t size = static_cast<std::uint64_t>(q.sectorCount * sectorBytes);
    if (extent > 0)
        size = (size + extent - 1) / extent * extent;
    Disk::VolumeProperties volume;
    volume.setMinimumSize(size);
    volume.setRole(static_cast<std::uint32_t>(PartitionNodeRole::Volume));
    volume.setNotifyOs(false);
    const Disk::VolumePropertiesLvm described(q.extraProperties);
    Disk::VolumePropertiesLvm logical;
    logical.setName(acceptedLvName(*lvm, described));
    logical.setDiskRestriction(static_cast<std::uint32_t>(disk));
    logical.setId(described.hasId() ? described.getId() : Disk::generateLvmUuid());
    Utilities::PropertySet set;
    volume.write(set);
    logical.write(set);
    const Disk::PartitionNodePtr node = group.createVolume(set);
    if (!node)
        return false;
    q.partitionLink = node;
    return true;
}

} // namespace

bool CreatePartitionType(ClonePoint& source, ClonePoint& destination, Disk::VolumeContainer& container, bool throwIt,
                         std::size_t index, bool keepIds, bool keepSlot)
{
    Core::TraceScope scope("CreatePartitionType");
    ImageDriveRecord& to = destination.getDriveRecord();
    ImagePartitionRecord& q = to.partitions[index];
    if (q.firstSector + q.sectorCount > to.totalSectors) {
        RaiseOrShowError(throwIt, 3, static_cast<int>(ERROR_DEST_DRIVE_TOO_SMALL));
        return false;
    }
    const std::uint32_t kind = static_cast<std::uint32_t>(container.getPartitionNodeFormat());
    if (kind == kFormatLvmVolumeGroup)
        return createLogicalVolume(container, q, to.drive, bytesPerSectorOf(to));
    std::int64_t b = 512;
    std::int64_t o = 0;
    diskBase(container, b, o);
    if (kind == kFormatBiosDisk && isGptBiosBoot(q))
        q.systemId = kNonFilesystemData;
    Disk::VolumeProperties volume;
    volume.setRole(static_cast<std::uint32_t>(Disk::roleFromBiosSystemId(q.systemId)));
    volume.setFormat(static_cast<std::uint32_t>(Disk::formatFromBiosSystemId(q.systemId)));
    volume.setNotifyOs(false);
    volume.setStart(static_cast<std::uint64_t>((q.firstSector - o) * b));
    volume.setMinimumSize(static_cast<std::uint64_t>(q.sectorCount * b));
    volume.setMaximumSize(static_cast<std::uint64_t>(q.sectorCount * b));
    // Once its gate passed, the entry is made as the plan has it.
    const DestinationPlan* plan = layoutPlanOf(destination);
    const PlannedPartition* planned = plan != nullptr ? plan->partitionAt(q.firstSector, q.sectorCount) : nullptr;
    if (plan != nullptr && planned == nullptr)
        raiseInternalError(40018, "Partition %zu at sector %lld was not planned", index + 1,
                           static_cast<long long>(q.firstSector));
    const std::int64_t alignment = planned != nullptr ? planned->alignment
                                   : q.extended       ? calculatePartitionAlignment(source, destination, q, false)
                                                      : 0;
    volume.setAlignment(alignment > 0 ? static_cast<std::uint64_t>(alignment) : 0);
    if (q.bootable && !hasActiveVolume(container))
        volume.activate();
    else
        volume.deactivate();
    Utilities::PropertySet set;
    if (kind == kFormatBiosDisk) {
        Disk::VolumePropertiesBios bios;
        bios.setVolumeType(q.extended ? 2 : 1);
        bios.setSystemId(q.systemId);
        bios.write(set);
    } else if (kind == kFormatGptDisk && source.getDriveRecord().diskFormat == kFormatGptDisk) {
        Disk::VolumePropertiesGpt gpt(q.extraProperties);
        if (gpt.isTypeAvailable()) {
            volume.setRole(static_cast<std::uint32_t>(Disk::roleFromGptType(gpt.getType())));
            volume.setFormat(static_cast<std::uint32_t>(Disk::formatFromGptType(gpt.getType())));
        }
        if (!keepIds)
            gpt.setId(newUuid());
        gpt.write(set);
        // The entry goes into the source's slot while that one is free.
        if (keepSlot && gptSlotFree(container, q.slot))
            volume.setSlotNumber(static_cast<std::uint64_t>(q.slot));
    }
    volume.write(set);
    const Disk::PartitionNodePtr node = container.createVolume(set);
    if (!node)
        return false;
    if (planned != nullptr && planned->chsPlanned && kind == kFormatBiosDisk) {
        const Disk::VolumePropertiesBios written(*node, 0);
        const Disk::ChsAddress start = written.getStartChs();
        const Disk::ChsAddress end = written.getEndChs();
        if (PlannedChs{start.cylinder, start.head, start.sector} != planned->startChs ||
            PlannedChs{end.cylinder, end.head, end.sector} != planned->endChs)
            raiseInternalError(40018, "Partition %zu's table entry does not hold its planned CHS addresses", index + 1);
    }
    if (node->hasPrimarySlot())
        q.slot = static_cast<std::int64_t>(node->getSlotNumber());
    q.partitionLink = node;
    setOrderFromVolumes(to, container);
    return true;
}

namespace {

// The sectors an entry takes on the disk: a logical volume's are its
// physical volume's.
std::pair<std::int64_t, std::int64_t> placeOf(const ImagePartitionRecord& entry,
                                              const std::map<std::int64_t, std::int64_t>& pvs)
{
    if (const std::optional<std::int64_t> pvStart = physicalVolumeStart(entry)) {
        const auto found = pvs.find(*pvStart);
        if (found != pvs.end())
            return {*pvStart, found->second};
    }
    return {entry.firstSector, entry.firstSector + entry.sectorCount};
}

// The extended container: from one gap before the first logical entry to
// the next primary entry, or the end of the last logical one, in the order
// of the entries on the disk (a logical volume's entry follows the
// partition it was found in, not its place).
PlannedExtendedArea extendedArea(ClonePoint& source, ClonePoint& destination, const std::map<std::int64_t, std::int64_t>& pvs)
{
    const ImageDriveRecord& to = destination.getDriveRecord();
    std::vector<const ImagePartitionRecord*> byPlace;
    for (const ImagePartitionRecord& entry : to.partitions)
        byPlace.push_back(&entry);
    std::stable_sort(byPlace.begin(), byPlace.end(),
                     [&pvs](const ImagePartitionRecord* a, const ImagePartitionRecord* b) {
                         return placeOf(*a, pvs).first < placeOf(*b, pvs).first;
                     });
    std::int64_t e = 0;
    std::int64_t u = 0;
    std::int64_t x = -1;
    std::int64_t f = 0;
    std::int64_t lastPrimary = 0;
    std::int64_t primaryEnd = 0;
    bool closed = false;
    for (const ImagePartitionRecord* entry : byPlace) {
        const auto [s, end] = placeOf(*entry, pvs);
        if (!entry->extended)
            lastPrimary = std::max(lastPrimary, s);
        if (closed)
            continue;
        if (entry->extended) {
            if (e == 0) {
                x = calculateExtentAlignment(source, destination, s, -1, false);
                // Never into the partition before it, whose end placement
                // rounded by its own alignment.
                e = std::max(s - roundPartitionSize(source, destination, 1, 0, false, x), std::min(primaryEnd, s - 1));
            }
            u = std::max(u, end);
        } else if (e != 0) {
            f = s - e;
            closed = true;
        } else {
            primaryEnd = std::max(primaryEnd, end);
        }
    }
    if (!closed)
        f = u - e;
    if (source.get(Utilities::Keys::kForceExtendedPartitionSizeToMax) && lastPrimary < e)
        f = roundPartitionEnd(source, destination, 1, get_safe_total_dst_sectors(source, destination) - 1, x, -1) - e;
    return {e, f, calculateExtentAlignment(source, destination, e, f, false)};
}

// The extended partition as planned for destination.
PlannedExtendedArea writtenExtendedArea(ClonePoint& source, ClonePoint& destination,
                                        const std::map<std::int64_t, std::int64_t>& pvs)
{
    if (const DestinationPlan* plan = layoutPlanOf(destination))
        return plan->extendedArea;
    return extendedArea(source, destination, pvs);
}

// Every entry, physical volume and logical partition within the disk, each
// logical one inside the extended container, once the entries have moved
// behind the GPT system partitions.
bool layoutFits(ClonePoint& source, ClonePoint& destination)
{
    const ImageDriveRecord& to = destination.getDriveRecord();
    const std::int64_t shift = gptSystemPartitionsShift(source, destination);
    // The planned physical volumes lie where the shift moves them to.
    const DestinationPlan* plan = layoutPlanOf(destination);
    const std::map<std::int64_t, std::int64_t> pvs =
        plan != nullptr ? plan->physicalVolumes : plannedPhysicalVolumes(source, destination);
    const std::int64_t pvShift = plan != nullptr ? shift : 0;
    const PlannedExtendedArea area = writtenExtendedArea(source, destination, pvs);
    for (const ImagePartitionRecord& entry : to.partitions) {
        if (entry.firstSector < 0 || entry.sectorCount < 0 ||
            entry.firstSector + shift + entry.sectorCount > to.totalSectors)
            return false;
        // A partition the gate did not plan is not made: nothing is touched.
        if (plan != nullptr && !isLvmPartitionHandled(entry) &&
            plan->partitionAt(entry.firstSector + shift, entry.sectorCount) == nullptr)
            raiseInternalError(40018, "The partition at sector %lld was not planned",
                               static_cast<long long>(entry.firstSector + shift));
        std::pair<std::int64_t, std::int64_t> place{entry.firstSector, entry.firstSector + entry.sectorCount};
        if (const std::optional<std::int64_t> pvStart = physicalVolumeStart(entry)) {
            const auto found = pvs.find(*pvStart + pvShift);
            if (found != pvs.end())
                place = {found->first - pvShift, found->second - pvShift};
        }
        const auto [first, end] = place;
        if (end + shift > to.totalSectors)
            return false;
        if (entry.extended && (first <= area.firstSector || end > area.firstSector + area.sectorCount))
            return false;
    }
    return true;
}

// The group of a logical volume, made or given the physical volume the
// layout planned at its start when that one is not made yet.
Disk::VolumeContainerPtr containerForLogicalVolume(ClonePoint& source, ClonePoint& destination,
                                                   Disk::VolumeContainer& primary,
                                                   std::map<std::int64_t, std::int64_t>& pvs, std::size_t index)
{
    const ImageDriveRecord& to = destination.getDriveRecord();
    const ImagePartitionRecord& entry = to.partitions[index];
    const std::optional<std::int64_t> pvStart = physicalVolumeStart(entry);
    const auto planned = pvStart ? pvs.find(*pvStart) : pvs.end();
    if (planned == pvs.end())
        return getContainerForVolume(source, destination, index);
    const std::int64_t v = planned->first;
    const std::int64_t end = planned->second;
    pvs.erase(planned);
    std::int64_t unit = 512;
    std::int64_t base = 0;
    diskBase(primary, unit, base);
    const auto size = static_cast<std::uint64_t>((end - v) * unit);
    const auto start = static_cast<std::uint64_t>((v - base) * unit);
    const std::string name = LvmVgName(entry);
    if (const std::shared_ptr<Disk::VolumeContainerLvm> group = findLvmVolumeGroup(name, to.drive)) {
        extendVolumeGroup(source, destination, *group, entry.extended, start, size);
        return group;
    }
    return createVolumeGroup(source, destination, name, entry.extended, start, size);
}

// The order the entries are made in, each taking the lowest slot free: the
// entries in their order, but that a logical volume's entry (listed with its
// group's, apart from the partitions) comes after the last partition placed
// before its physical volume, so that the partitions and the physical
// volumes keep their source's slots.
std::vector<std::size_t> creationOrder(const ImageDriveRecord& to, const std::map<std::int64_t, std::int64_t>& pvs)
{
    std::vector<std::size_t> order;
    std::vector<std::size_t> volumes;
    for (std::size_t i = 0; i < to.partitions.size(); ++i)
        (isLvmPartitionHandled(to.partitions[i]) ? volumes : order).push_back(i);
    for (const std::size_t i : volumes) {
        const std::int64_t at = placeOf(to.partitions[i], pvs).first;
        auto behind = order.end();
        while (behind != order.begin() && placeOf(to.partitions[*std::prev(behind)], pvs).first > at)
            --behind;
        order.insert(behind, i);
    }
    return order;
}

} // namespace

bool StorePartitionInfo(Disk::VolumeContainerManager& containers, const std::shared_ptr<Disk::PartitionNode>& root,
                        ClonePoint& source, ClonePoint& destination, const std::uint8_t* bootSector, bool throwIt)
{
    Core::TraceScope scope("StorePartitionInfo");
    ImageDriveRecord& from = source.getDriveRecord();
    ImageDriveRecord& to = destination.getDriveRecord();
    const std::size_t n = to.partitions.size();
    SortPartitionTable(to, true);
    const bool gptLayout = to.diskFormat == kFormatGptDisk;
    SortPartitionTable(to, gptLayout);

    // Nothing is deleted or replaced unless every partition, physical volume
    // and logical partition fits where it goes.
    if (!layoutFits(source, destination)) {
        RaiseOrShowError(throwIt, 3, static_cast<int>(ERROR_DEST_DRIVE_TOO_SMALL));
        return false;
    }

    Disk::VolumeContainerPtr container = containers.findPrimaryContainer(to.drive);
    const DestinationPlan* plan = layoutPlanOf(destination);
    const std::uint32_t w = plan != nullptr ? plan->diskFormat : targetDiskFormatSetting(source);
    const bool keepIds = destination.get(Utilities::Keys::kForceDiskSignaturePreserve);
    // A whole-disk volume (no partition table) has no scheme to create: it
    // is the destination disk itself, from its first sector to the planned
    // end.
    if (w == kFormatBiosSuperdisk && n == 1) {
        if (container && static_cast<std::uint32_t>(container->getPartitionNodeFormat()) != kFormatBiosSuperdisk)
            deleteDestinationVolumes(containers, destination);
        ImagePartitionRecord& q = to.partitions[0];
        q.sectorCount += q.firstSector;
        q.firstSector = 0;
        q.partitionLink = root;
        to.diskFormat = kFormatBiosSuperdisk;
        return true;
    }
    std::uint8_t bootCode[Disk::kMbrBootCodeSize] = {};
    std::uint32_t bootCodeLength = 0;
    if (validBootRecord(bootSector)) {
        std::memcpy(bootCode, bootSector, sizeof bootCode);
        bootCodeLength = sizeof bootCode;
    }

    if (container && w != kFormatGptDisk && canReuseContainer(*container, w, from.extraProperties)) {
        deleteDestinationVolumes(containers, destination);
        if (static_cast<std::uint32_t>(container->getPartitionNodeFormat()) == kFormatBiosDisk) {
            Disk::DiskFormatPropertiesBios bios;
            if (from.diskFormat == kFormatBiosDisk && bootCodeLength != 0) {
                bios.setBootCode(bootCode, bootCodeLength);
            } else {
                std::uint32_t length = sizeof bootCode;
                if (Disk::getDefaultMbrBootCode(bootCode, length))
                    bios.setBootCode(bootCode, length);
            }
            if (bootSector != nullptr) {
                bios.setWindows9xId(Core::loadLittleEndian32(bootSector + 220));
                bios.setWindowsNtId(
                    chooseDiskSignature(source, destination, Core::loadLittleEndian32(bootSector + 440)));
            }
            Disk::DiskFormatProperties format;
            format.setNotifyOs(false);
            Utilities::PropertySet set;
            bios.write(set);
            format.write(set);
            container->update(set);
        }
    } else {
        Disk::DiskFormatProperties format;
        format.setPartitionNodeFormat(static_cast<std::int32_t>(w));
        format.setNotifyOs(false);
        Utilities::PropertySet set;
        format.write(set);
        if (w == kFormatBiosDisk || w == kFormatGptDisk) {
            Disk::DiskFormatPropertiesBios bios;
            if (bootCodeLength != 0 && (w == kFormatGptDisk || w == from.diskFormat))
                bios.setBootCode(bootCode, bootCodeLength);
            if (bootSector != nullptr && w == kFormatBiosDisk) {
                bios.setWindows9xId(Core::loadLittleEndian32(bootSector + 220));
                bios.setWindowsNtId(
                    chooseDiskSignature(source, destination, Core::loadLittleEndian32(bootSector + 440)));
            }
            bios.write(set);
        }
        if (w == kFormatGptDisk) {
            Disk::DiskFormatPropertiesGpt gpt(from.extraProperties);
            if (!keepIds || !gpt.isGptUuidAvailable())
                gpt.setGptUuid(newUuid());
            gpt.write(set);
        }
        container.reset();
        container = containers.create(root, set);
    }
    if (!container) {
        RaiseOrShowError(throwIt, 3, static_cast<int>(ERROR_DEST_DRIVE_TOO_SMALL));
        return false;
    }
    to.diskFormat = static_cast<std::uint32_t>(container->getPartitionNodeFormat());

    if (settingsFlag(Utilities::Keys::kPreOsLayout, Hal::isAtLeastWindowsVista())) {
        const SettingOverride osLayout(settingsStore(), "Disk::noOsLayout", false, false);
        // Part of the destination's layout, which the status line names
        // already; the operating system is told again after the copy.
        SetNativePartitionLayout(&destination, false);
    }
    decideTrimSectors(containers, destination, -1);

    createGptSystemPartitions(source, destination, *container, to, n);
    std::map<std::int64_t, std::int64_t> pvs =
        plan != nullptr ? plan->physicalVolumes : plannedPhysicalVolumes(source, destination);
    const PlannedExtendedArea area = writtenExtendedArea(source, destination, pvs);

    const bool forensic = source.get(Utilities::Keys::kFlagForensic);
    bool extendedMade = false;
    for (const std::size_t i : creationOrder(to, pvs)) {
        const ImagePartitionRecord& entry = to.partitions[i];
        if (forensic && (entry.systemId == 0 || IsExtended(entry.systemId)))
            continue;
        const bool lvm = isLvmPartitionHandled(entry);
        if (entry.extended && !extendedMade &&
            static_cast<std::uint32_t>(container->getPartitionNodeFormat()) == kFormatBiosDisk) {
            CreateExtendedContainer(*container, area);
            extendedMade = true;
        }
        const Disk::VolumeContainerPtr target =
            lvm ? containerForLogicalVolume(source, destination, *container, pvs, i) : container;
        if (!target || !CreatePartitionType(source, destination, *target, throwIt, i, keepIds, true))
            return false;
    }
    SortPartitionTable(to, true);
    return true;
}

void planWrittenPartitions(ClonePoint& source, ClonePoint& destination, DestinationPlan& plan)
{
    Core::TraceScope scope("planWrittenPartitions");
    ImageDriveRecord& to = destination.getDriveRecord();
    const RecordScope kept(to);
    std::vector<ImagePartitionRecord> written = plan.layout;
    moveEntries(written, written.size(), plan.systemShift);
    // The record as the writer holds it: the entries moved up and sorted as
    // it sorts them.
    const bool gptLayout = to.diskFormat == kFormatGptDisk;
    to.partitions = written;
    to.sectorsUsed = plan.sectorsUsed;
    SortPartitionTable(to, true);
    SortPartitionTable(to, gptLayout);
    plan.physicalVolumes = plannedPhysicalVolumes(source, destination);
    // An MBR's entries get CHS addresses of the disk's geometry.
    const bool mbr = plan.diskFormat == kFormatBiosDisk && to.heads > 0 && to.sectorsPerTrack > 0;
    plan.partitions.clear();
    for (std::size_t i = 0; i < written.size(); ++i) {
        const ImagePartitionRecord& entry = written[i];
        PlannedPartition planned =
            PlannedPartition::of(i, entry.firstSector, entry.sectorCount, entry.systemId, plan.destinationSectorSize);
        if (entry.extended && !isLvmPartitionHandled(entry))
            planned.alignment = calculatePartitionAlignment(source, destination, entry, false);
        if (mbr && !isLvmPartitionHandled(entry) && entry.sectorCount > 0) {
            // The type the entry gets, whose kind caps the cylinder.
            const std::uint8_t id = isGptBiosBoot(entry) ? kNonFilesystemData : entry.systemId;
            planned.chsPlanned = true;
            planned.startChs = chsOf(entry.firstSector, to.heads, to.sectorsPerTrack, id);
            planned.endChs = chsOf(entry.firstSector + entry.sectorCount - 1, to.heads, to.sectorsPerTrack, id);
            planned.startPastBiosRange =
                CalcCylHeadSect(destination, false, entry.firstSector, planned.fixupStartChs.data(), id, 0);
            CalcCylHeadSect(destination, true, entry.firstSector + entry.sectorCount - 1, planned.fixupEndChs.data(),
                            id, 0);
        }
        plan.partitions.push_back(planned);
    }
}

PlannedExtendedArea planExtendedArea(ClonePoint& source, ClonePoint& destination)
{
    return extendedArea(source, destination, plannedPhysicalVolumes(source, destination));
}

} // namespace Tovra
