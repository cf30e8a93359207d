#include "tovra/src/core/boot/MbrUpdate/MbrUpdate.h"

#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/LayoutMessageIds.h"
#include "tovra/src/core/destination/DestinationLayout/LayoutWriter.h"
#include "tovra/src/core/destination/DestinationLayout/PartitionLoader.h"
#include "tovra/src/core/layout/PartitionTable/PartitionTable.h"
#include "tovra/src/core/layout/PartitionTypes/PartitionTypes.h"
#include "tovra/src/core/run/Progress/CloneEngineCalls.h"
#include "tovra/src/core/run/RunOptions/LayoutState.h"
#include "tovra/src/core/run/RunState/TovraState.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/ClonePoint/DestinationPlan.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/targets/SectorIo/SectorIo.h"
#include "Utilities/Settings/SettingKeys.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/BlockDevice/BlockDeviceDiskManager.h"
#include "Disk/DiskFormat/MbrBootCode.h"
#include "Disk/DiskFormat/RootPartitionNodeManager.h"

#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace Tovra {

namespace {

constexpr std::size_t kSlots = 446;
constexpr std::uint32_t kCannotReadTable = 40001;

// The sectors of one update, read before any is written.
struct TableSectors {
    ClonePoint* source = nullptr;
    ClonePoint* destination = nullptr;
    std::map<std::int64_t, std::vector<std::uint8_t>> changed;
    std::set<std::int64_t> visited;

    std::vector<std::uint8_t> read(std::int64_t sector);
};

// The entry as the gate planned it, with its CHS addresses; null where no
// layout was planned.
const PlannedPartition* plannedPartitionOf(ClonePoint& destination, const ImagePartitionRecord& entry)
{
    const DestinationPlan* plan = destinationPlanOf(destination);
    if (plan == nullptr || !plan->layoutPlanned)
        return nullptr;
    const PlannedPartition* planned = plan->partitionAt(entry.firstSector, entry.sectorCount);
    return planned != nullptr && planned->chsPlanned ? planned : nullptr;
}

void adjustPartitionTables(TableSectors& sectors, std::int64_t base, std::int64_t table)
{
    Core::TraceScope scope("AdjustPartitionTables");
    // A chain that loops is not followed twice.
    if (!sectors.visited.insert(table).second)
        return;
    std::vector<std::uint8_t> sector = sectors.read(table);
    bool changed = false;
    const ImageDriveRecord& to = sectors.destination->getDriveRecord();
    std::vector<std::int64_t> next;
    for (int i = 0; i < 4; ++i) {
        std::uint8_t* slot = sector.data() + kSlots + 16 * i;
        if (slot[4] == 0)
            continue;
        const std::uint32_t counter = ++mbrPartitionCounter();
        for (const ImagePartitionRecord& entry : to.partitions) {
            if (entry.order != counter || entry.systemId != slot[4])
                continue;
            const bool container = IsExtended(slot[4]);
            const std::int64_t first = entry.firstSector - (container ? base : table);
            Core::storeLittleEndian32(slot + 8, static_cast<std::uint32_t>(first));
            Core::storeLittleEndian32(slot + 12, static_cast<std::uint32_t>(entry.sectorCount));
            if (const PlannedPartition* planned = plannedPartitionOf(*sectors.destination, entry)) {
                std::memcpy(slot + 1, planned->fixupStartChs.data(), 3);
                std::memcpy(slot + 5, planned->fixupEndChs.data(), 3);
            } else {
                MbrSlot& scratch = scratchMbrSlot();
                scratch.startLba = static_cast<std::uint32_t>(first);
                scratch.sectorCount = static_cast<std::uint32_t>(entry.sectorCount);
                FormatCylHeadSectData(*sectors.destination, slot[4], container ? base : table, 0);
                std::memcpy(slot + 1, scratch.startChs.data(), 3);
                std::memcpy(slot + 5, scratch.endChs.data(), 3);
            }
            changed = true;
            break;
        }
        if (IsExtended(slot[4]))
            adjustPartitionTables(sectors, base, base + Core::loadLittleEndian32(slot + 8));
    }
    if (changed)
        sectors.changed[table] = sector;
}

// Sectors of the destination disk, each read checked before it is used.
std::vector<std::uint8_t> readChecked(ClonePoint& destination, std::int64_t sector, std::uint64_t count)
{
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(bytesPerSectorOf(destination.getDriveRecord()) *
                                                              static_cast<std::int64_t>(count)));
    if (DiskRead(destination.getDriveRecord().drive, static_cast<std::uint64_t>(sector), count, buffer.data(), 1) != 0)
        raiseInternalError(static_cast<int>(kCannotReadTable), "Cannot read MBR");
    return buffer;
}

