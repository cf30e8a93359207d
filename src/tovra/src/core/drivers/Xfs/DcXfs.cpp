#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/drivers/Xfs/DcXfs.h"

#include "tovra/src/core/drivers/Grub/GrubHolder.h"
#include "tovra/src/core/drivers/Lilo/LiloHolder.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "tovra/src/core/run/Progress/CloneEngineCalls.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/DiskReports/DiskReports.h"
#include "tovra/src/core/drivers/Ext/ExtMessageIds.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/images/ImageFile/TovImage.h"
#include "tovra/src/core/layout/PartitionTable/PartitionTable.h"
#include "tovra/src/core/format/ImageCodec/ImageRecordReader.h"
#include "tovra/src/core/format/ImageLayout/ImageLayout.h"
#include "tovra/src/core/drivers/Xfs/XfsMessageIds.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/targets/SectorIo/SectorIo.h"
#include "tovra/src/core/drivers/Xfs/XfsImageCapture.h"
#include "tovra/src/core/drivers/Xfs/XfsImageIo.h"
#include "tovra/src/core/drivers/Xfs/XfsImageRestore.h"
#include "tovra/src/core/drivers/Xfs/XfsMetadataReader.h"
#include "tovra/src/core/drivers/Xfs/XfsPartitionVolume.h"
#include "tovra/src/core/drivers/Xfs/XfsUsedBlockCopy.h"
#include "Disk/BlockDevice/ReadAheadTransfers.h"
#include "Utilities/Settings/SettingKeys.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <memory>

