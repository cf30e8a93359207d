// GRUB across a restore or copy: found in the source's boot sectors, its
// stage file's block lists rewritten once the partition holding it is
// written, and the boot sector pointed at the file's new first sector.
#include "tovra/src/core/drivers/Grub/GrubRepair.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/drivers/Ext/Ext2FileSystem.h"
#include "tovra/src/core/drivers/Ext/ExtDriverContext.h"
#include "tovra/src/core/drivers/Ext/ExtStructures.h"
#include "tovra/src/core/drivers/Ext/INodeCache.h"
#include "tovra/src/core/drivers/Grub/GrubClass.h"
#include "tovra/src/core/drivers/Grub/GrubSector.h"
#include "Utilities/Settings/SettingKeys.h"

#include <array>
#include <vector>

namespace Tovra {

namespace {

constexpr const char* kClassName = "GrubClass";

struct StageFile {
    const char* path;
    bool grub2;
};
// The names without "/boot" serve a partition mounted at /boot.
constexpr StageFile kStageFiles[] = {
    {"/boot/grub/stage2", false},           {"/grub/stage2", false},
    {"/boot/grub2/i386-pc/core.img", true}, {"/grub2/i386-pc/core.img", true},
    {"/boot/grub/i386-pc/core.img", true},  {"/grub/i386-pc/core.img", true},
};

// The source partition record whose sectors hold the sector, or -1.
std::int32_t PartitionIndexOfSector(const ImageDriveRecord& record, std::uint64_t sector)
{
    for (std::size_t i = 0; i < record.partitions.size(); ++i) {
        const ImagePartitionRecord& entry = record.partitions[i];
        if (entry.extended || entry.firstSector < 0 || entry.sectorCount <= 0)
            continue;
        const auto first = static_cast<std::uint64_t>(entry.firstSector);
        if (sector >= first && sector - first < static_cast<std::uint64_t>(entry.sectorCount))
            return static_cast<std::int32_t>(i);
    }
    return -1;
}

// The block lists of the stage file's first sector, for the file as the
// copy wrote it; false when they cannot be told, nothing written then.
bool patchStageFile(GrubClass& grub, Ext::ExtDriverContext& copier, bool grub2, bool extents)
{
    Disk::BlockDevice* device = copier.getDestinationDevice();
    if (device == nullptr || device->getBytesPerBlock() != Grub::kSectorBytes)
        return false;
    const std::uint64_t d = device->getAbsoluteLba(0);
    const std::uint64_t e = grub.firstBlock * static_cast<std::uint64_t>(grub.blockSize / 512);
    Grub::BlockLists lists;
    if (e >= device->getBlockCount() ||
        !Grub::planBlockLists(grub2, extents, d + e, static_cast<std::uint64_t>(grub.stageSectors),
                              static_cast<std::uint32_t>(grub.blockSize), lists))
        return false;
    std::array<std::uint8_t, Grub::kSectorBytes> sector{};
    device->read(e, 1, sector.data());
    Grub::writeBlockLists(sector.data(), grub2, lists);
    device->write(e, 1, sector.data());
    return true;
}

// The stage file of the object's generation in the written filesystem:
// its block lists and then the boot sector's pointer.
void ProcessStage2File(GrubClass& grub, Ext::ExtDriverContext& copier, ClonePoint& destination,
                       Ext::Ext2FileSystem& filesystem, bool fromMasterBootRecord)
{
    Core::TraceScope scope(kClassName, "ProcessStage2File");
    std::uint32_t number = 0;
    for (const StageFile& file : kStageFiles)
        if (file.grub2 == grub.IsGrub2() && (number = copier.StringToInode(file.path)) != 0)
            break;
    if (number == 0)
        return;
    Ext::INodeCache& inodes = copier.inodeCache();
    std::vector<std::uint8_t> inode(inodes.getInodeSize());
    if (!inodes.ReadInode(filesystem, number, inode.data()))
        return;
    for (std::size_t i = 0; i < grub.stageBlocks.size(); ++i)
        grub.stageBlocks[i] = Ext::inodePointer(inode.data(), static_cast<int>(i));
    const bool extents = (Core::loadLittleEndian32(inode.data() + Ext::In::kFlags) & Ext::In::kFlagExtents) != 0;
    const std::uint32_t blockSize = static_cast<std::uint32_t>(grub.blockSize);
    grub.firstBlock =
        Grub::stageFirstBlock(inode.data() + Ext::In::kBlock, extents, blockSize, filesystem.getBlocksCount(),
                              [&](std::uint64_t block, std::uint8_t* buffer) {
                                  copier.ReadBlock(Ext::kDestinationSide, static_cast<std::uint32_t>(block), buffer, 1);
                                  return true;
                              });
    grub.stageSectors = static_cast<std::int64_t>((Ext::InodeFileSize(inode.data()) + 511) / 512);
    // A file without its first block, or whose lists cannot be told, is left
    // as the copy wrote it, and so is the boot sector.
    if (grub.firstBlock == 0 || !patchStageFile(grub, copier, grub.IsGrub2(), extents)) {
        grub.stagePartition = -1;
        return;
    }
    grub.Fixup(destination, fromMasterBootRecord);
}

} // namespace

std::shared_ptr<GrubClass> TestForGrub(ClonePoint& source, ClonePoint& destination, const std::uint8_t* bootSector)
{
    Core::TraceScope scope(kClassName, "TestForGrub");
    // The one switch that turns the LILO repair off turns GRUB's off too.
    source.set(Utilities::Keys::kFlagNoGrub, source.get(Utilities::Keys::kFlagNoLilo));
    if (source.get(Utilities::Keys::kNoWrite) || destination.get(Utilities::Keys::kNoWrite) ||
        source.get(Utilities::Keys::kFlagNoGrub))
        return {};
    const ImageDriveRecord& from = source.getDriveRecord();
    const std::uint8_t* sector = bootSector != nullptr ? bootSector : from.mbr.data();
    if (!Grub::isGrubBootSector(sector))
        return {};
    const bool grub2 = Grub::isGrub2BootSector(sector);
    const std::uint64_t stage = Grub::stageSectorOf(sector, grub2);
    const std::int32_t stagePartition = PartitionIndexOfSector(from, stage);
    // A stage in the boot track outside every partition travels with the
    // track; one inside a partition travels with it.
    if (stage <= from.sectorsPerTrack && stagePartition < 0 && !isImageRestoreOption(source.getTransferOption()))
        source.set(Utilities::Keys::kFlagImageBoot, true);

    std::uint64_t home = 0;
    std::int32_t homePartition = -1;
    if (bootSector != nullptr) {
        homePartition = static_cast<std::int32_t>(destination.getCurrentVolume());
        const std::vector<ImagePartitionRecord>& partitions = destination.getDriveRecord().partitions;
        if (static_cast<std::size_t>(homePartition) < partitions.size() && partitions[homePartition].partitionLink)
            if (const std::shared_ptr<Disk::BlockDevice> device =
                    partitions[homePartition].partitionLink->getBlockDevice())
                home = device->getAbsoluteLba(0);
    }
    if (!grub2)
        return std::make_shared<GrubClass_1_5>(source, destination, stagePartition, stage, bootSector, home,
                                               homePartition);
    // A core image in the boot track travels with it: nothing to repair.
    if (stagePartition < 0 && source.get(Utilities::Keys::kFlagImageBoot))
        return {};
    return std::make_shared<GrubClass>(source, destination, stagePartition, stage, bootSector, home, homePartition);
}

void GetGrubData(GrubClass& grub, Ext::ExtDriverContext& copier, ClonePoint& destination,
                 Ext::Ext2FileSystem& filesystem, int partitionIndex, bool fromMasterBootRecord, bool coreImageFound)
{
    Core::TraceScope scope(kClassName, "GetGrubData");
    if (coreImageFound)
        grub.stagePartition = partitionIndex;
    if (grub.stagePartition < 0 || grub.stagePartition != partitionIndex)
        return;
    // From here on the partition is the destination's record of it.
    grub.stagePartition = static_cast<std::int32_t>(destination.getCurrentVolume());
    grub.blockSize = copier.getBlockSize();
    ProcessStage2File(grub, copier, destination, filesystem, fromMasterBootRecord);
}

void findBiosBootPartition(GrubClass& grub, ClonePoint& destination)
{
    Core::TraceScope scope(kClassName, "findBiosBootPartition");
    const std::vector<ImagePartitionRecord>& partitions = destination.getDriveRecord().partitions;
    for (std::size_t i = 0; i < partitions.size(); ++i) {
        if (isBiosBootPartition(partitions[i])) {
            grub.firstBlock = 0;
            grub.stagePartition = static_cast<std::int32_t>(i);
            grub.blockSize = 512;
            return;
        }
    }
}

void FixupGrub(ClonePoint& destination, GrubHolder& holder)
{
    Core::TraceScope scope(kClassName, "FixupGrub");
    if (holder.masterBootRecord) {
        holder.masterBootRecord->Fixup(destination, true);
        destination.set(Utilities::Keys::kForceDiskSignaturePreserve, true);
    }
    if (holder.partitionBootSector)
        holder.partitionBootSector->Fixup(destination, true);
}

} // namespace Tovra