void writeChecked(ClonePoint& destination, std::int64_t sector, std::uint64_t count, const std::uint8_t* data)
{
    if (DiskWrite(destination.getDriveRecord().drive, static_cast<std::uint64_t>(sector), count, data, 1) != 0)
        raiseInternalError(static_cast<int>(kCannotReadTable + 1), "Cannot write MBR");
}

std::vector<std::uint8_t> TableSectors::read(std::int64_t sector)
{
    return readChecked(*destination, sector, 1);
}

CloneEngineCalls* cloner()
{
    return getCloneEngine(Corvane::CorvaneMgr::getStaticHandle());
}

// The program's own boot code, with its virtual boot partition mark.
bool ownBootCodeWithMark(const std::uint8_t* sector)
{
    const std::uint8_t* own = Disk::getBuiltInMbrBootCode();
    return std::memcmp(sector + 3, own + 3, 4) == 0 && sector[429] == 'V' && sector[430] == 'P';
}

} // namespace

bool FixupMasterBootRecord(ClonePoint& source, ClonePoint& destination, bool throwIt)
{
    Disk::VolumeContainerManager* containers = volumeContainerService();
    Corvane::CorvaneMgr& manager = Corvane::CorvaneMgr::getStaticHandle();
    auto* nodes = dynamic_cast<Disk::RootPartitionNodeManager*>(manager.getObjectByName("RootPartitionNodeManager"));
    auto* devices = dynamic_cast<Disk::BlockDeviceDiskManager*>(manager.getObjectByName("BlockDeviceDiskManager"));
    const Disk::DiskDriveRef drive = getTovraDisk(destination.getDriveRecord().drive, true);
    const Disk::PartitionNodePtr root =
        nodes != nullptr && devices != nullptr ? nodes->getRootNode(devices->getBlockDeviceDisk(drive)) : nullptr;
    if (containers == nullptr || !root) {
        RaiseOrShowError(throwIt, 3, static_cast<int>(ERROR_DEST_DRIVE_TOO_SMALL));
        return false;
    }
    return FixupMasterBootRecord(*containers, root, source, destination, throwIt);
}

bool FixupMasterBootRecord(Disk::VolumeContainerManager& containers, const std::shared_ptr<Disk::PartitionNode>& root,
                           ClonePoint& source, ClonePoint& destination, bool throwIt)
{
    Core::TraceScope scope("FixupMasterBootRecord");
    if (CloneEngineCalls* engine = cloner())
        engine->displayMessage(MSG_CONFIGURING_DESTINATION_DISK_LAYOUT);
    std::uint8_t* mbr = destination.getDriveRecord().mbr.data();
    if (restoreFixupOptions().writeSourceMbrFirst)
        std::memcpy(mbr, readChecked(destination, 0, 1).data(), 512);
    else
        std::memcpy(mbr, source.getDriveRecord().mbr.data(), 512);
    if (ownBootCodeWithMark(mbr)) {
        mbr[429] = ' ';
        mbr[430] = ' ';
    }
    const bool stored = StorePartitionInfo(containers, root, source, destination, mbr, throwIt);
    if (stored)
        std::memcpy(mbr, readChecked(destination, 0, 1).data(), 512);
    if (CloneEngineCalls* engine = cloner())
        engine->clearMessage();
    return stored;
}

