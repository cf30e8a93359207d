#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/drivers/RawCopy/DcCopyAll.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/BlockDevice/ReadAheadTransfers.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "Utilities/Settings/SettingKeys.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/DiskReports/DiskReports.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/network/Dispatch/DiskDispatch.h"
#include "tovra/src/core/drivers/Fat/BPBX.h"
#include "tovra/src/core/base/MessageIds/FatMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/images/ImageFile/TovImage.h"
#include "tovra/src/core/format/ImageLayout/ImageLayout.h"
#include "tovra/src/core/base/MessageIds/ImageLayoutMessageIds.h"
#include "tovra/src/core/base/MessageIds/RawCopyMessageIds.h"
#include "tovra/src/core/layout/PartitionTable/PartitionTable.h"
#include "tovra/src/core/layout/PartitionTypes/PartitionTypes.h"
#include "tovra/src/core/run/Progress/CloneEngineCalls.h"
#include "tovra/src/core/run/RunOptions/LayoutState.h"
#include "tovra/src/core/run/RunState/TovraState.h"

#include <vector>

namespace Tovra {

namespace {

// Byte of a partition header: the sector copy's partitions carry CRC records.
constexpr std::size_t kCrcRecordsFlagOffset = 0x2D;
constexpr std::uint8_t kOs2BootManagerId = 0x0A;

std::uint32_t bytesPerSector(const ImageDriveRecord& record)
{
    return record.bytesPerSector == 0 ? 512 : record.bytesPerSector;
}

bool isExtendedId(std::uint8_t id)
{
    return id == 0x05 || id == 0x0F || id == 0x85;
}

// Sector 0 and the rest of the destination disk, for the boot track of a smart image.
class DiskRawVolume : public RawVolume {
public:
    DiskRawVolume(ClonePoint& point, bool noWrite) : point_(point), noWrite_(noWrite) {}
    std::uint64_t sectorCount() const override
    {
        return static_cast<std::uint64_t>(point_.getDriveRecord().totalSectors);
    }
    void read(std::uint64_t sector, std::uint32_t count, std::uint8_t* bytes, bool bypassCache) override
    {
        if (ReadDiskSectors(nullptr, &point_, point_.getDriveRecord(), sector, bytes, count, false, bypassCache) != 0)
            raiseSystemError(static_cast<int>(ERROR_RAW_SECTOR_READ), count, static_cast<unsigned long long>(sector));
    }
    void write(std::uint64_t sector, std::uint32_t count, const std::uint8_t* bytes, bool bypassCache) override
    {
        if (noWrite_)
            return;
        if (WriteDiskSectors(nullptr, &point_, point_.getDriveRecord(), sector, bytes, count, true, false,
                             bypassCache) != 0)
            raiseSystemError(static_cast<int>(ERROR_RAW_SECTOR_WRITE), count,
                             static_cast<unsigned long long>(sector));
    }

private:
    ClonePoint& point_;
    bool noWrite_;
};

// The image check has no destination: what would be written goes nowhere.
class DiscardRawVolume : public RawVolume {
public:
    std::uint64_t sectorCount() const override { return ~0ull; }
    void read(std::uint64_t, std::uint32_t, std::uint8_t*, bool) override {}
    void write(std::uint64_t, std::uint32_t, const std::uint8_t*, bool) override {}
};

} // namespace

std::int64_t ImagePointWriter::position()
{
    image_.flushRecords();
    return static_cast<std::int64_t>(image_.image().getPosition());
}

void ImagePointWriter::writeDumpHeader(int type, bool compressed)
{
    image_.flushRecords();
    const int level = image_.get(Utilities::Keys::kFlagImplode);
    if (!compressed)
        image_.set(Utilities::Keys::kFlagImplode, 0);
    try {
        image_.WriteDumpHeader(type);
    } catch (...) {
        image_.set(Utilities::Keys::kFlagImplode, level);
        throw;
    }
    image_.set(Utilities::Keys::kFlagImplode, level);
}

void ImagePointWriter::write(const std::uint8_t* bytes, std::size_t length)
{
    image_.image().write(bytes, length);
}

void ImagePointWriter::writeCRCRecord(std::uint8_t subType, std::uint32_t crc)
{
    image_.writeCRCRecord(subType, crc);
}

int ImagePointReader::readDumpHeaderResult(int type)
{
    Core::TraceScope scope("ReadDumpHeader");
    useImageLayoutMessages();
    SpanImage& stream = image_.image();
    // CRC and index records of the partition before are passed over.
    for (;;) {
        std::uint8_t head[kRecordHeadLength];
        const std::uint64_t at = stream.getPosition();
        if (stream.tovRead(head, sizeof head) != sizeof head)
            raiseSystemError(static_cast<int>(ERROR_UNEXPECTED_END_OF_FILE));
        stream.setTovPos(at);
        if (head[0] == 0xFE && head[1] == 0xEF)
            break;
        const RecordHead record = decodeRecordHead(head);
        std::uint64_t skip = 0;
        if (record.type == kCrcRecordType)
            skip = kCrcRecordSize;
        else if (record.type == kIndexRecordType)
            skip = kRecordHeadLength + record.length;
        else if (image_.integrityWalk())
            break; // the header's own test names its fault
        else
            raiseImageCorruptError(kHeaderCorrupted, "Image Head type %d expected", type);
        stream.setTovPos(at + skip);
    }
    const int result = image_.ReadDumpFirstHeader(type);
    if (result < 0)
        raiseSystemError(static_cast<int>(ERROR_UNEXPECTED_END_OF_FILE));
    return result;
}

void ImagePointReader::readDumpHeader(int type)
{
    if (readDumpHeaderResult(type) != 0)
        raiseImageCorruptError(kHeaderCorrupted, "Image Head type %d expected", type);
}

void ImagePointReader::read(std::uint8_t* bytes, std::size_t length)
{
    if (image_.image().tovRead(bytes, length) != length)
        raiseSystemError(static_cast<int>(ERROR_UNEXPECTED_END_OF_FILE));
}

bool ImagePointReader::crcRecordsPresent()
{
    return image_.headerBuffer()[kCrcRecordsFlagOffset] != 0;
}

std::uint32_t ImagePointReader::readCRCRecord()
{
    std::uint32_t crc = 0;
    if (!image_.readCrcAfter(crc))
        raiseImageCorruptError(kRawCrcRecordMissing, "CRC record missing at %llu",
                               static_cast<unsigned long long>(image_.image().getPosition()));
    return crc;
}

bool ImagePointReader::readCRCRecordIfPresent(std::uint32_t& crc)
{
    return image_.readCrcAfter(crc);
}

BlockRawVolume::BlockRawVolume(std::shared_ptr<Disk::BlockDevice> device, std::uint64_t sectors, std::uint64_t first)
    : device_(std::move(device)), sectors_(sectors), first_(first)
{
}

void BlockRawVolume::read(std::uint64_t sector, std::uint32_t count, std::uint8_t* bytes, bool bypassCache)
{
    if (sector > sectors_ || count > sectors_ - sector || !device_->read(first_ + sector, count, bytes, bypassCache))
        raiseSystemError(static_cast<int>(ERROR_RAW_SECTOR_READ), count, static_cast<unsigned long long>(sector));
}

std::shared_ptr<Utilities::AsyncIo> BlockRawVolume::readLater(std::uint64_t sector, std::uint64_t count,
                                                              std::uint8_t* bytes)
{
    if (sector > sectors_ || count > sectors_ - sector)
        return {};
    return Disk::readAheadPastCache(*device_, first_ + sector, count, bytes);
}

void BlockRawVolume::write(std::uint64_t sector, std::uint32_t count, const std::uint8_t* bytes, bool bypassCache)
{
    if (sector > sectors_ || count > sectors_ - sector ||
        !device_->write(first_ + sector, count, bytes, bypassCache))
        raiseSystemError(static_cast<int>(ERROR_RAW_SECTOR_WRITE), count, static_cast<unsigned long long>(sector));
}

DcCopyAll::DcCopyAll(ClonePoint* source, ClonePoint* destination, CloneEngineCalls* cloner,
                     ExtendedAreaSectors extendedAreaSectors, Os2BootManagerRepair repairOs2BootManager)
    : CloneInterface(source, destination, cloner), extendedAreaSectors_(std::move(extendedAreaSectors)),
      repairOs2BootManager_(std::move(repairOs2BootManager))
{
}

DcCopyAll::~DcCopyAll() = default;

DriverAnswer DcCopyAll::probe(ImageDriveRecord&, const ImagePartitionRecord&, int)
{
    return {.takes = true};
}

RawCopyOperation DcCopyAll::operation() const
{
    const TransferOption option = getSourcePoint()->getTransferOption();
    if (isImageCreateOption(option))
        return RawCopyOperation::CreateImage;
    if (isImageRestoreOption(option))
        return RawCopyOperation::RestoreImage;
    if (isImageCheckOption(option))
        return RawCopyOperation::CheckImage;
    return RawCopyOperation::DiskToDisk;
}

std::unique_ptr<RawVolume> DcCopyAll::openVolume(ClonePoint& point, const ImagePartitionRecord& entry,
                                                 bool required, std::int32_t size)
{
    std::shared_ptr<Disk::BlockDevice> device;
    std::uint64_t first = 0;
    if (entry.partitionLink) {
        device = entry.partitionLink->getBlockDevice();
    } else if (entry.sectorCount > 0 && entry.firstSector >= 0) {
        // An entry without a volume node (a partition of a type the disk
        // layer does not take for a volume) is its sectors on the disk.
        if (const auto root = getDiskRootNode(point.getDriveRecord().drive))
            device = root->getBlockDevice();
        first = static_cast<std::uint64_t>(entry.firstSector);
        if (device && first + static_cast<std::uint64_t>(entry.sectorCount) > device->getBlockCount())
            device.reset();
    }
    if (!device) {
        if (required)
            raiseSystemError(static_cast<int>(ERROR_RAW_NO_VOLUME), static_cast<unsigned>(entry.order));
        return nullptr;
    }
    // Each side is counted in its own sectors: a device with other blocks
    // would move more bytes than the transfer buffer holds.
    if (device->getBytesPerBlock() != static_cast<std::uint64_t>(size))
        raiseSystemError(static_cast<int>(ERROR_RAW_SECTOR_SIZE), static_cast<unsigned>(entry.order),
                         static_cast<unsigned>(device->getBytesPerBlock()), static_cast<unsigned>(size));
    const std::uint64_t count = entry.sectorCount > 0 ? static_cast<std::uint64_t>(entry.sectorCount) : 0;
    return std::make_unique<BlockRawVolume>(std::move(device), count, first);
}

void DcCopyAll::measure()
{
    copyCurrentPartition(nullptr);
}

void DcCopyAll::list()
{
    copyCurrentPartition(nullptr);
}

void DcCopyAll::capture()
{
    copyCurrentPartition(&DcCopyAll::noteImageEnd);
}

void DcCopyAll::copy(GrubHolder&, LiloHolder&)
{
    copyCurrentPartition(&DcCopyAll::FinishCopyAll);
}

void DcCopyAll::copyCurrentPartition(void (DcCopyAll::*finish)(std::size_t))
{
    Core::TraceScope scope("DcCopyAll::clone");
    ClonePoint& source = *getSourcePoint();
    ClonePoint& destination = *getDestinationPoint();
    const std::size_t i = source.getCurrentVolume();
    ImageDriveRecord& drive = source.getDriveRecord();
    ImagePartitionRecord& entry = currentSourceEntry(kRawNoPartition);

    const RawCopyOperation op = operation();
    const auto target = static_cast<std::int32_t>(bytesPerSector(destination.getDriveRecord()));
    if (op == RawCopyOperation::RestoreImage)
        sectorSize_ = static_cast<std::int32_t>(diskSectorSizeOf(drive, target));
    else if (op == RawCopyOperation::CheckImage)
        sectorSize_ = static_cast<std::int32_t>(diskSectorSizeOf(drive));
    else
        sectorSize_ = static_cast<std::int32_t>(bytesPerSector(drive));
    const bool toDisk = op == RawCopyOperation::RestoreImage || op == RawCopyOperation::DiskToDisk;
    destinationSectorSize_ = toDisk ? target : sectorSize_;

    PartitionCloneScope partitionScope(getCloner(), &source);
    int compress = source.get(Utilities::Keys::kFlagImplode) & 0xFF;
    if ((entry.flags & PF_BITLOCKER) != 0)
        compress = 0;

    if (ProcessCopyAllPartition(compress) && finish != nullptr)
        (this->*finish)(i);
}

void DcCopyAll::noteImageEnd(std::size_t sourceIndex)
{
    ImageDriveRecord& drive = getSourcePoint()->getDriveRecord();
    auto* image = dynamic_cast<TovImage_11*>(getDestinationPoint());
    const std::int64_t end = image != nullptr ? ImagePointWriter(*image).position() : 0;
    drive.partitions[sourceIndex].endPosition = end;
    if (sourceIndex + 1 < drive.partitions.size())
        drive.partitions[sourceIndex + 1].startPosition = end;
}

bool DcCopyAll::ProcessCopyAllPartition(int compress)
{
    Core::TraceScope scope("ProcessCopyAllPartition");
    ClonePoint& source = *getSourcePoint();
    ClonePoint& destination = *getDestinationPoint();
    const std::size_t i = source.getCurrentVolume();
    const std::size_t j = destination.getCurrentVolume();
    ImagePartitionRecord& entry = source.getDriveRecord().partitions.at(i);
    std::uint64_t n = entry.sectorCount > 0 ? static_cast<std::uint64_t>(entry.sectorCount) : 0;

    if (source.get(Utilities::Keys::kFlagCRC32Pass))
        return false;
    if (source.get(Utilities::Keys::kFlagForensic) && isExtendedId(entry.systemId))
        n = static_cast<std::uint64_t>(extendedAreaSectors_(source, destination, entry));

    RawCopySettings settings;
    settings.operation = operation();
    settings.sectorSize = static_cast<std::uint32_t>(sectorSize_);
    settings.destinationSectorSize = static_cast<std::uint32_t>(destinationSectorSize_);
    const bool reading = settings.operation == RawCopyOperation::RestoreImage ||
                         settings.operation == RawCopyOperation::CheckImage;
    settings.compressLevel = reading ? source.get(Utilities::Keys::kFlagExplode) : compress;
    settings.key = source.imageKey();
    settings.noWrite = destination.get(Utilities::Keys::kNoWrite);
    settings.bypassCache = source.get(Utilities::Keys::kFlagImageRaw);
    settings.readDumpHeader = source.get(Utilities::Keys::kReadDumpHeader);
    settings.allowSmallerDestination = layoutOptions().overrideChecks;
    settings.countingPass = source.isCheckPass();
    // An image's blocks are compressed on every usable core.
    settings.compressWorkers = 0;
    // A partition marked for the sector copy has no listener, but its
    // progress is shown all the same.
    CloneEngineCalls* cloner = getCloner();
    if (cloner == nullptr)
        cloner = getCloneEngine(Corvane::CorvaneMgr::getStaticHandle());
    settings.chunkCopied = [&source, cloner](std::uint32_t k) {
        source.setProgressDone(source.getProgressDone() + k);
        if (cloner != nullptr)
            cloner->paintPercentCopied();
    };

    // The CRC check the user asked for names the partition on the status
    // line; an image check always does. A difference fails the copy either way.
    if (settings.operation == RawCopyOperation::CheckImage ||
        (settings.operation == RawCopyOperation::RestoreImage && destination.get(Utilities::Keys::kCorvaneCheckCRC)))
        settings.crcMismatch = [](std::uint32_t, std::uint32_t) {
            showStatusMessageById(static_cast<int>(MSG_CRC_ERROR), getMessageText(ERROR_CRC_IMAGE_ALL).c_str(), "");
        };

    if (settings.countingPass) {
        source.setProgressTotal(source.getProgressTotal() + n);
        return false;
    }

    auto* sourceImage = dynamic_cast<TovImage_11*>(&source);
    auto* destinationImage = dynamic_cast<TovImage_11*>(&destination);
    std::unique_ptr<ImagePointReader> reader;
    std::unique_ptr<ImagePointWriter> writer;
    std::unique_ptr<RawVolume> sourceVolume;
    std::unique_ptr<RawVolume> destinationVolume;
    // The image's header says whether its compressed blocks are scrambled too.
    if (reading && sourceImage != nullptr) {
        reader = std::make_unique<ImagePointReader>(*sourceImage);
        settings.scrambleCompressed = sourceImage->scramblesCompressedBlocks();
    }
    if (destinationImage != nullptr)
        settings.scrambleCompressed = destinationImage->scramblesCompressedBlocks();
    if (sourceImage == nullptr && !reading)
        sourceVolume = openVolume(source, entry, true, sectorSize_);
    if (settings.operation == RawCopyOperation::CreateImage) {
        if (destinationImage != nullptr)
            writer = std::make_unique<ImagePointWriter>(*destinationImage);
    } else if (settings.operation != RawCopyOperation::CheckImage && destinationImage == nullptr &&
               j < destination.getDriveRecord().partitions.size()) {
        destinationVolume =
            openVolume(destination, destination.getDriveRecord().partitions[j], true, destinationSectorSize_);
    }

    // The partition header gives the level its blocks are stored at.
    if (reader && settings.readDumpHeader) {
        reader->readDumpHeader(kRawHeaderType);
        settings.readDumpHeader = false;
        settings.compressLevel = source.get(Utilities::Keys::kFlagExplode);
    }
    RawSectorCopy copy(settings, reader.get(), sourceVolume.get(), writer.get(), destinationVolume.get());
    const bool copied = copy.ProcessCopyAllPartition(n, compress);
    if (copy.partitionStart() >= 0)
        entry.startPosition = copy.partitionStart();
    if (cloner != nullptr)
        cloner->paintPercentCopied();
    return copied;
}

void DcCopyAll::FinishCopyAll(std::size_t sourceIndex)
{
    Core::TraceScope scope("FinishCopyAll");
    ClonePoint& source = *getSourcePoint();
    ClonePoint& destination = *getDestinationPoint();
    const std::size_t j = destination.getCurrentVolume();
    ImageDriveRecord& target = destination.getDriveRecord();
    if (sourceIndex >= source.getDriveRecord().partitions.size() || j >= target.partitions.size())
        return;
    const ImagePartitionRecord& e = source.getDriveRecord().partitions[sourceIndex];
    const ImagePartitionRecord& d = target.partitions[j];
    if (destination.get(Utilities::Keys::kNoWrite))
        return;
    if (!IsFatFormat(d)) {
        if (e.systemId == kOs2BootManagerId && repairOs2BootManager_)
            repairOs2BootManager_(source, destination, j);
        return;
    }
    const std::uint32_t size = bytesPerSector(target);
    std::unique_ptr<RawVolume> volume = openVolume(destination, d, false, static_cast<std::int32_t>(size));
    if (!volume)
        return;
    std::vector<std::uint8_t> sector(size);
    volume->read(0, 1, sector.data(), false);
    BPBX bpb;
    GetBPBX(bpb, sector.data());
    bpb.sectorsPerTrack = target.sectorsPerTrack;
    bpb.heads = static_cast<std::uint16_t>(GetHeads(target));
    bpb.hiddenSectors = e.extended ? target.sectorsPerTrack : static_cast<std::uint32_t>(d.firstSector);
    bpb.driveNumber = 0x80;
    PutBPBX(bpb, sector.data());
    volume->write(0, 1, sector.data(), false);
    if (IsFat32(e.systemId) && bpb.backupBootSector != 0 && bpb.backupBootSector < volume->sectorCount())
        volume->write(bpb.backupBootSector, 1, sector.data(), false);
}

void DcCopyAll::cloneSmart()
{
    Core::TraceScope scope("DcCopyAll::cloneSmart");
    ClonePoint& source = *getSourcePoint();
    ClonePoint& destination = *getDestinationPoint();
    const RawCopyOperation op = operation();
    auto* image = dynamic_cast<TovImage_11*>(&source);
    if ((op != RawCopyOperation::RestoreImage && op != RawCopyOperation::CheckImage) || image == nullptr)
        return;
    const std::size_t j = destination.getCurrentVolume();
    ImageDriveRecord& target = destination.getDriveRecord();
    const bool noWrite = destination.get(Utilities::Keys::kNoWrite);
    ImagePointReader reader(*image);
    std::unique_ptr<RawVolume> volume;
    std::unique_ptr<RawVolume> disk;
    bool swap = false;
    bool bootable = false;
    if (op == RawCopyOperation::RestoreImage && j < target.partitions.size()) {
        const ImagePartitionRecord& d = target.partitions[j];
        swap = d.systemId == 0x82;
        bootable = d.bootable;
        if (!noWrite) {
            volume = openVolume(destination, d, true, sectorSize_);
            disk = std::make_unique<DiskRawVolume>(destination, false);
        }
    }
    if (!volume)
        volume = std::make_unique<DiscardRawVolume>();
    smartHeader_ = restoreSmartImage(reader, *volume, disk.get(), swap, bootable);
}

} // namespace Tovra
