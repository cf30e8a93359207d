#include "tovra/src/core/operations/CopyOperations/DestinationPreparation.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/PartitionNode/GptTable/GptHeader.h"
#include "Disk/PartitionNode/PartitionNodeRole.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "Filesystem/Mounter/FilesystemMounter.h"
#include "Utilities/Settings/SettingKeys.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/ClonePoint/DestinationPlan.h"
#include "tovra/src/core/destination/DestinationLayout/FreeSpace.h"
#include "tovra/src/core/destination/DestinationLayout/PartitionLoader.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/network/Dispatch/DiskDispatch.h"
#include "tovra/src/core/base/DebugLog.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/boot/MbrUpdate/MbrUpdate.h"
#include "tovra/src/core/base/MessageIds/CopyMessageIds.h"
#include "tovra/src/core/layout/PartitionTable/PartitionTable.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace Tovra {

namespace {

constexpr char kBitLockerSignature[] = "-FVE-FS-";
// Larger entry arrays than this are not believed (the usual one is 16 KiB).
constexpr std::uint64_t kMaxEntryArrayBytes = 1u << 20;
constexpr std::uint64_t kDefaultEntryArrayBytes = 16384;

std::uint32_t sectorSize(const ImageDriveRecord& record)
{
    return record.bytesPerSector == 0 ? 512 : record.bytesPerSector;
}

void readSector(ClonePoint& point, std::uint64_t sector, std::uint8_t* buffer)
{
    if (ReadDiskSectors(nullptr, &point, point.getDriveRecord(), sector, buffer, 1, false, false) != 0)
        raiseSystemError(static_cast<int>(ERROR_RAW_DISK_READ), static_cast<unsigned long long>(sector),
                         static_cast<int>(point.getDriveRecord().drive) + 1);
}

void writeSectors(ClonePoint& point, std::uint64_t sector, std::uint64_t count, const std::uint8_t* buffer)
{
    if (WriteDiskSectors(nullptr, &point, point.getDriveRecord(), sector, buffer, count, true, false, false) != 0)
        raiseSystemError(static_cast<int>(ERROR_RAW_DISK_WRITE), static_cast<unsigned long long>(sector),
                         static_cast<int>(point.getDriveRecord().drive) + 1);
}

// The sectors the disk's new MBR gives to partitions (extended containers
// with their boot records included): [low, high).
void mbrTableSpan(ClonePoint& point, std::uint64_t& low, std::uint64_t& high)
{
    const ImageDriveRecord& record = point.getDriveRecord();
    std::vector<std::uint8_t> sector(sectorSize(record));
    readSector(point, 0, sector.data());
    low = static_cast<std::uint64_t>(record.totalSectors);
    high = 0;
    for (std::size_t slot = 0; slot < 4; ++slot) {
        const std::uint8_t* entry = sector.data() + 446 + slot * 16;
        const std::uint64_t first = Core::loadLittleEndian32(entry + 8);
        const std::uint64_t count = Core::loadLittleEndian32(entry + 12);
        if (entry[4] == 0 || count == 0)
            continue;
        low = std::min(low, first);
        high = std::max(high, first + count);
    }
}

struct GptCopy {
    std::uint64_t header = 0;
    std::uint64_t entries = 0;
    std::uint64_t entrySectors = 0;
};

// The GPT header at sector, with the place of its entry array; false when the
// sector holds none.
bool gptHeaderAt(ClonePoint& point, std::uint64_t sector, GptCopy& copy)
{
    const ImageDriveRecord& record = point.getDriveRecord();
    const std::uint32_t size = sectorSize(record);
    std::vector<std::uint8_t> buffer(size);
    readSector(point, sector, buffer.data());
    const Disk::GptHeader gpt(buffer.data());
    if (!gpt.hasSignature())
        return false;
    copy.header = sector;
    std::uint64_t bytes =
        static_cast<std::uint64_t>(gpt.getNumberOfPartitionEntries()) * gpt.getSizeOfPartitionEntry();
    if (bytes == 0 || bytes > kMaxEntryArrayBytes)
        bytes = kDefaultEntryArrayBytes;
    copy.entrySectors = (bytes + size - 1) / size;
    copy.entries = gpt.getPartitionEntryLba();
    const auto total = static_cast<std::uint64_t>(record.totalSectors);
    // An entry array that does not lie beside its header on the disk is
    // taken where the standard puts it.
    if (copy.entries < 2 || copy.entries + copy.entrySectors > total)
        copy.entries = sector == 1 ? 2 : sector - copy.entrySectors;
    return true;
}

} // namespace