namespace Tovra::Xfs {

namespace {

std::uint64_t sectorsOf(const ImagePartitionRecord& entry)
{
    return entry.sectorCount > 0 ? static_cast<std::uint64_t>(entry.sectorCount) : 0;
}

// The 512-byte sectors of the volume's used space in the disk's own sectors,
// which the entry counts in.
std::uint64_t diskSectorsOf(const ImageDriveRecord& drive, std::uint64_t sectors)
{
    const std::uint64_t units = static_cast<std::uint64_t>(std::max<std::int64_t>(diskSectorSizeOf(drive), 512)) / 512;
    return (sectors + units - 1) / units;
}

std::unique_ptr<XfsPartitionVolume> partitionVolume(const ImagePartitionRecord& entry)
{
    if (!entry.partitionLink)
        return nullptr;
    std::shared_ptr<Disk::BlockDevice> device = entry.partitionLink->getBlockDevice();
    if (!device)
        return nullptr;
    return std::make_unique<XfsPartitionVolume>(std::move(device), sectorsOf(entry));
}

// The records through CloneSend, the block contents straight to the image.
class PointImageWriter : public XfsImageWriter {
public:
    PointImageWriter(ClonePoint& source, ClonePoint& destination)
        : source_(source), destination_(destination), image_(dynamic_cast<TovImage_11*>(&destination))
    {
    }
    void sendRecord(std::uint8_t type, std::uint8_t subType, const std::uint8_t* data, std::uint16_t length) override
    {
        std::uint8_t* record = source_.getRecordBuffer();
        encodeRecordHead({type, subType, 0, 0}, record);
        std::memcpy(record + kRecordHeadLength, data, length);
        CloneSend(source_, &destination_, length);
    }
    void write(const std::uint8_t* bytes, std::size_t length) override
    {
        if (image_ != nullptr)
            image_->image().write(bytes, length);
    }

private:
    ClonePoint& source_;
    ClonePoint& destination_;
    TovImage_11* image_;
};

class PointImageReader : public XfsImageReader {
public:
    explicit PointImageReader(TovImage_11& image) : image_(image) {}
    void read(std::uint8_t* bytes, std::size_t length) override
    {
        if (image_.image().tovRead(bytes, length) != length)
            raiseImageCorruptError(kXfsImageEnds, "The image ends inside an XFS partition");
    }
    std::uint64_t position() override { return image_.image().getPosition(); }
    void setPosition(std::uint64_t position) override { image_.image().setTovPos(position); }

private:
    TovImage_11& image_;
};

// Sectors of a disk by its number.
class DriveSectors : public XfsDiskSectors {
public:
    explicit DriveSectors(std::uint8_t drive) : drive_(drive) {}
    void read(std::uint64_t sector, std::uint8_t* bytes) override
    {
        if (DiskRead(drive_, sector, 1, bytes, 0) != 0)
            raiseSystemError(static_cast<int>(ERROR_XFS_DISK_READ), static_cast<unsigned long long>(sector),
                             static_cast<int>(drive_) + 1);
    }
    void write(std::uint64_t sector, const std::uint8_t* bytes) override
    {
        if (DiskWrite(drive_, sector, 1, bytes, 0) != 0)
            raiseSystemError(static_cast<int>(ERROR_XFS_DISK_WRITE), static_cast<unsigned long long>(sector),
                             static_cast<int>(drive_) + 1);
    }

private:
    std::uint8_t drive_;
};

bool isDirectCopy(TransferOption option)
{
    return option == OPTION_DISK_TO_DISK ||
           option == OPTION_PART_TO_PART;
}

bool isXfsSystemId(std::uint8_t id)
{
    return id == 0x83 || id == 0x02 || id == 0x70;
}

std::uint64_t firstPartitionSector(const ImageDriveRecord& drive)
{
    std::uint64_t first = kXfsBootTrackSectors;
    for (const ImagePartitionRecord& p : drive.partitions)
        if (p.firstSector > 0)
            first = std::min(first, static_cast<std::uint64_t>(p.firstSector));
    return first;
}

// The image position after the partition's records is its end and the next one's start.
void notePartitionEnd(ClonePoint& destination, ImageDriveRecord& drive, std::size_t index)
{
    auto* image = dynamic_cast<TovImage_11*>(&destination);
    if (image == nullptr)
        return;
    const auto end = static_cast<std::int64_t>(image->image().getPosition());
    drive.partitions[index].endPosition = end;
    if (index + 1 < drive.partitions.size())
        drive.partitions[index + 1].startPosition = end;
}

} // namespace

DcXfs::DcXfs(ClonePoint* source, ClonePoint* destination, CloneEngineCalls* cloner)
    : CloneInterface(source, destination, cloner)
{
}

DcXfs::~DcXfs() = default;

std::uint64_t DcXfs::CalcXfsSize(const XfsSuperBlock& superBlock)
{
    Core::TraceScope scope("CalcXfsSize");
    return superBlock.usedKiB();
}

bool DcXfs::ReadXfsSuperBlock(const ImagePartitionRecord& entry, XfsSuperBlock& superBlock)
{
    damage_ = nullptr;
    std::unique_ptr<XfsPartitionVolume> volume = partitionVolume(entry);
    if (!volume)
        return false;
    XfsMetadataReader reader(*volume);
    if (!reader.ReadXfsSuperBlock(superBlock)) {
        damage_ = reader.superBlockDamage();
        return false;
    }
    sectorSize_ = superBlock.sectorSize;
    return true;
}

void DcXfs::fillSmartHeader(const XfsSuperBlock& superBlock)
{
    superBlock_ = superBlock;
    smartHeader_ = XfsSmartHeader::of(superBlock);
    sectorsPerBlock_ = superBlock.blockSize / sectorSize_;
}

bool DcXfs::takes(const ImagePartitionRecord& entry, int side, std::uint64_t& marks)
{
    marks = 0;
    ClonePoint& source = *getSourcePoint();
    if (source.get(Utilities::Keys::kFlagImageAll) || engineRunFlags().linuxSectorCopy)
        return false;
    const TransferOption option = source.getTransferOption();
    const bool check = isImageCheckOption(option);
    const bool known = isXfsSystemId(entry.systemId);
    // A partition of an image is taken by its mark alone.
    if (side == 0 && (check || isImageRestoreOption(option)) && dynamic_cast<TovImage*>(&source) != nullptr)
        return check && known && (entry.gflags & CF_XFS_SMART) != 0;
    // A direct copy would write no XFS data: the sector copy takes it.
    if (!known || isDirectCopy(option))
        return false;
    XfsSuperBlock scratch;
    // Around a restore only a partition already marked is looked at.
    if (check || isImageRestoreOption(option))
        return (entry.gflags & CF_XFS_SMART) != 0 && ReadXfsSuperBlock(entry, scratch);
    if (!ReadXfsSuperBlock(entry, scratch)) {
        // The sector copy that takes it keeps every byte.
        if (damage_ != nullptr && side == 0) {
            const ImageDriveRecord& drive = source.getDriveRecord();
            std::size_t index = 0;
            while (index < drive.partitions.size() && drive.partitions[index].firstSector != entry.firstSector)
                ++index;
            showDamage(index);
        }
        return false;
    }
    marks = CF_XFS;
    return true;
}

void DcXfs::showDamage(std::size_t index) const
{
    ShowErrorMessage(static_cast<int>(MSG_XFS_DAMAGED_SECTOR_COPY), static_cast<int>(index) + 1, damage_);
}

struct DcXfs::UsedBlockPlan {
    std::unique_ptr<XfsPartitionVolume> source;
    std::unique_ptr<XfsPartitionVolume> destination;
    std::unique_ptr<XfsMetadataReader> reader;
    std::unique_ptr<XfsUsedBlockCopy> copy;
};

bool DcXfs::planUsedBlockCopy(std::size_t from, std::size_t to, UsedBlockPlan& plan)
{
    damage_ = nullptr;
    ClonePoint& source = *getSourcePoint();
    ClonePoint& destination = *getDestinationPoint();
    if (!isDirectCopy(source.getTransferOption()) || source.get(Utilities::Keys::kFlagImageAll) ||
        engineRunFlags().linuxSectorCopy)
        return false;
    const ImageDriveRecord& drive = source.getDriveRecord();
    const ImageDriveRecord& target = destination.getDriveRecord();
    if (from >= drive.partitions.size() || to >= target.partitions.size() ||
        !isXfsSystemId(drive.partitions[from].systemId))
        return false;
    const ImagePartitionRecord& entry = drive.partitions[from];
    std::shared_ptr<Disk::BlockDevice> device = entry.partitionLink ? entry.partitionLink->getBlockDevice() : nullptr;
    plan.destination = partitionVolume(target.partitions[to]);
    if (!device || !plan.destination)
        return false;
    plan.source = std::make_unique<XfsPartitionVolume>(device, sectorsOf(entry));
    plan.reader = std::make_unique<XfsMetadataReader>(*plan.source);
    XfsSuperBlock superBlock;
    if (!plan.reader->ReadXfsSuperBlock(superBlock)) {
        damage_ = plan.reader->superBlockDamage();
        return false;
    }
    sectorSize_ = superBlock.sectorSize;
    // Both sides of the same sectors, none larger than the filesystem's, and
    // the destination at least as large: else the sector copy's.
    const std::uint32_t unit = plan.destination->bytesPerBlock();
    if (unit == 0 || unit != plan.source->bytesPerBlock() || unit > superBlock.sectorSize ||
        superBlock.blockSize % unit != 0 || plan.destination->blockCount() < plan.source->blockCount())
        return false;

    XfsCopyOptions options;
    options.noWrite = destination.get(Utilities::Keys::kNoWrite);
    const std::uint64_t perBlock = superBlock.blockSize / unit;
    options.readLater = [device, perBlock](std::uint64_t first, std::uint64_t count, std::uint8_t* bytes) {
        return Disk::readAheadPastCache(*device, first * perBlock, count * perBlock, bytes);
    };
    options.progress = [this, &source](std::uint64_t sectors) {
        UpdateSectorCnt(source, sectors);
        if (getCloner() != nullptr)
            getCloner()->paintPercentCopied();
    };
    plan.copy = std::make_unique<XfsUsedBlockCopy>(*plan.reader, *plan.destination, std::move(options));
    if (!plan.copy->findRuns()) {
        damage_ = plan.copy->damage();
        return false;
    }
    return true;
}

bool DcXfs::takesUsedBlockCopy()
{
    Core::TraceScope scope("takesUsedBlockCopy");
    ClonePoint& source = *getSourcePoint();
    const std::size_t from = source.getCurrentVolume();
    UsedBlockPlan plan;
    if (planUsedBlockCopy(from, getDestinationPoint()->getCurrentVolume(), plan))
        return true;
    if (damage_ != nullptr && !source.isCheckPass())
        showDamage(from);
    return false;
}

void DcXfs::copyUsedBlocks(std::size_t sourceIndex, std::size_t destinationIndex)
{
    Core::TraceScope scope("copyUsedBlocks");
    UsedBlockPlan plan;
    if (!planUsedBlockCopy(sourceIndex, destinationIndex, plan))
        raiseSystemError(static_cast<int>(ERROR_LINUX_UNABLE_TO_ACCESS_LINUX_PARTITION), static_cast<int>(sourceIndex));
    fillSmartHeader(plan.reader->superBlock());
    PartitionCloneScope partitionScope(getCloner(), getSourcePoint());
    plan.copy->copy();
}

DriverAnswer DcXfs::probe(ImageDriveRecord&, const ImagePartitionRecord& entry, int side)
{
    Core::TraceScope scope("canClone");
    DriverAnswer answer;
    answer.takes = takes(entry, side, answer.setFlags);
    return answer;
}

void DcXfs::cloneSmart()
{
    Core::TraceScope scope("cloneSmart");
    GrubHolder grub;
    LiloHolder lilo;
    clone(grub, lilo);
}

bool DcXfs::measuring() const
{
    const ClonePoint& source = *getSourcePoint();
    return source.isCheckPass() && !isImageCheckOption(source.getTransferOption());
}

void DcXfs::measure()
{
    ClonePoint& source = *getSourcePoint();
    ImageDriveRecord& drive = source.getDriveRecord();
    const std::size_t sourceIndex = source.getCurrentVolume();
    if (sourceIndex >= drive.partitions.size())
        return;
    ImagePartitionRecord& entry = drive.partitions[sourceIndex];
    XfsSuperBlock superBlock;
    if (!ReadXfsSuperBlock(entry, superBlock))
        return;
    fillSmartHeader(superBlock);
    const std::uint64_t used = 2 * CalcXfsSize(superBlock);
    // A direct copy moves exactly its runs' blocks.
    UsedBlockPlan plan;
    const std::uint64_t moved =
        isDirectCopy(source.getTransferOption()) &&
                planUsedBlockCopy(sourceIndex, getDestinationPoint()->getCurrentVolume(), plan)
            ? plan.copy->runSectors()
            : used;
    source.setProgressTotal(source.getProgressTotal() + moved);
    entry.sectorsUsed = static_cast<std::int64_t>(diskSectorsOf(drive, used));
}

void DcXfs::capture()
{
    ClonePoint& source = *getSourcePoint();
    const std::size_t sourceIndex = source.getCurrentVolume();
    ImageDriveRecord& drive = source.getDriveRecord();
    if (sourceIndex >= drive.partitions.size())
        return;
    DumpHeader(sourceIndex);
    DumpDataSectorList(sourceIndex);
    if (drive.partitions[sourceIndex].bootable)
        DumpBootTrack(sourceIndex);
}

void DcXfs::restore(GrubHolder&, LiloHolder&)
{
    RestoreSmartImage(getSourcePoint()->getCurrentVolume(), getDestinationPoint()->getCurrentVolume());
}

void DcXfs::copy(GrubHolder&, LiloHolder&)
{
    if (isDirectCopy(getSourcePoint()->getTransferOption()))
        copyUsedBlocks(getSourcePoint()->getCurrentVolume(), getDestinationPoint()->getCurrentVolume());
}

bool DcXfs::CheckLinuxPartition(ImageDriveRecord& drive, int, ImagePartitionRecord& entry)
{
    Core::TraceScope scope("CheckLinuxPartition");
    XfsSuperBlock superBlock;
    const std::uint64_t size = sectorsOf(entry);
    const std::uint64_t used =
        ReadXfsSuperBlock(entry, superBlock) ? std::min(diskSectorsOf(drive, 2 * CalcXfsSize(superBlock)), size) : size;
    entry.sectorsUsed = static_cast<std::int64_t>(used);
    drive.estimatedUsed += used;
    return true;
}

void DcXfs::DumpHeader(std::size_t index)
{
    ClonePoint& source = *getSourcePoint();
    ClonePoint& destination = *getDestinationPoint();
    ImagePartitionRecord& entry = source.getDriveRecord().partitions.at(index);
    XfsSuperBlock superBlock;
    if (ReadXfsSuperBlock(entry, superBlock))
        fillSmartHeader(superBlock);
    else if (smartHeader_.signature != kXfsHeaderSignature)
        raiseSystemError(static_cast<int>(ERROR_LINUX_UNABLE_TO_ACCESS_LINUX_PARTITION), static_cast<int>(index));
    if (auto* image = dynamic_cast<TovImage_11*>(&destination)) {
        image->flushRecords();
        entry.startPosition = static_cast<std::int64_t>(image->image().getPosition());
    }
    PointImageWriter writer(source, destination);
    XfsCaptureOptions options;
    options.partition = static_cast<int>(index);
    options.key = source.imageKey();
    XfsImageCapture(writer, options).DumpHeader(smartHeader_);
}

void DcXfs::DumpDataSectorList(std::size_t index)
{
    ClonePoint& source = *getSourcePoint();
    ClonePoint& destination = *getDestinationPoint();
    ImageDriveRecord& drive = source.getDriveRecord();
    ImagePartitionRecord& entry = drive.partitions.at(index);
    std::unique_ptr<XfsPartitionVolume> volume = partitionVolume(entry);
    if (!volume)
        raiseSystemError(static_cast<int>(ERROR_LINUX_UNABLE_TO_ACCESS_LINUX_PARTITION), static_cast<int>(index));
    XfsMetadataReader reader(*volume);
    XfsSuperBlock superBlock;
    // The runs must follow the header's geometry.
    if (!reader.ReadXfsSuperBlock(superBlock) || superBlock.blockSize != smartHeader_.blockSize ||
        superBlock.totalBlocks != smartHeader_.totalBlocks || superBlock.groupBlocks != smartHeader_.groupBlocks ||
        superBlock.groupCount != smartHeader_.groupCount)
        raiseSystemError(static_cast<int>(ERROR_LINUX_UNABLE_TO_ACCESS_LINUX_PARTITION), static_cast<int>(index));
    PointImageWriter writer(source, destination);
    XfsCaptureOptions options;
    options.partition = static_cast<int>(index);
    options.key = source.imageKey();
    options.progress = [this, &source](std::uint64_t sectors) {
        UpdateSectorCnt(source, sectors);
        if (getCloner() != nullptr)
            getCloner()->paintPercentCopied();
    };
    XfsImageCapture(writer, options).DumpDataSectorList(reader);
    notePartitionEnd(destination, drive, index);
}

void DcXfs::DumpBootTrack(std::size_t index)
{
    ClonePoint& source = *getSourcePoint();
    ClonePoint& destination = *getDestinationPoint();
    ImageDriveRecord& drive = source.getDriveRecord();
    (void)drive.partitions.at(index);
    PointImageWriter writer(source, destination);
    XfsCaptureOptions options;
    options.partition = static_cast<int>(index);
    options.key = source.imageKey();
    DriveSectors disk(drive.drive);
    XfsImageCapture(writer, options).DumpBootTrack(disk);
    notePartitionEnd(destination, drive, index);
}

void DcXfs::RestoreSmartImage(std::size_t sourceIndex, std::size_t destinationIndex)
{
    ClonePoint& source = *getSourcePoint();
    ClonePoint& destination = *getDestinationPoint();
    auto* image = dynamic_cast<TovImage_11*>(&source);
    const TransferOption option = source.getTransferOption();
    if (image == nullptr || !(isImageRestoreOption(option) || isImageCheckOption(option)))
        return;
    ImageDriveRecord& target = destination.getDriveRecord();
    const ImagePartitionRecord* to =
        destinationIndex < target.partitions.size() ? &target.partitions[destinationIndex] : nullptr;
    if (to != nullptr && to->systemId == 0x82)
        return;
    const ImageDriveRecord& stored = source.getDriveRecord();
    const bool sourceBootable = sourceIndex < stored.partitions.size() && stored.partitions[sourceIndex].bootable;

    XfsRestoreOptions options;
    options.noWrite = destination.get(Utilities::Keys::kNoWrite) || isImageCheckOption(option);
    options.key = image->imageKey();
    options.unscrambleData = options.key.scrambled && image->scramblesCompressedBlocks();
    options.bootableDestination = to != nullptr && to->bootable;
    options.bootTrackMayFollow = sourceBootable || options.bootableDestination;
    options.firstPartitionSector = firstPartitionSector(target);
    options.progress = [this, &source](std::uint64_t sectors) {
        UpdateSectorCnt(source, sectors);
        if (getCloner() != nullptr)
            getCloner()->paintPercentCopied();
    };
    options.console = &std::cout;

    std::unique_ptr<XfsPartitionVolume> volume;
    std::unique_ptr<DriveSectors> disk;
    if (!options.noWrite) {
        if (to == nullptr || !(volume = partitionVolume(*to)))
            raiseSystemError(static_cast<int>(ERROR_LINUX_UNABLE_TO_ACCESS_LINUX_PARTITION),
                             static_cast<int>(destinationIndex));
        disk = std::make_unique<DriveSectors>(target.drive);
    }
    PointImageReader reader(*image);
    smartHeader_ = XfsImageRestore(reader, volume.get(), disk.get(), options).RestoreSmartImage();
}

std::shared_ptr<CloneInterface> DcXfs::usedBlockCopy(CloneEngineCalls& engine, ClonePoint& source,
                                                     ClonePoint& destination)
{
    const TransferOption option = source.getTransferOption();
    if (option != OPTION_DISK_TO_DISK && option != OPTION_PART_TO_PART)
        return nullptr;
    auto driver = std::make_shared<DcXfs>(&source, &destination, &engine);
    return driver->takesUsedBlockCopy() ? driver : nullptr;
}

namespace {

constexpr std::size_t kSuperBlockSectorSizeOffset = 102;

// Exactly count bytes of the image; an image that ends first is the
// restore's to report.
bool readSmartImageBytes(TovImage_11& image, std::uint8_t* bytes, std::size_t count)
{
    return image.tovRead(bytes, count) == count;
}

} // namespace

std::uint32_t DcXfs::layoutUnitOf(std::span<const std::uint8_t> start)
{
    if (start.size() < kSuperBlockSectorSizeOffset + 2 || std::memcmp(start.data(), "XFSB", 4) != 0)
        return 0;
    return Core::loadBigEndian16(start.data() + kSuperBlockSectorSizeOffset);
}

std::vector<std::uint8_t> DcXfs::smartImageStart(TovImage_11& image, const ImagePartitionRecord& entry,
                                                 std::uint8_t headerType)
{
    if (headerType != kXfsHeaderRecord)
        return {};
    image.setTovPos(static_cast<std::uint64_t>(entry.startPosition));
    const ImageRecordReader records(image.imageKey(), 0);
    std::uint8_t head[kRecordHeadLength];
    std::uint8_t data[kXfsRunLength];
    if (!readSmartImageBytes(image, head, sizeof head))
        return {};
    const RecordHead first = decodeRecordHead(head);
    if (first.type != kXfsHeaderRecord || first.length != kXfsHeaderLength ||
        !readSmartImageBytes(image, data, kXfsHeaderLength))
        return {};
    records.unscramble(data, kXfsHeaderLength);
    const XfsSmartHeader header = XfsSmartHeader::decode(data);
    std::uint8_t crc[kCrcRecordSize];
    if (!header.isUsable() || (first.subType == kXfsCrcRecordsMark && !readSmartImageBytes(image, crc, sizeof crc)) ||
        !readSmartImageBytes(image, head, sizeof head))
        return {};
    const RecordHead second = decodeRecordHead(head);
    const std::uint16_t length = second.length;
    const bool run = (second.type == kXfsRunRecord && length == kXfsRunLength) ||
                     (second.type == kXfsShortRunRecord && length == kXfsShortRunLength);
    if (!run || !readSmartImageBytes(image, data, length))
        return {};
    records.unscramble(data, length);
    std::vector<std::uint8_t> block(header.blockSize);
    if (decodeRun(second.type, data).first != 0 || !readSmartImageBytes(image, block.data(), block.size()))
        return {};
    // Each block was scrambled on its own.
    if (image.imageKey().scrambled && image.scramblesCompressedBlocks())
        records.unscramble(block.data(), static_cast<std::uint16_t>(block.size()));
    return block;
}

} // namespace Tovra::Xfs
