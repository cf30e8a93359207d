#include "tovra/src/core/destination/DestinationLayout/SystemIds.h"

#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/destination/DestinationLayout/PartitionLoader.h"
#include "tovra/src/core/destination/DestinationLayout/PartitionSizes.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/drivers/Fat/FatGeometry.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/LayoutMessageIds.h"
#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/layout/PartitionTable/PartitionTable.h"
#include "tovra/src/core/layout/PartitionTypes/PartitionTypes.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/targets/SectorIo/SectorIo.h"

#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/Drive/DiskDriveDescriptor.h"
#include "Disk/PartitionNode/Bios/BiosBootRecord.h"
#include "Disk/PartitionNode/Bios/BiosSystemId.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBiosPartition.h"
#include "Disk/PartitionNode/Gpt/GptPartitionType.h"
#include "Disk/PartitionNode/Gpt/PartitionNodeGptPartition.h"
#include "Disk/PartitionNode/GptTable/GptRecord.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "Disk/VolumeProperties/VolumePropertiesGpt.h"

#include <algorithm>
#include <vector>

namespace Tovra {

namespace {

constexpr std::int64_t kLargestFat12 = 32713;
constexpr std::int64_t kLargestSmallFat16 = 65535;
constexpr auto kSmallestFat32 = static_cast<std::int64_t>(kSmallestFat32Conversion);

bool startsOnDisk(const Disk::PartitionNodePtr& node, int disk, std::uint64_t first)
{
    const auto device = node->getBlockDevice();
    if (device == nullptr)
        return false;
    for (const Disk::DiskExtent& e : device->getExtents())
        if (e.drive != nullptr && e.drive->getUserInterfaceId() == disk && e.start == first)
            return true;
    return false;
}

// A GPT partition of a type this system does not know is no volume, but a
// partition still: one to restore or copy into.
Disk::PartitionNodePtr unknownGptPartitionAt(const Disk::PartitionNodePtr& node, int disk, std::uint64_t first)
{
    if (dynamic_cast<Disk::PartitionNodeGptPartition*>(node.get()) != nullptr &&
        node->getRole() == Disk::PartitionNodeRole::Unknown && startsOnDisk(node, disk, first))
        return node;
    if (!node->isContainer())
        return nullptr;
    for (std::uint64_t i = 0; i < node->getChildCount(); ++i)
        if (Disk::PartitionNodePtr found = unknownGptPartitionAt(node->getChild(i), disk, first))
            return found;
    return nullptr;
}

Disk::PartitionNodePtr destinationPartitionAt(Disk::VolumeContainerManager& containers, int disk, std::uint64_t first)
{
    if (Disk::PartitionNodePtr volume = containers.findVolumeOnDisk(disk, first))
        return volume;
    for (const Disk::VolumeContainerPtr& container : containers.getVolumeContainers())
        for (const Disk::PartitionNodePtr& root : container->getDisks())
            if (Disk::PartitionNodePtr found = unknownGptPartitionAt(root, disk, first))
                return found;
    return nullptr;
}

// sectors in 512-byte units, on a disk of units of them a sector.
bool fat32Fits(std::int64_t sectors, std::uint32_t units)
{
    return sectors > 0 &&
           chooseFatLayout(FatKind::Fat32, static_cast<std::uint64_t>(sectors), false, units).kind == FatKind::Fat32;
}

} // namespace

void CalcDestSystemId(ClonePoint& point, ClonePoint& geometry, ImagePartitionRecord& destination,
                      const ImagePartitionRecord& source)
{
    Core::TraceScope scope("CalcDestSystemId");
    const std::uint8_t s = source.systemId;
    if (!IsFat(s) || IsDiagnosticId(s) || s == 0xEF) {
        destination.systemId = s;
        return;
    }
    const EngineRunFlags& fat = engineRunFlags();
    // The FAT limits count 512-byte sectors.
    const std::int64_t units = std::max<std::int64_t>(bytesPerSectorOf(geometry.getDriveRecord()) / 512, 1);
    const std::int64_t n = destination.sectorCount * units;
    std::uint8_t c = s & 0x0F;
    // A sector copy keeps its filesystem, so it keeps its FAT type.
    if (source.gflags & CF_SECTOR_COPY) {
        c = xint13SystemId(point, geometry, destination, c);
        destination.systemId = static_cast<std::uint8_t>((s & 0xF0) | c);
        return;
    }
    c = s;
    // A FAT32 stays FAT32 wherever it can keep 65525 clusters.
    if (IsFat32(s))
        c = fat32Fits(n, static_cast<std::uint32_t>(units)) ? 0x0B : 0x06;
    else if (fat.fat32Conversion)
        c = n < kSmallestFat32 ? 0x06 : 0x0B;
    if (IsFat16(c)) {
        const std::int64_t limit =
            (fat.fat64kClusters || (source.gflags & CF_NT_FAT16)) && !fat.fatLimit ? kLargestNtFat16Sectors
                                                                                   : kLargestFat16Sectors;
        if (n <= kLargestFat12)
            c = 0x01;
        else if (n <= kLargestSmallFat16)
            c = 0x04;
        else if (n > limit && fat.fat32Conversion)
            c = 0x0B;
        else
            c = 0x06;
    }
    c = xint13SystemId(point, geometry, destination, c);
    destination.systemId = static_cast<std::uint8_t>((s & 0xF0) | c);
}

void AssignDestProperties(ClonePoint& point, ClonePoint& geometry, ImagePartitionRecord& destination,
                          const ImagePartitionRecord& source)
{
    Core::TraceScope scope("AssignDestProperties");
    destination.extraProperties = source.extraProperties;
    CalcDestSystemId(point, geometry, destination, source);
}

void set_dst_system_ids(ClonePoint& source, ClonePoint& destination)
{
    Core::TraceScope scope("set_dst_system_ids");
    ImageDriveRecord& from = source.getDriveRecord();
    ImageDriveRecord& to = destination.getDriveRecord();
    const std::size_t count = std::min(from.partitions.size(), to.partitions.size());
    for (std::size_t i = 0; i < count; ++i)
        CalcDestSystemId(source, destination, to.partitions[i], from.partitions[i]);
}

bool ConfirmSystemIdChanges(ClonePoint& source, ClonePoint& destination, int count)
{
    Core::TraceScope scope("ConfirmSystemIdChanges");
    if (count <= 0)
        return true;
    const ImageDriveRecord& from = source.getDriveRecord();
    const ImageDriveRecord& to = destination.getDriveRecord();
    // The FAT limits count 512-byte sectors, whatever either disk's are.
    const std::int64_t fromUnits = std::max<std::int64_t>(diskSectorSizeOf(from, bytesPerSectorOf(to)) / 512, 1);
    const std::int64_t toUnits = std::max<std::int64_t>(bytesPerSectorOf(to) / 512, 1);
    const std::size_t i0 = source.getCurrentVolume();
    const std::size_t j0 = destination.getCurrentVolume();
    int k = 0;
    int m = 0;
    for (int n = 0; n < count; ++n) {
        const std::size_t i = i0 + static_cast<std::size_t>(n);
        const std::size_t j = j0 + static_cast<std::size_t>(n);
        if (i >= from.partitions.size() || j >= to.partitions.size())
            break;
        const ImagePartitionRecord& s = from.partitions[i];
        const ImagePartitionRecord& d = to.partitions[j];
        if (s.systemId != d.systemId && IsFat32Partition(s) && IsFat16(d.systemId) &&
            !(IsFat16(s.systemId) && IsFat32Partition(d)))
            ++k;
        if (!(s.gflags & CF_NTFS) && IsFat16(s.systemId) && IsFat16(d.systemId) && !engineRunFlags().fat64kClusters &&
            s.sectorCount * fromUnits <= kLargestFat16Sectors && d.sectorCount * toUnits > kLargestFat16Sectors)
            ++m;
    }
    if (k > 0 && !getQuestionCallback().askYesNoMsg(k == 1 ? QUESTION_CONVERT_FAT32_TO_FAT_PROCEED
                                                           : QUESTION_CONVERT_MORE_FAT32_TO_FAT_PROCEED,
                                                    true, 0))
        return false;
    if (m > 0 && !getQuestionCallback().askYesNoMsg(
                     m == 1 ? QUESTION_CONVERT_FAT16_TO_NTFAT16 : QUESTION_CONVERT_MORE_FAT16_TO_NTFAT16, true, 0))
        return false;
    return true;
}

void UpdatePartitionType(ClonePoint& source, ClonePoint& destination)
{
    Disk::VolumeContainerManager* containers = volumeContainerService();
    if (containers == nullptr) {
        raiseSystemError(static_cast<int>(ERROR_PRIMARY_PARTITION_NOT_FOUND));
    }
    UpdatePartitionType(*containers, source, destination);
}

void UpdatePartitionType(Disk::VolumeContainerManager& containers, ClonePoint& source, ClonePoint& destination)
{
    Core::TraceScope scope("UpdatePartitionType");
    ImageDriveRecord& to = destination.getDriveRecord();
    const std::size_t index = destination.getCurrentVolume();
    if (index >= to.partitions.size())
        raiseSystemError(static_cast<int>(ERROR_PRIMARY_PARTITION_NOT_FOUND));
    const ImagePartitionRecord& e = to.partitions[index];
    const Disk::PartitionNodePtr node =
        destinationPartitionAt(containers, to.drive, static_cast<std::uint64_t>(std::max<std::int64_t>(e.firstSector, 0)));
    if (!node)
        raiseSystemError(static_cast<int>(ERROR_PRIMARY_PARTITION_NOT_FOUND));
    if (auto* bios = dynamic_cast<Disk::PartitionNodeBiosPartition*>(node.get())) {
        if (bios->getSystemId() != e.systemId)
            bios->setSystemId(e.systemId);
        return;
    }
    node->setRoleAndFormat(Disk::roleFromBiosSystemId(e.systemId), Disk::formatFromBiosSystemId(e.systemId));
    auto* gpt = dynamic_cast<Disk::PartitionNodeGptPartition*>(node.get());
    if (gpt != nullptr && to.diskFormat == kFormatGptDisk && source.getDriveRecord().diskFormat == kFormatGptDisk) {
        const Disk::VolumePropertiesGpt wanted(e.extraProperties);
        if (wanted.isTypeAvailable() && wanted.isAttributesAvailable() && wanted.isNameAvailable()) {
            node->setRoleAndFormat(Disk::roleFromGptType(wanted.getType()), Disk::formatFromGptType(wanted.getType()));
            gpt->updateGptRecord(wanted.getType(), gpt->getRecord()->getUniquePartitionGuid(gpt->getSlotIndex()),
                                 wanted.getAttributes(), wanted.getName());
        }
    }
    activateHybridMbrPartition(source, destination);
}

void activateHybridMbrPartition(ClonePoint& source, ClonePoint& destination)
{
    Core::TraceScope scope("activateHybridMbrPartition");
    (void)source;
    ImageDriveRecord& to = destination.getDriveRecord();
    if (to.diskFormat != kFormatGptDisk)
        return;
    std::vector<std::uint8_t> sector(static_cast<std::size_t>(std::max<std::int64_t>(bytesPerSectorOf(to), 512)));
    if (DiskRead(to.drive, 0, 1, sector.data(), 1) != 0 || !Disk::isPartitionTableSector(sector.data()))
        return;
    int candidate = -1;
    bool hfs = false;
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t id = sector[446 + 16 * i + 4];
        if (id == 0)
            continue;
        if (id == 0x06 || id == 0x07 || id == 0x0B || id == 0x0C || id == 0x0E)
            candidate = i;
        hfs = hfs || id == 0xAF;
    }
    if (!hfs || candidate <= 0 || sector[446 + 16 * candidate] == 0x80)
        return;
    for (int i = 0; i < 4; ++i)
        sector[446 + 16 * i] = i == candidate ? 0x80 : 0x00;
    DiskWrite(to.drive, 0, 1, sector.data(), 1);
}

} // namespace Tovra
