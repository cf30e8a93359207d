#include "tovra/src/core/destination/DestinationLayout/DestinationTrim.h"

#include "Disk/PartitionNode/GptTable/GptHeader.h"
#include "Utilities/Settings/SettingKeys.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/destination/DestinationLayout/PartitionLoader.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/base/MessageIds/LayoutMessageIds.h"
#include "tovra/src/core/drivers/Ntfs/Load/SkipSectors.h"
#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/layout/PartitionTable/PartitionTable.h"
#include "tovra/src/core/layout/PartitionTypes/PartitionTypes.h"
#include "tovra/src/core/targets/RecoveryServer/RecoveryFilesystemServer.h"
#include "tovra/src/core/run/Progress/CloneEngineCalls.h"
#include "tovra/src/core/run/RunState/TovraState.h"
#include "tovra/src/core/targets/SectorIo/SectorIo.h"
#include "tovra/src/core/layout/VolumeSettings/VolumeSettings.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/Drive/DiskDriveNormal.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "Disk/VolumeContainer/VolumeContainer.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "Disk/VolumeProperties/VolumeProperties.h"
#include "Platform/Version.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

namespace Tovra {

namespace {

using Disk::SectorRangeList;
using Disk::VolumeProperties;

// Windows 6.2 build 9200 or later trims a partition itself.
bool windowsTrimsPartitions()
{
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExA(&info))
        return false;
    return info.dwMajorVersion > 6 ||
           (info.dwMajorVersion == 6 && info.dwMinorVersion >= 2 && info.dwBuildNumber >= 9200);
}

void keepTableSectors(SectorRangeList& ranges, const TableSectorReader& read, std::uint64_t total)
{
    for (const SectorRangeList::Range& range : tableSectorRanges(read, total))
        ranges.remove(range.first, range.count);
}

// The sectors kept for preserved files: the skip set and the runs in use of
// the disk's recovery filesystem.
void keepPreservedSectors(SectorRangeList& ranges, int disk)
{
    for (const SkipSectorRange& range : SkipSectors::ranges())
        ranges.remove(range.first, range.end - range.first);
    const RecoveryFilesystemServer* server = findRecoveryFilesystemServer();
    if (server == nullptr || !server->isRecoveryFilesystemOnDisk(disk))
        return;
    const std::shared_ptr<Filesystem::RecoveryFilesystem> recovery = server->getExistingRecoveryFilesystem();
    if (!recovery)
        return;
    for (std::uint64_t at = 0;;) {
        std::int64_t first = -1;
        const auto length = static_cast<std::uint64_t>(
            std::max<std::int64_t>(0, recovery->findNextForwardRunInUse(static_cast<std::int64_t>(at), first)));
        if (first < 0)
            break;
        const auto begin = static_cast<std::uint64_t>(first);
        const std::uint64_t end = length > UINT64_MAX - begin ? UINT64_MAX : begin + length;
        ranges.remove(begin, end - begin);
        // A run that does not move the walk on ends it.
        if (end <= at || end == UINT64_MAX)
            break;
        at = end;
    }
}

void statusMessage(std::uint32_t id)
{
    if (CloneEngineCalls* cloner = getCloneEngine(Corvane::CorvaneMgr::getStaticHandle()))
        cloner->displayMessage(id);
}

void clearStatus()
{
    if (CloneEngineCalls* cloner = getCloneEngine(Corvane::CorvaneMgr::getStaticHandle()))
        cloner->clearMessage();
}

} // namespace

std::vector<SectorRangeList::Range> tableSectorRanges(const TableSectorReader& read, std::uint64_t total)
{
    std::vector<SectorRangeList::Range> kept;
    const auto keep = [&kept, total](std::uint64_t first, std::uint64_t count) {
        if (first < total && count > 0)
            kept.push_back({first, std::min(count, total - first)});
    };
    keep(0, 1);
    std::vector<std::uint8_t> sector;
    const auto signed512 = [](const std::vector<std::uint8_t>& bytes) {
        return bytes.size() >= 512 && bytes[510] == 0x55 && bytes[511] == 0xAA;
    };
    if (!read(0, sector) || !signed512(sector))
        return kept;
    // The chains of extended boot records, each followed once.
    bool protective = false;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> pending;
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t* slot = sector.data() + 446 + 16 * i;
        if (IsExtended(slot[4])) {
            const std::uint64_t base = Core::loadLittleEndian32(slot + 8);
            pending.emplace_back(base, base);
        }
        protective = protective || slot[4] == 0xEE;
    }
    std::set<std::uint64_t> seen;
    while (!pending.empty()) {
        const auto [base, table] = pending.back();
        pending.pop_back();
        if (table == 0 || table >= total || !seen.insert(table).second)
            continue;
        keep(table, 1);
        std::vector<std::uint8_t> ebr;
        if (!read(table, ebr) || !signed512(ebr))
            continue;
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t* slot = ebr.data() + 446 + 16 * i;
            if (IsExtended(slot[4]))
                pending.emplace_back(base, base + Core::loadLittleEndian32(slot + 8));
        }
    }
    if (!protective || total < 2)
        return kept;
    for (const std::uint64_t at : {std::uint64_t{1}, total - 1}) {
        std::vector<std::uint8_t> header;
        if (!read(at, header) || header.size() < 96)
            continue;
        const Disk::GptHeader gpt(header.data());
        if (!gpt.hasSignature())
            continue;
        const std::uint64_t firstUsable = gpt.getFirstUsableLba();
        const std::uint64_t lastUsable = gpt.getLastUsableLba();
        keep(0, firstUsable);
        if (lastUsable < total)
            keep(lastUsable + 1, total - lastUsable - 1);
        keep(gpt.getMyLba(), 1);
        keep(gpt.getAlternateLba(), 1);
    }
    return kept;
}