void linkWholeDiskEntry(ClonePoint& point)
{
    ImageDriveRecord& record = point.getDriveRecord();
    for (ImagePartitionRecord& entry : record.partitions)
        if (!entry.partitionLink && entry.firstSector == 0 && entry.sectorCount > 0 &&
            (entry.sectorCount == record.totalSectors || point.get(Utilities::Keys::kFlagImageRaw)))
            entry.partitionLink = getDiskRootNode(record.drive);
}

std::vector<ImagePartitionRecord> computeDiskLayout(ClonePoint& source, ClonePoint& destination)
{
    Core::TraceScope scope("computeDiskLayout");
    std::vector<ImagePartitionRecord> present = destination.getDriveRecord().partitions;
    SortPartitionTable(source.getDriveRecord(), true);
    AllocateSpaceToPartitions(source, destination, true, false);
    return present;
}

std::vector<ImagePartitionRecord> planDiskLayout(ClonePoint& source, ClonePoint& destination)
{
    Core::TraceScope scope("planDiskLayout");
    const DestinationPlan* plan = destinationPlanOf(destination);
    if (plan == nullptr || !plan->layoutPlanned) {
        DebugPrintf("No layout was planned at the gate: the copy lays the destination out itself\n");
        return computeDiskLayout(source, destination);
    }
    ImageDriveRecord& from = source.getDriveRecord();
    ImageDriveRecord& to = destination.getDriveRecord();
    std::vector<ImagePartitionRecord> present = to.partitions;
    SortPartitionTable(from, true);
    // Entry i of the plan receives source partition i.
    if (plan->layout.size() != from.partitions.size())
        raiseInternalError(40018, "The source has %zu partitions, the destination's plan %zu", from.partitions.size(),
                           plan->layout.size());
    to.partitions = plan->layout;
    to.sectorsUsed = plan->sectorsUsed;
    source.setProgressTotal(static_cast<std::uint64_t>(
        source.get(Utilities::Keys::kFlagImageRaw) ? from.totalSectors : from.estimatedUsed));
    return present;
}

bool writeDiskLayout(ClonePoint& source, ClonePoint& destination)
{
    Core::TraceScope scope("writeDiskLayout");
    ImageDriveRecord& to = destination.getDriveRecord();
    // The layout writer sorts the entries into disk order and may move all
    // of them up by the same amount: rank by start links each to its source.
    std::vector<std::int64_t> planned;
    for (const ImagePartitionRecord& entry : to.partitions)
        planned.push_back(entry.firstSector);
    if (!FixupMasterBootRecord(source, destination, true))
        return false;
    if (to.partitions.size() != planned.size())
        raiseInternalError(40018, "The destination layout has %zu partitions, %zu planned", to.partitions.size(),
                           planned.size());
    std::vector<std::size_t> byStart(planned.size());
    std::iota(byStart.begin(), byStart.end(), std::size_t{0});
    std::stable_sort(byStart.begin(), byStart.end(),
                     [&](std::size_t a, std::size_t b) { return planned[a] < planned[b]; });
    std::vector<ImagePartitionRecord> ordered(planned.size());
    for (std::size_t rank = 0; rank < byStart.size(); ++rank)
        ordered[byStart[rank]] = std::move(to.partitions[rank]);
    to.partitions = std::move(ordered);
    return true;
}