void FixupOS2BootMgrPartition(ClonePoint& source, ClonePoint& destination, std::size_t index)
{
    Core::TraceScope scope("FixupOS2BootMgrPartition");
    ImageDriveRecord& to = destination.getDriveRecord();
    if (index >= to.partitions.size())
        return;
    if (CloneEngineCalls* engine = cloner())
        engine->displayMessage(MSG_FIXING_OS2_BOOT_MANAGER_PARTITION);
    const ImagePartitionRecord& entry = to.partitions[index];
    std::vector<std::uint8_t> sectors = readChecked(destination, entry.firstSector, 4);
    if (sectors.size() < 0x800)
        sectors.resize(0x800);
    std::uint8_t chs[3] = {};
    const PlannedPartition* planned = plannedPartitionOf(destination, entry);
    if (planned != nullptr)
        std::memcpy(chs, planned->fixupStartChs.data(), 3);
    if (planned != nullptr ? planned->startPastBiosRange
                           : CalcCylHeadSect(destination, false, entry.firstSector, chs, entry.systemId, 0))
        raiseSystemError(static_cast<int>(ERROR_CANNOT_LOAD_OS2_BOOT_MGR_PASSED_1023));
    sectors[0x4D] = static_cast<std::uint8_t>(chs[1] + 1);
    sectors[0x4E] = chs[2];
    sectors[0x51] = chs[1];
    sectors[0x52] = chs[2];
    const std::uint8_t* target = to.mbr.data() + kSlots;
    const std::uint8_t* from = source.getDriveRecord().mbr.data() + kSlots;
    if (index < 4) {
        std::memcpy(sectors.data() + 0x200, target + 16 * index, 4);
        sectors[0x202] = static_cast<std::uint8_t>((sectors[0x202] & 0xF4) | 0x04);
    }
    for (int e = 0; e < 32; ++e) {
        std::uint8_t* menu = sectors.data() + 0x601 + 16 * e;
        if (menu[4] == 0)
            continue;
        int used = 0;
        for (int k = 0; k < 4; ++k) {
            const std::uint8_t* slot = from + 16 * k;
            if (Core::loadLittleEndian32(slot + 8) == 0)
                continue;
            if (std::memcmp(slot + 1, menu, 3) == 0) {
                std::memcpy(menu, target + 16 * used + 1, 3);
                break;
            }
            ++used;
        }
    }
    writeChecked(destination, entry.firstSector, 4, sectors.data());
    if (CloneEngineCalls* engine = cloner())
        engine->clearMessage();
}

std::uint32_t& mbrPartitionCounter()
{
    static std::uint32_t counter = 0;
    return counter;
}

void UpdateMasterBootRecord(ClonePoint& source, ClonePoint& destination)
{
    Core::TraceScope scope("UpdateMasterBootRecord");
    if (destination.get(Utilities::Keys::kFlagMBR) == 'N')
        return;
    TableSectors sectors;
    sectors.source = &source;
    sectors.destination = &destination;
    std::vector<std::uint8_t> first = sectors.read(0);
    std::memcpy(first.data(), destination.getDriveRecord().mbr.data(), 512);
    if (source.get(Utilities::Keys::kFlagForensic)) {
        mbrPartitionCounter() = 0;
        sectors.visited.insert(0);
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t* slot = first.data() + kSlots + 16 * i;
            if (slot[4] == 0)
                continue;
            if (IsExtended(slot[4])) {
                const std::int64_t start = Core::loadLittleEndian32(slot + 8);
                adjustPartitionTables(sectors, start, start);
            }
            ++mbrPartitionCounter();
        }
    }
    writeChecked(destination, 0, 1, first.data());
    for (const auto& [sector, bytes] : sectors.changed)
        writeChecked(destination, sector, 1, bytes.data());
}

} // namespace Tovra