SectorRangeList trimRanges(Disk::VolumeContainerManager& containers, ClonePoint& destination, int partition)
{
    Core::TraceScope scope("trimRanges");
    ImageDriveRecord& record = destination.getDriveRecord();
    const std::uint64_t bytesPerSector = static_cast<std::uint64_t>(bytesPerSectorOf(record));
    const Disk::VolumeContainerPtr container = containers.findPrimaryContainer(record.drive);
    std::shared_ptr<Disk::BlockDevice> disk;
    if (container) {
        const Disk::VolumeList disks = container->getDisks();
        if (!disks.empty() && disks.front())
            disk = disks.front()->getBlockDevice();
    }
    std::uint64_t total = static_cast<std::uint64_t>(std::max<std::int64_t>(record.totalSectors, 0));
    if (disk)
        total = std::max(total, static_cast<std::uint64_t>(disk->getAbsoluteLba(0) + disk->getBlockCount()));
    const TableSectorReader read = [&](std::uint64_t sector, std::vector<std::uint8_t>& bytes) {
        bytes.assign(static_cast<std::size_t>(std::max<std::uint64_t>(bytesPerSector, 512)), 0);
        if (disk) {
            const std::uint64_t base = disk->getAbsoluteLba(0);
            if (sector < base || sector - base >= disk->getBlockCount())
                return false;
            try {
                return disk->read(sector - base, 1, bytes.data(), true);
            } catch (...) {
                return false;
            }
        }
        return DiskRead(record.drive, sector, 1, bytes.data(), 1) == 0;
    };

    SectorRangeList ranges;
    if (partition < 0) {
        std::uint64_t e = 0;
        const Disk::VolumeList extents = container ? container->getExtents() : Disk::VolumeList{};
        bool added = false;
        for (const Disk::PartitionNodePtr& node : extents) {
            const auto device = node ? node->getBlockDevice() : nullptr;
            if (!device)
                continue;
            e = device->getAbsoluteLba(0);
            ranges.add(e, device->getBlockCount());
            added = true;
        }
        if (!added)
            ranges.add(0, total);
        if (container) {
            for (const Utilities::PropertySet& set : container->createAllVolumePropertySets()) {
                const VolumeProperties volume(set);
                for (std::uint64_t i = 0; i < volume.numberOfExtents(); ++i) {
                    if (!volume.isExtentStartAvailable(i))
                        continue;
                    const std::uint64_t bytes = volume.isExtentMaximumSizeAvailable(i) ? volume.getExtentMaximumSize(i)
                                                : volume.isExtentMinimumSizeAvailable(i)
                                                    ? volume.getExtentMinimumSize(i)
                                                    : 0;
                    ranges.remove(e + volume.getExtentStart(i) / bytesPerSector,
                                  (bytes + bytesPerSector - 1) / bytesPerSector);
                }
            }
            if (static_cast<std::uint32_t>(container->getPartitionNodeFormat()) == kFormatBiosDisk &&
                record.sectorsPerTrack > 1)
                ranges.remove(1, static_cast<std::uint64_t>(record.sectorsPerTrack) - 1);
        }
    } else if (static_cast<std::size_t>(partition) < record.partitions.size()) {
        const ImagePartitionRecord& entry = record.partitions[static_cast<std::size_t>(partition)];
        const auto device = entry.partitionLink ? entry.partitionLink->getBlockDevice() : nullptr;
        if (device)
            ranges.add(device->getAbsoluteLba(0), device->getBlockCount());
        else if (entry.firstSector >= 0 && entry.sectorCount > 0)
            ranges.add(static_cast<std::uint64_t>(entry.firstSector), static_cast<std::uint64_t>(entry.sectorCount));
    }

    keepPreservedSectors(ranges, record.drive);
    // The bad sectors collected for the destination, in runs.
    std::vector<std::uint64_t> bad = destination.getBadSectors();
    std::sort(bad.begin(), bad.end());
    for (std::size_t i = 0; i < bad.size();) {
        std::size_t j = i + 1;
        while (j < bad.size() && bad[j] <= bad[j - 1] + 1)
            ++j;
        ranges.remove(bad[i], bad[j - 1] - bad[i] + 1);
        i = j;
    }
    if (const Disk::DiskDriveRef drive = getTovraDisk(record.drive, false)) {
        for (const auto& [first, count] : Disk::kestrowBlockRanges(drive.get()))
            ranges.remove(first, count);
    }
    keepTableSectors(ranges, read, total);
    return ranges;
}

void decideTrimSectors(ClonePoint& destination, int partition)
{
    if (Disk::VolumeContainerManager* containers = volumeContainerService())
        decideTrimSectors(*containers, destination, partition);
}

void decideTrimSectors(Disk::VolumeContainerManager& containers, ClonePoint& destination, int partition)
{
    Core::TraceScope scope("decideTrimSectors");
    if (partition != -1 && windowsTrimsPartitions())
        return;
    if (!settingsFlag(Utilities::Keys::kTrimSectors))
        return;
    const Disk::DiskDriveRef drive = getTovraDisk(destination.getDriveRecord().drive, false);
    if (!drive)
        return;
    const std::shared_ptr<Disk::AtaDevice> ata = drive->getAtaDevice();
    if (!ata || !ata->isTrimSupported())
        return;
    statusMessage(MSG_TRIM_DESTINATION_DISK);
    drive->flushCache(0, -1);
    ata->trimRanges(trimRanges(containers, destination, partition));
    clearStatus();
}

} // namespace Tovra