bool hasBitLockerVolume(ClonePoint& destination, const std::vector<ImagePartitionRecord>& volumes,
                        std::int64_t offset)
{
    Core::TraceScope scope("hasBitLockerVolume");
    const std::uint32_t size = sectorSize(destination.getDriveRecord());
    std::vector<std::uint8_t> sector(size);
    bool found = false;
    for (const ImagePartitionRecord& volume : volumes) {
        if ((offset >= 0 && volume.firstSector != offset) || volume.sectorCount <= 0)
            continue;
        const auto first = static_cast<std::uint64_t>(volume.firstSector);
        readSector(destination, first, sector.data());
        if (std::memcmp(sector.data() + 3, kBitLockerSignature, 8) != 0)
            continue;
        clearVolumeStart(destination, volume.firstSector);
        found = true;
    }
    return found;
}

void clearVolumeStart(ClonePoint& destination, std::int64_t firstSector)
{
    Core::TraceScope scope("clearVolumeStart");
    if (firstSector < 0)
        return;
    const std::vector<std::uint8_t> zeros(sectorSize(destination.getDriveRecord()));
    writeSectors(destination, static_cast<std::uint64_t>(firstSector), 1, zeros.data());
}

bool removeGptStructures(ClonePoint& destination)
{
    Core::TraceScope scope("removeGptStructures");
    const ImageDriveRecord& record = destination.getDriveRecord();
    const auto total = static_cast<std::uint64_t>(record.totalSectors);
    if (total < 3)
        return false;
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    mbrTableSpan(destination, low, high);
    std::vector<GptCopy> copies;
    GptCopy primary;
    GptCopy backup;
    if (gptHeaderAt(destination, 1, primary))
        copies.push_back(primary);
    if (gptHeaderAt(destination, total - 1, backup))
        copies.push_back(backup);
    const std::uint32_t size = sectorSize(record);
    std::vector<std::uint8_t> zeros(size);
    // Only sectors outside the new table's partitions are cleared: what lies
    // inside is the restored data's.
    auto clear = [&](std::uint64_t first, std::uint64_t count) {
        for (std::uint64_t s = first; s < first + count && s < total; ++s)
            if (s != 0 && (s < low || s >= high))
                writeSectors(destination, s, 1, zeros.data());
    };
    for (const GptCopy& copy : copies) {
        clear(copy.header, 1);
        clear(copy.entries, copy.entrySectors);
    }
    return !copies.empty();
}

void collectDestinationBadClusters(ClonePoint& destination, std::int64_t partitionStart)
{
    Core::TraceScope scope("collectDestinationBadClusters");
    if (!destination.get(Utilities::Keys::kBadClusterIdentify))
        return;
    auto* mounter = dynamic_cast<Filesystem::FilesystemMounter*>(
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName("FilesystemMounter"));
    Disk::VolumeContainerManager* containers = volumeContainerService();
    if (mounter == nullptr || containers == nullptr)
        return;
    const int disk = destination.getDriveRecord().drive;
    for (const auto& container : containers->findContainers(disk)) {
        for (const Disk::PartitionNodePtr& volume : container->getVolumes(disk)) {
            if (!volume || !Disk::isVolumeRole(volume->getRole()) || !volume->getBlockDevice())
                continue;
            const std::uint64_t start = volume->getBlockDevice()->getAbsoluteLba(0);
            if (partitionStart >= 0 && start != static_cast<std::uint64_t>(partitionStart))
                continue;
            Filesystem::FilesystemStatus status;
            const Filesystem::FileBasedFilesystemRef fs = mounter->getFilesystem(status, volume, 0, false);
            if (!fs)
                continue;
            const std::uint64_t bytesPerSector = volume->getBlockDevice()->getBytesPerBlock();
            const std::uint64_t perCluster = bytesPerSector != 0 ? fs->getClusterSize() / bytesPerSector : 0;
            if (perCluster == 0)
                continue;
            std::vector<std::pair<std::int64_t, std::int64_t>> runs;
            fs->getBadClusters(runs);
            const std::uint64_t base = start + fs->getClusterBaseInSectors();
            for (const auto& [first, length] : runs)
                destination.addSectorRange(base + static_cast<std::uint64_t>(first) * perCluster,
                                           static_cast<std::uint64_t>(length) * perCluster);
        }
    }
}

} // namespace Tovra
