#include "tovra/src/core/drivers/Fat/Driver/DcFat.h"
#include "tovra/src/core/drivers/Fat/FatDiagnostics.h"

#include "Core/ByteOrder.h"
#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/BlockDevice/ReadAheadTransfers.h"
#include "Disk/Drive/DiskDriveNormal.h"
#include "Disk/Errors/XDiskError.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "TovraImageFile/TovraImageFileCommon/CrcComparisons.h"
#include "Filesystem/Fat/FatBpb.h"
#include "Utilities/Settings/SettingKeys.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/ClonePoint/CRCImage.h"
#include "tovra/src/core/base/DebugLog.h"
#include "tovra/src/core/targets/DiskReports/DiskReports.h"
#include "tovra/src/core/drivers/Ext/Driver/DcExt.h"
#include "tovra/src/core/drivers/Fat/BPBX.h"
#include "tovra/src/core/drivers/Fat/FatCapture.h"
#include "tovra/src/core/drivers/Fat/FatCrc32Walk.h"
#include "tovra/src/core/drivers/Fat/FatFileFilter.h"
#include "tovra/src/core/drivers/Fat/FatRebuild.h"
#include "tovra/src/core/drivers/Fat/FatRecordStream.h"
#include "tovra/src/core/drivers/Fat/FatSkipSectorReservation.h"
#include "tovra/src/core/drivers/Fat/FatUsage.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/images/ImageFile/PartitionIndex.h"
#include "tovra/src/core/images/ImageFile/PartitionLookAhead.h"
#include "tovra/src/core/images/ImageFile/TovImage.h"
#include "tovra/src/core/format/ImageLayout/ImageLayout.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/base/MessageIds/FatMessageIds.h"
#include "tovra/src/core/base/MessageIds/ImageLayoutMessageIds.h"
#include "tovra/src/core/base/MessageIds/RawCopyMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/layout/PartitionTable/PartitionTable.h"
#include "tovra/src/core/layout/PartitionTypes/PartitionTypes.h"
#include "tovra/src/core/targets/RecoveryServer/RecoveryFilesystemServer.h"
#include "tovra/src/core/run/Progress/CloneEngineCalls.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"
#include "tovra/src/core/run/RunOptions/CvtareaSetup.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/run/RunOptions/LayoutState.h"
#include "tovra/src/core/run/RunState/UserInterrupt.h"
#include "tovra/src/core/drivers/Syslinux/SysLinux.h"
#include "tovra/src/core/targets/TargetDevice/DeviceCommand.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace Tovra {

namespace {

// A partition's block device in 512-byte units from the partition's start.
class BlockFatSectorDevice : public FatUnitDevice {
public:
    explicit BlockFatSectorDevice(std::shared_ptr<Disk::BlockDevice> device)
        : FatUnitDevice(static_cast<std::uint32_t>(device->getBytesPerBlock())), device_(std::move(device))
    {
        const std::uint64_t size = device_->getBytesPerBlock();
        if (size < 512 || size > 4096 || size % 512 != 0)
            raiseSystemError(static_cast<int>(ERROR_FAT_SECTOR_SIZE), static_cast<unsigned>(size));
    }

protected:
    // The device's error goes on up, with the blocks it failed at when
    // the layers below did not name them.
    bool readBlocks(std::uint64_t block, std::uint32_t count, std::uint8_t* bytes) override
    {
        return reading(block, count, bytes, false);
    }
    bool readBlocksUncached(std::uint64_t block, std::uint32_t count, std::uint8_t* bytes) override
    {
        return reading(block, count, bytes, true);
    }
    bool writeBlocks(std::uint64_t block, std::uint32_t count, const std::uint8_t* bytes) override
    {
        return writing(block, count, [&] { return device_->write(block, count, bytes); });
    }
    bool writeBlocksTaking(std::uint64_t block, std::uint32_t count, Disk::UnfilledPageBytes& bytes) override
    {
        return writing(block, count, [&] { return device_->writeTaking(block, count, bytes); });
    }
    // A verification's answer is whether the blocks read.
    bool verifyBlocks(std::uint64_t block, std::uint32_t count) override
    {
        std::vector<std::uint8_t> bytes(std::size_t{count} * device_->getBytesPerBlock());
        try {
            return device_->read(block, count, bytes.data());
        } catch (const Core::XRuntime&) {
            return false;
        }
    }
    std::shared_ptr<Utilities::AsyncIo> readBlocksLater(std::uint64_t block, std::uint64_t count,
                                                        std::uint8_t* bytes) override
    {
        return Disk::readAheadPastCache(*device_, block, count, bytes);
    }

private:
    bool reading(std::uint64_t block, std::uint32_t count, std::uint8_t* bytes, bool uncached)
    {
        try {
            return device_->read(block, count, bytes, uncached);
        } catch (Disk::XDiskError& error) {
            error.addPlace(blocksText(block, count) + " of the FAT partition could not be read");
            throw;
        }
    }
    template <typename Write>
    static bool writing(std::uint64_t block, std::uint32_t count, Write write)
    {
        try {
            return write();
        } catch (Disk::XDiskError& error) {
            error.addPlace(blocksText(block, count) + " of the FAT partition could not be written");
            throw;
        }
    }
    static std::string blocksText(std::uint64_t block, std::uint32_t count)
    {
        return count == 1 ? "Sector " + std::to_string(block)
                          : "Sectors " + std::to_string(block) + " to " + std::to_string(block + count - 1);
    }

    std::shared_ptr<Disk::BlockDevice> device_;
};

// 512-byte units per sector of the disk the record describes (for an
// image, the disk it was taken of).
std::uint32_t diskUnits(const ImageDriveRecord& drive)
{
    return std::max<std::uint32_t>(static_cast<std::uint32_t>(diskSectorSizeOf(drive) / 512), 1);
}

std::uint64_t units(std::int64_t sectors, std::uint32_t perSector)
{
    return static_cast<std::uint64_t>(std::max<std::int64_t>(sectors, 0)) * perSector;
}

std::shared_ptr<Disk::BlockDevice> partitionDevice(const ImagePartitionRecord& entry, bool required)
{
    std::shared_ptr<Disk::BlockDevice> device;
    if (entry.partitionLink)
        device = entry.partitionLink->getBlockDevice();
    if (!device && required)
        raiseSystemError(static_cast<int>(ERROR_RAW_NO_VOLUME), static_cast<unsigned>(entry.order));
    return device;
}

// The first 512 bytes of the partition's first sector.
// A Linux partition whose volume holds an ext superblock is the ext
// driver's, whatever FAT boot sector its first sector still holds.
bool holdsExtVolume(const ImagePartitionRecord& entry)
{
    constexpr std::uint8_t kSystemIdLinux = 0x83;
    constexpr std::uint64_t kSuperBlockEnd = 2048;
    if (entry.systemId != kSystemIdLinux)
        return false;
    const std::shared_ptr<Disk::BlockDevice> device = partitionDevice(entry, false);
    if (!device || device->getBytesPerBlock() == 0)
        return false;
    const std::uint64_t size = device->getBytesPerBlock();
    const std::uint64_t blocks = (kSuperBlockEnd + size - 1) / size;
    if (device->getBlockCount() < blocks)
        return false;
    std::vector<std::uint8_t> start(blocks * size);
    return device->read(0, blocks, start.data()) && DcExt::layoutUnitOf(start) != 0;
}

bool readBootSector(const ImagePartitionRecord& entry, std::uint8_t* sector)
{
    const std::shared_ptr<Disk::BlockDevice> device = partitionDevice(entry, false);
    if (!device || device->getBytesPerBlock() < 512 || device->getBytesPerBlock() > 4096)
        return false;
    std::vector<std::uint8_t> block(device->getBytesPerBlock());
    // A boot sector that cannot be read is not "not FAT": the device's
    // error goes on up.
    try {
        if (!device->read(0, 1, block.data()))
            return false;
    } catch (Disk::XDiskError& error) {
        error.addPlace("Sector 0 of the partition could not be read");
        throw;
    }
    std::memcpy(sector, block.data(), 512);
    return true;
}

// The image's stream for the record reader.
class ImageRecordSource : public FatRecordSource {
public:
    explicit ImageRecordSource(TovImage_11& image) : image_(image) {}
    std::uint64_t position() override { return image_.image().getPosition(); }
    void setPosition(std::uint64_t position) override { image_.setTovPos(position); }
    std::size_t read(std::uint8_t* bytes, std::size_t count) override { return image_.image().tovRead(bytes, count); }

private:
    TovImage_11& image_;
};

class ImageRecordSink : public FatRecordSink {
public:
    explicit ImageRecordSink(TovImage_11& image) : image_(image) {}
    void send(std::uint8_t type, std::uint8_t sub, std::uint8_t byte2, const std::uint8_t* data,
              std::uint16_t length) override
    {
        image_.writeRecord(RecordHead{type, sub, RECORD_MAGIC, length, byte2}, data, length, type == kFatFileData);
    }

private:
    TovImage_11& image_;
};

std::u16string widen(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

// Progress, the image's file index and the answer to a short chain.
class DriverListener : public FatWalkListener {
public:
    // Progress counts the source disk's sectors of perSector units each.
    DriverListener(ClonePoint& source, ClonePoint& partner, CloneEngineCalls* cloner, std::uint32_t perSector)
        : source_(source), partner_(partner), cloner_(cloner), diskUnits_(perSector)
    {
    }
    void entrySent(unsigned depth, const FatDirEntry& entry, const LongNameAssembly& longName) override
    {
        imgIndex::addFatEntry(source_, partner_, entry.data(), static_cast<std::uint16_t>(depth), longName.text(),
                              longName.valid());
    }
    void fileReached(const std::string& path, std::uint32_t size) override
    {
        if (cloner_ != nullptr)
            cloner_->preFileClone(&source_, widen(path), size);
    }
    // The screen is painted every 64 transfers, and a few times a second
    // whatever their size: a large file's data moves in few of them.
    void sectorsCopied(std::uint64_t count) override
    {
        userInterrupt();
        units_ += count;
        source_.setProgressDone(source_.getProgressDone() + units_ / diskUnits_);
        units_ %= diskUnits_;
        const auto now = std::chrono::steady_clock::now();
        if (cloner_ != nullptr && ((++blocks_ % 64) == 0 || now - painted_ >= std::chrono::milliseconds(50))) {
            painted_ = now;
            cloner_->paintPercentCopied();
        }
    }
    bool shortChain(const std::string& path) override { return ignoreShortFile(path); }

private:
    ClonePoint& source_;
    ClonePoint& partner_;
    CloneEngineCalls* cloner_;
    std::uint32_t diskUnits_;
    std::uint64_t units_ = 0;
    std::uint64_t blocks_ = 0;
    std::chrono::steady_clock::time_point painted_;
};

std::unique_ptr<FatSkipFilter> skipFilter(ClonePoint& source, std::size_t index)
{
    const std::string argument = source.get(Utilities::Keys::kSkipFile);
    return std::make_unique<FatSkipFilter>(argument, static_cast<unsigned>(index + 1));
}

bool usableSectorSize(std::uint16_t size)
{
    return size == 512 || size == 1024 || size == 4096;
}

// The ranges of a protected Kestrow boot partition on the destination's
// disk join the destination's sector list; their clusters are marked bad.
void addKestrowRangesToSkipList(ClonePoint& destination, const std::shared_ptr<Disk::BlockDevice>& device,
                                FatDestinationVolume& volume)
{
    Core::TraceScope scope("addKestrowRangesToSkipList");
    const auto ranges = Disk::kestrowBlockRanges(device->getDiskDrive());
    if (ranges.empty())
        return;
    for (const auto& [first, count] : ranges)
        destination.addSectorRange(first, count);
    volume.AddBadToSkip(destination.getBadSectors(), true);
}

// The runs a recovery filesystem keeps on the destination disk, or null.
class CataloguedRuns : public FatPreservedRuns {
public:
    explicit CataloguedRuns(std::shared_ptr<Filesystem::RecoveryFilesystem> catalogue)
        : catalogue_(std::move(catalogue))
    {
    }
    std::uint64_t findNextForwardRunInUse(std::uint64_t sector, std::int64_t& first) override
    {
        const std::int64_t length = catalogue_->findNextForwardRunInUse(static_cast<std::int64_t>(sector), first);
        return static_cast<std::uint64_t>(std::max<std::int64_t>(0, length));
    }

private:
    std::shared_ptr<Filesystem::RecoveryFilesystem> catalogue_;
};

std::shared_ptr<FatPreservedRuns> preservedRuns(const ImageDriveRecord& target)
{
    const RecoveryFilesystemServer* server = findRecoveryFilesystemServer();
    if (server == nullptr || !server->isRecoveryFilesystemOnDisk(target.drive))
        return nullptr;
    std::shared_ptr<Filesystem::RecoveryFilesystem> catalogue = server->getExistingRecoveryFilesystem();
    return catalogue ? std::make_shared<CataloguedRuns>(std::move(catalogue)) : nullptr;
}

} // namespace

bool largeFat16Clusters(std::uint64_t sourceGflags)
{
    const EngineRunFlags& flags = engineRunFlags();
    return !flags.fatLimit && ((sourceGflags & CF_NT_FAT16) != 0 || flags.fat64kClusters);
}

namespace {

// A FAT32 boot sector is a FAT's with any cluster count, and with its total
// in the 16-bit field too (the driver reads either).
bool isSoundFatBootSector(const std::uint8_t* s)
{
    Filesystem::FatBpb bpb(s);
    std::uint8_t* const fields = bpb.data();
    if (Core::loadLittleEndian16(fields + 17) == 0 && Core::loadLittleEndian32(fields + 32) == 0) {
        Core::storeLittleEndian32(fields + 32, Core::loadLittleEndian16(fields + 19));
        Core::storeLittleEndian16(fields + 19, 0);
    }
    return bpb.isFat(0, true);
}

} // namespace

bool isFatBootSectorUsable(const std::uint8_t* s)
{
    if (!isSoundFatBootSector(s))
        return false;
    const Filesystem::FatBpb bpb(s);
    BPBX b;
    GetBPBX(b, s);
    if (!usableSectorSize(b.bytesPerSector) || b.numberOfFats > 4 || (b.isFat32 && b.rootCluster < 2))
        return false;
    // The driver counts 512-byte units in 32 bits: 2 TiB.
    const std::uint64_t bytes = b.bytesPerSector;
    if (std::uint64_t{bpb.getTotalSectors()} * (bytes / 512) > 0xFFFFFFFFull)
        return false;
    // The FAT must hold an entry for every cluster.
    const std::uint64_t clusters = bpb.getDataClusterCount();
    return std::uint64_t{bpb.getSectorsPerFat()} * bytes * 8 / bpb.getFatType() >= clusters + 2;
}

bool isFatBootSectorCopiedBySectors(const std::uint8_t* s)
{
    return !usableSectorSize(static_cast<std::uint16_t>(Filesystem::FatBpb(s).getBytesPerSector())) &&
           isSoundFatBootSector(s);
}

DcFat::DcFat(ClonePoint* source, ClonePoint* destination, CloneEngineCalls* cloner)
    : CloneInterface(source, destination, cloner)
{
}

DcFat::~DcFat()
{
    // A driver that read or wrote a FAT leaves its geometry to the report.
    if (info_[0].FatType != 0 || info_[1].FatType != 0) {
        lastFatReport().source = info_[0];
        lastFatReport().destination = info_[1];
    }
}

bool DcFat::noWrite() const
{
    return getSourcePoint()->get(Utilities::Keys::kNoWrite) || getDestinationPoint()->get(Utilities::Keys::kNoWrite);
}

bool ignoreShortFile(const std::string& path)
{
    Core::TraceScope scope("ignoreShortFile");
    char text[kFormatBufferSize];
    if (engineRunFlags().forceCloning) {
        std::snprintf(text, sizeof text, getMessageText(WARNING_ACTUAL_SIZE_LESS_COPIED).c_str(), "", path.c_str());
        showStatusOrConsole(text);
        appendToWarningsFile(std::string(text) + "\n");
        return true;
    }
    // Unattended, the run stops: no file is copied short unless -FRO says so.
    QuestionCallback& questions = getQuestionCallback();
    if (noPromptMode() || !questions.canAsk())
        return false;
    std::snprintf(text, sizeof text, getMessageText(MSG_DISPLAY_2_STRINGS).c_str(), "", path.c_str());
    showStatusOrConsole(text);
    return questions.askYesNoMsg(QUESTION_ACTUAL_SIZE_LESS_IGNORE_IT, false, 0);
}

DriverAnswer DcFat::probe(ImageDriveRecord& drive, const ImagePartitionRecord& entry, int side)
{
    Core::TraceScope scope("DcFat::canClone");
    DriverAnswer answer;
    ClonePoint& source = *getSourcePoint();
    if (source.get(Utilities::Keys::kFlagImageAll))
        return answer;
    const TransferOption option = source.getTransferOption();
    if (side == 0 && (isImageRestoreOption(option) || isImageCheckOption(option)) &&
        dynamic_cast<TovImage*>(&source) != nullptr) {
        // An entry the NTFS driver marked is that driver's.
        answer.takes = (IsFatFormat(entry) || IsFat(entry.systemId)) && (entry.gflags & CF_NTFS) == 0;
        return answer;
    }

    std::uint8_t sector[512] = {};
    if (!readBootSector(entry, sector))
        return answer;
    GetBPBX(scratch_, sector);
    if (isNtfsBootSector(sector) || std::memcmp(sector + 3, "-FVE-FS-", 8) == 0)
        return answer;
    if (!usableSectorSize(scratch_.bytesPerSector) ||
        (scratch_.sectorsPerCluster == 0 && scratch_.reservedSectors == 0) || entry.systemId == 0x44)
        return answer;
    if (holdsExtVolume(entry))
        return answer;
    // A volume the driver cannot walk (or count) is the sector copy's, on
    // every route, whatever its system id says.
    if (!isFatBootSectorUsable(sector))
        return answer;

    FatPartInfo info;
    std::uint64_t flags = 0;
    std::uint8_t id = entry.systemId;
    ReadBiosParameterBlock(info, sector, 0, units(entry.sectorCount, diskUnits(drive)), flags, id,
                           Fat12Overflow::ReadAsFat16);
    const std::uint64_t n = info.clusters;
    std::uint8_t forced = 0;
    answer.clearFlags = CF_FAT32;
    // The kind the walk reads the volume as: a FAT32 boot sector is FAT32
    // with any cluster count.
    if (n >= 65525 || info.FatType == 32) {
        if (drive.bytesPerSector == 4096)
            return DriverAnswer{.bootable = true};
        answer.setFlags = CF_FAT32;
        forced = 0x0B;
    } else if (n >= 4085) {
        answer.setFlags = CF_FAT16;
        forced = 0x06;
    } else {
        answer.setFlags = CF_FAT12;
        forced = 0x01;
    }
    if (source.get(Utilities::Keys::kFlagForceFatID))
        answer.systemId = forced;
    answer.takes = true;
    return answer;
}

bool DcFat::CheckFatPartition(ImageDriveRecord& drive, int side, ImagePartitionRecord& entry)
{
    Core::TraceScope scope("CheckFatPartition");
    if (!canClone(drive, entry, side))
        return false;
    std::uint8_t sector[512] = {};
    const std::shared_ptr<Disk::BlockDevice> device = partitionDevice(entry, false);
    if (!device || !readBootSector(entry, sector) || !isFatBootSectorUsable(sector)) {
        entry.sectorsUsed = entry.sectorCount;
        drive.estimatedUsed += static_cast<std::uint64_t>(std::max<std::int64_t>(entry.sectorCount, 0));
        return true;
    }
    FatPartInfo info;
    BlockFatSectorDevice sectors(device);
    ReadBiosParameterBlock(info, sector, units(entry.firstSector, sectors.unitsPerBlock()),
                           units(entry.sectorCount, sectors.unitsPerBlock()), entry.gflags, entry.systemId,
                           Fat12Overflow::Ask);
    if (info.bpbx.ntLoader && !engineRunFlags().fatLimit)
        entry.gflags |= CF_NT_FAT16;
    estimateFatSectorsUsed(sectors, info, info.bpbx, entry, drive, sectors.unitsPerBlock());
    return true;
}

std::string DcFat::GetFatPartName(ImageDriveRecord&, int side, ImagePartitionRecord& entry)
{
    Core::TraceScope scope("GetFatPartName");
    ClonePoint& source = *getSourcePoint();
    if (side == 0 && dynamic_cast<TovImage*>(&source) != nullptr) {
        if (source.get(Utilities::Keys::kFlagSpanning) || entry.startPosition == 0)
            return "DiskLoad";
        auto* image = dynamic_cast<TovImage_11*>(&source);
        if (image == nullptr)
            return {};
        const std::uint64_t at = image->getTovPos();
        std::string label = std::string("Unknown");
        try {
            image->setTovPos(static_cast<std::uint64_t>(entry.startPosition));
            std::uint8_t header[kDumpHeaderSize];
            if (image->tovRead(header, sizeof header) == sizeof header && header[2] == kHeaderFatPartition) {
                ImageRecordSource records(*image);
                FatRecordReader reader(records, 0, image->imageKey());
                reader.CloneReceiveBoot();
                label = fatVolumeLabel(reader.data());
            }
        } catch (const GError&) {
        }
        image->setTovPos(at);
        return label;
    }
    std::uint8_t sector[512] = {};
    if (!readBootSector(entry, sector))
        return std::string("Unknown");
    // A destination without a usable sector size is unformatted: it holds
    // no FAT and so no label.
    BPBX block;
    GetBPBX(block, sector);
    if (side == DST && !isNtfsBootSector(sector) && !usableSectorSize(block.bytesPerSector)) {
        showStatusMessageById(static_cast<int>(MSG_BAD_TARGET_BPB));
        return std::string("No name");
    }
    return fatVolumeLabel(sector);
}

void DcFat::init_src_bpbx(ImagePartitionRecord& entry, const std::uint8_t* bootSector)
{
    Core::TraceScope scope("init_src_bpbx");
    FatPartInfo& src = info_[SRC];
    const std::uint32_t perSector = diskUnits(getSourcePoint()->getDriveRecord());
    const FatSourceCheck check = ReadBiosParameterBlock(src, bootSector, units(entry.firstSector, perSector),
                                                        units(entry.sectorCount, perSector), entry.gflags,
                                                        entry.systemId, Fat12Overflow::Ask);
    if (check.result != 0 || check.ntfs || src.FatType == 0)
        raiseInternalError(15002, "ReadBiosParameterBlock(SRC, prt, &src_is_nt2000)==0");
    if (check.ntLoader)
        entry.flags |= PF_SRC_NT2000;
    src.usedSectors = static_cast<std::uint64_t>(std::max<std::int64_t>(entry.sectorsUsed, 0));
}

void DcFat::init_dst_bpbx(const ImagePartitionRecord& source, ImagePartitionRecord& destination)
{
    Core::TraceScope scope("init_dst_bpbx");
    const FatKind kind = destinationFatKind(destination.systemId, source.gflags);
    if (kind == FatKind::None)
        raiseSystemError(static_cast<int>(ERROR_FAT_NO_DESTINATION_GEOMETRY), static_cast<unsigned>(destination.systemId));
    const ImageDriveRecord& target = getDestinationPoint()->getDriveRecord();
    // The volume takes the destination disk's sector size.
    const std::shared_ptr<Disk::BlockDevice> device = partitionDevice(destination, false);
    const std::uint32_t perSector =
        device ? std::max<std::uint32_t>(static_cast<std::uint32_t>(device->getBytesPerBlock() / 512), 1)
               : diskUnits(target);
    const auto firstDisk = static_cast<std::uint64_t>(std::max<std::int64_t>(destination.firstSector, 0));
    const std::uint64_t first = firstDisk * perSector;
    const std::uint64_t sectors = units(destination.sectorCount, perSector);
    std::uint32_t hidden = static_cast<std::uint32_t>(firstDisk);
    if (destination.extended) {
        // A logical volume counts from its extended boot record, unless its
        // container reaches past cylinder 1023.
        std::uint64_t end = 0;
        for (const ImagePartitionRecord& p : target.partitions)
            if (p.extended)
                end = std::max<std::uint64_t>(end, static_cast<std::uint64_t>(p.firstSector + p.sectorCount));
        const std::uint64_t chsLimit = 1024ull * GetHeads(target) * target.sectorsPerTrack;
        hidden = end > chsLimit ? static_cast<std::uint32_t>(firstDisk) : target.sectorsPerTrack;
    }
    Tovra::init_dst_bpbx(info_[DST], info_[SRC].bpbx, kind, first, sectors, target.sectorsPerTrack,
                         static_cast<std::uint16_t>(GetHeads(target)), hidden, largeFat16Clusters(source.gflags),
                         perSector);
}

std::uint64_t DcFat::SizeFatPartition(std::size_t index)
{
    Core::TraceScope scope("SizeFatPartition");
    ClonePoint& source = *getSourcePoint();
    ImagePartitionRecord& entry = source.getDriveRecord().partitions.at(index);
    std::uint8_t boot[512];
    const std::shared_ptr<Disk::BlockDevice> device = partitionDevice(entry, true);
    BlockFatSectorDevice sectors(device);
    if (!sectors.read(0, 1, boot))
        raiseSystemError(static_cast<int>(ERROR_FAT_SECTOR_READ), 0ull);
    init_src_bpbx(entry, boot);
    FatSourceVolume volume(info_[SRC], sectors, source.getDriveRecord().drive);
    FatCaptureOptions options;
    options.counting = true;
    std::unique_ptr<FatSkipFilter> filter = skipFilter(source, index);
    FatCapture walk(volume, nullptr, filter.get(), nullptr, options);
    walk.QrSendDir();
    const BPBX& b = info_[SRC].bpbx;
    const std::uint64_t counted =
        walk.countedSectors() + b.reservedSectors + std::uint64_t{b.numberOfFats} * b.sectorsPerFat;
    if (getCloner() != nullptr)
        getCloner()->preFileClone(&source, u"", 0);
    // In the disk's sectors, as the entry counts them.
    const std::uint32_t perSector = diskUnits(source.getDriveRecord());
    return (counted + perSector - 1) / perSector;
}

void DcFat::DumpFatPartition(std::size_t index)
{
    Core::TraceScope scope("DumpFatPartition");
    ClonePoint& source = *getSourcePoint();
    ClonePoint& destination = *getDestinationPoint();
    ImageDriveRecord& drive = source.getDriveRecord();
    ImagePartitionRecord& entry = drive.partitions.at(index);
    BlockFatSectorDevice sectors(partitionDevice(entry, true));
    std::uint8_t boot[512];
    if (!sectors.read(0, 1, boot))
        raiseSystemError(static_cast<int>(ERROR_FAT_SECTOR_READ), 0ull);
    init_src_bpbx(entry, boot);
    FatSourceVolume volume(info_[SRC], sectors, drive.drive);

    auto* image = dynamic_cast<TovImage_11*>(&destination);
    std::unique_ptr<ImageRecordSink> sink;
    if (image != nullptr) {
        image->flushRecords();
        entry.startPosition = static_cast<std::int64_t>(image->image().getPosition());
        // Bytes 8 and 9 of the header: CRC records follow files, last records may be short.
        image->WriteDumpHeader(kHeaderFatPartition);
        sink = std::make_unique<ImageRecordSink>(*image);
    }
    FatCaptureOptions options;
    options.checkCRC = source.get(Utilities::Keys::kCheckCRC);
    DriverListener listener(source, destination, getCloner(), diskUnits(drive));
    std::unique_ptr<FatSkipFilter> filter = skipFilter(source, index);
    FatCapture walk(volume, sink.get(), filter.get(), &listener, options);
    walk.sendBoot(boot);
    walk.QrSendDir();
    if (volume.fat32()) {
        std::vector<std::uint8_t> reserved(kReservedRecordBytes);
        if (!sectors.read(0, 32, reserved.data()))
            raiseSystemError(static_cast<int>(ERROR_FAT_SECTOR_READ), 0ull);
        walk.sendReserved(reserved.data());
        if (image != nullptr)
            setReservedRecordCrc(entry, reserved.data());
    }
    walk.sendBoot(boot);
    // The walk read the tables and the reserved area: they count as the measuring pass counted them.
    const BPBX& counted = info_[SRC].bpbx;
    listener.sectorsCopied(std::uint64_t{counted.numberOfFats} * counted.sectorsPerFat + counted.reservedSectors);
    if (image != nullptr) {
        image->flushRecords();
        const auto end = static_cast<std::int64_t>(image->image().getPosition());
        entry.endPosition = end;
        if (index + 1 < drive.partitions.size())
            drive.partitions[index + 1].startPosition = end;
        imgIndex::prtFinished(source, destination);
    }
    if (getCloner() != nullptr)
        getCloner()->preFileClone(&source, u"", 0);
}

void DcFat::CopyFatPartition(std::size_t sourceIndex, std::size_t destinationIndex)
{
    Core::TraceScope scope("CopyFatPartition");
    ClonePoint& source = *getSourcePoint();
    ClonePoint& destination = *getDestinationPoint();
    ImagePartitionRecord& from = source.getDriveRecord().partitions.at(sourceIndex);
    ImageDriveRecord& target = destination.getDriveRecord();
    if (destinationIndex >= target.partitions.size())
        raiseSystemError(static_cast<int>(ERROR_RAW_NO_VOLUME), static_cast<unsigned>(destinationIndex));
    ImagePartitionRecord& to = target.partitions[destinationIndex];

    // The source: the image's record stream or the source partition.
    auto* image = dynamic_cast<TovImage_11*>(&source);
    std::unique_ptr<ImageRecordSource> records;
    std::unique_ptr<FatRecordReader> reader;
    std::unique_ptr<BlockFatSectorDevice> sourceSectors;
    std::uint8_t boot[512];
    FatStreamFlags flags;
    flags.checkCRC = source.get(Utilities::Keys::kCheckCRC);
    if (image != nullptr) {
        if (source.get(Utilities::Keys::kReadDumpHeader) && image->ReadDumpHeader(kHeaderFatPartition) != 0)
            raiseImageCorruptError(kHeaderCorrupted, "Image Head type %d expected", kHeaderFatPartition);
        flags.crcRecords = image->headerBuffer()[8] != 0;
        flags.shortRecords = image->headerBuffer()[9] != 0;
        records = std::make_unique<ImageRecordSource>(*image);
        reader =
            std::make_unique<FatRecordReader>(*records, source.get(Utilities::Keys::kFlagExplode), image->imageKey());
        reader->expectReservedCrc(reservedRecordCrc(from));
        reader->CloneReceiveBoot();
        std::memcpy(boot, reader->data(), sizeof boot);
    } else {
        sourceSectors = std::make_unique<BlockFatSectorDevice>(partitionDevice(from, true));
        if (!sourceSectors->read(0, 1, boot))
            raiseSystemError(static_cast<int>(ERROR_FAT_SECTOR_READ), 0ull);
    }
    init_src_bpbx(from, boot);
    flags.sourceFat32 = info_[SRC].bpbx.isFat32 != 0;
    init_dst_bpbx(from, to);

    BlockFatSectorDevice destinationSectors(partitionDevice(to, true));
    FatRebuildOptions options;
    options.noWrite = noWrite();
    options.checkCRC = flags.checkCRC;
    options.ntLoader = (from.flags & PF_SRC_NT2000) != 0;
    options.eaFile = restoreFixupOptions().eaDataFile;
    options.sourceFat32 = flags.sourceFat32;
    options.fat32Conversion = engineRunFlags().fat32Conversion;
    options.sourceClusterSize = info_[SRC].ClusterSize;
    options.sourceSectorUnits = info_[SRC].sectorUnits;
    options.sysLinux = !source.get(Utilities::Keys::kFlagNoLilo);
    // BOOT.INI follows a partition whose place in the table changed.
    if (from.order != to.order) {
        options.bootIniSource = destination.getBootIniNumbers().source;
        options.bootIniDestination = destination.getBootIniNumbers().destination;
    }
    FatDestinationVolume volume(info_[DST], destinationSectors, target.drive, &destination.getBadSectors(), options);
    DriverListener listener(source, destination, getCloner(), diskUnits(source.getDriveRecord()));
    std::unique_ptr<FatSkipFilter> filter = skipFilter(source, sourceIndex);
    volume.QrIniFAT();
    // Bad destination sectors and the CVTAREA leave the allocator's way.
    const bool badBlockCheck = source.get(Utilities::Keys::kFlagBadBlockCheck);
    if (badBlockCheck && getCloner() != nullptr) {
        std::vector<std::uint64_t> found;
        getCloner()->recordBadSectors(*partitionDevice(to, true), info_[DST].bpbx.totalSectors / info_[DST].sectorUnits,
                                      found);
        for (const std::uint64_t s : found)
            destination.addSectorRange(s, 1);
    }
    if (!destination.getBadSectors().empty())
        volume.AddBadToSkip(destination.getBadSectors(),
                            badBlockCheck || source.get(Utilities::Keys::kBadClusterIdentify));
    addKestrowRangesToSkipList(destination, partitionDevice(to, true), volume);
    volume.addCVTAreaToSkipList(cvtareaSetup(), info_[SRC].usedSectors);
    // Sectors a recovery filesystem keeps on the destination disk.
    std::vector<FatSectorRange> preserved;
    if (const std::shared_ptr<FatPreservedRuns> runs = preservedRuns(target))
        volume.fatPreserveSectors(*runs, preserved);
    for (const FatSectorRange& r : preserved)
        volume.addSectorRangeToDosClusterSkipList(r.first, r.end - r.first);
    // The sectors the restore keeps (a kept virtual boot partition among them).
    fatSkipSectorReservation().reserve(volume);

    std::vector<std::uint8_t> reserved;
    if (reader) {
        FatImageTreeInput input(*reader, flags);
        volume.rebuild(input, filter.get(), &listener);
        if (flags.sourceFat32) {
            reader->CloneReceiveReserved();
            reserved.assign(reader->data(), reader->data() + kReservedRecordBytes);
        }
        reader->CloneReceiveBoot();
        std::memcpy(boot, reader->data(), sizeof boot);
    } else {
        FatSourceVolume sourceVolume(info_[SRC], *sourceSectors, source.getDriveRecord().drive);
        FatVolumeTreeInput input(sourceVolume, &listener);
        volume.rebuild(input, filter.get(), &listener);
        if (flags.sourceFat32) {
            reserved.resize(kReservedRecordBytes);
            if (!sourceSectors->read(0, 32, reserved.data()))
                raiseSystemError(static_cast<int>(ERROR_FAT_SECTOR_READ), 0ull);
        }
    }
    // The boot sector points at LDLINUX.SYS's new place, in a restore as in a disk copy.
    if (const std::unique_ptr<SysLinux> sysLinux = volume.takeSysLinux())
        sysLinux->PatchBootSector(boot);
    std::uint64_t unreserved = 0;
    for (const FatSectorRange& r : preserved)
        unreserved += volume.removeSectorRangeToDosClusterSkipList(r.first, r.end - r.first);
    unreserved += fatSkipSectorReservation().unreserve(volume);
    const std::uint64_t notCounted = volume.skipList().GetSkipClustersNotCounted(info_[DST].data_next_avail);
    // The tables and the reserved area count as the measuring pass counted them.
    const BPBX& counted = info_[SRC].bpbx;
    volume.QrCopyFAT();
    listener.sectorsCopied(std::uint64_t{counted.numberOfFats} * counted.sectorsPerFat);
    volume.QrSendReserved(reserved.empty() ? nullptr : reserved.data(), notCounted, unreserved);
    volume.QrSendBoot(boot, flags.sourceFat32);
    listener.sectorsCopied(counted.reservedSectors);
    // The destination entry now holds a FAT volume of its kind.
    to.gflags = (to.gflags & ~CF_FAT32) |
                (info_[DST].FatType == 32 ? CF_FAT32 : info_[DST].FatType == 16 ? CF_FAT16 : CF_FAT12);
    if (getCloner() != nullptr)
        getCloner()->preFileClone(&source, u"", 0);
}

void DcFat::refuseDamagedReservedRecord(std::size_t sourceIndex)
{
    Core::TraceScope scope("refuseDamagedReservedRecord");
    auto* image = dynamic_cast<TovImage_11*>(getSourcePoint());
    if (image == nullptr || noWrite() || sourceIndex >= image->getDriveRecord().partitions.size())
        return;
    const ImagePartitionRecord& from = image->getDriveRecord().partitions[sourceIndex];
    const std::optional<std::uint32_t> crc = reservedRecordCrc(from);
    // The stream ends with the reserved record and the boot record.
    constexpr std::int64_t kTail = 2 * kRecordHeadLength + kReservedRecordBytes + 512;
    if (!crc || from.endPosition < from.startPosition + static_cast<std::int64_t>(kDumpHeaderSize) + kTail)
        return;
    const PartitionLookAhead look(*image, from, kHeaderFatPartition);
    if (!look.found())
        return;
    image->setTovPos(static_cast<std::uint64_t>(from.endPosition - kTail));
    ImageRecordSource records(*image);
    FatRecordReader reader(records, 0, image->imageKey());
    reader.expectReservedCrc(crc);
    // As the restore reads it, the heads as well as the bytes: a length
    // that does not end the record where the boot record starts would end
    // the restore after it wrote the tables.
    reader.CloneReceiveReserved();
    if (records.position() != static_cast<std::uint64_t>(from.endPosition) - kRecordHeadLength - 512)
        raiseImageCorruptError(kFatCorruptImage, "Corrupt image file");
    reader.CloneReceiveBoot();
}

void DcFat::refuseRootThatDoesNotFit(std::size_t sourceIndex, std::size_t destinationIndex)
{
    Core::TraceScope scope("refuseRootThatDoesNotFit");
    ClonePoint& source = *getSourcePoint();
    ImagePartitionRecord& from = source.getDriveRecord().partitions.at(sourceIndex);
    ImageDriveRecord& target = getDestinationPoint()->getDriveRecord();
    if (noWrite() || destinationIndex >= target.partitions.size())
        return;
    ImagePartitionRecord& to = target.partitions[destinationIndex];
    std::unique_ptr<FatSkipFilter> filter = skipFilter(source, sourceIndex);
    // The most entries the destination's root can take; none for a FAT32.
    auto capacity = [&]() -> std::optional<std::size_t> {
        if (destinationFatKind(to.systemId, from.gflags) == FatKind::None)
            return std::nullopt;
        init_dst_bpbx(from, to);
        if (info_[DST].FatType == 32)
            return std::nullopt;
        return info_[DST].bpbx.rootEntries;
    };
    // A FAT12/16 source whose root area is no larger always fits.
    auto mayNotFit = [](const BPBX& b) { return b.isFat32 != 0 || b.rootEntries > kFatRootAreaEntries; };
    BPBX b;
    auto refuse = [&](std::size_t slots, std::size_t limit) {
        if (slots > limit)
            raiseRootTooFull(info_[DST], b.isFat32 != 0, engineRunFlags().fat32Conversion);
    };

    if (auto* image = dynamic_cast<TovImage_11*>(&source)) {
        const PartitionLookAhead look(*image, from, kHeaderFatPartition);
        if (!look.found())
            return;
        const std::uint8_t* header = look.header();
        ImageRecordSource records(*image);
        FatRecordReader reader(records, source.get(Utilities::Keys::kFlagExplode), image->imageKey());
        reader.CloneReceiveBoot();
        GetBPBX(b, reader.data());
        if (!mayNotFit(b))
            return;
        FatStreamFlags flags;
        flags.crcRecords = header[8] != 0;
        flags.shortRecords = header[9] != 0;
        flags.sourceFat32 = b.isFat32 != 0;
        const std::optional<std::size_t> limit = capacity();
        if (!limit)
            return;
        FatImageTreeInput input(reader, flags);
        refuse(rootSlotsNeeded(input, filter.get(), *limit), *limit);
        return;
    }
    BlockFatSectorDevice sectors(partitionDevice(from, true));
    std::uint8_t boot[512];
    if (!sectors.read(0, 1, boot))
        raiseSystemError(static_cast<int>(ERROR_FAT_SECTOR_READ), 0ull);
    GetBPBX(b, boot);
    if (!mayNotFit(b))
        return;
    const std::optional<std::size_t> limit = capacity();
    if (!limit)
        return;
    init_src_bpbx(from, boot);
    FatSourceVolume volume(info_[SRC], sectors, source.getDriveRecord().drive);
    FatVolumeTreeInput input(volume, nullptr);
    refuse(rootSlotsNeeded(input, filter.get(), *limit), *limit);
}

bool DcFat::CRC32OpenFiles()
{
    Core::TraceScope scope("CRC32OpenFiles");
    CRCImage* list = crcListOf(*getDestinationPoint());
    if (list == nullptr)
        return false;
    list->CRC32OpenFiles();
    return true;
}

void DcFat::QrCRC32ListPartition(std::size_t index)
{
    Core::TraceScope scope("QrCRC32ListPartition");
    ClonePoint& source = *getSourcePoint();
    CRCImage* list = crcListOf(*getDestinationPoint());
    if (list == nullptr)
        return;
    const bool create = source.get(Utilities::Keys::kFlagGenCRC32File) && list->listOutput() != nullptr;
    const bool verify =
        source.get(Utilities::Keys::kFlagVfyCRC32File) && list->listInput() != nullptr && list->report() != nullptr;
    if (!create && !verify)
        return;
    ImagePartitionRecord& entry = source.getDriveRecord().partitions.at(index);
    BlockFatSectorDevice sectors(partitionDevice(entry, true));
    std::uint8_t boot[512];
    if (!sectors.read(0, 1, boot))
        raiseSystemError(static_cast<int>(ERROR_FAT_SECTOR_READ), 0ull);
    init_src_bpbx(entry, boot);
    FatSourceVolume volume(info_[SRC], sectors, source.getDriveRecord().drive);
    std::unique_ptr<FatSkipFilter> filter = skipFilter(source, index);
    if (create) {
        writeFatCrc32List(volume, *list->listOutput(), filter.get());
    } else {
        FatExceptionFilter exceptions(list->exceptions(), true, static_cast<unsigned>(index + 1));
        list->addDifferences(
            verifyFatCrc32List(volume, *list->listInput(), *list->report(), exceptions, filter.get()));
    }
    if (getCloner() != nullptr)
        getCloner()->preFileClone(&source, u"", 0);
}

void DcFat::CheckFatImage()
{
    Core::TraceScope scope("CheckFatImage");
    ClonePoint& source = *getSourcePoint();
    auto* image = dynamic_cast<TovImage_11*>(&source);
    if (image == nullptr)
        return;
    if (source.get(Utilities::Keys::kReadDumpHeader) && image->ReadDumpHeader(kHeaderFatPartition) != 0)
        raiseImageCorruptError(kHeaderCorrupted, "Image Head type %d expected", kHeaderFatPartition);
    FatStreamFlags flags;
    flags.crcRecords = image->headerBuffer()[8] != 0;
    flags.shortRecords = image->headerBuffer()[9] != 0;
    flags.checkCRC = source.get(Utilities::Keys::kCheckCRC);
    ImageRecordSource records(*image);
    FatRecordReader reader(records, source.get(Utilities::Keys::kFlagExplode), image->imageKey());
    const std::vector<ImagePartitionRecord>& entries = source.getDriveRecord().partitions;
    if (source.getCurrentVolume() < entries.size())
        reader.expectReservedCrc(reservedRecordCrc(entries[source.getCurrentVolume()]));
    reader.CloneReceiveBoot();
    BPBX b;
    GetBPBX(b, reader.data());
    flags.sourceFat32 = b.isFat32 != 0;
    FatImageTreeInput input(reader, flags);
    CRCImage* list = source.get(Utilities::Keys::kFlagCRC32Pass) ? crcListOf(*getDestinationPoint()) : nullptr;
    if (list != nullptr && source.get(Utilities::Keys::kFlagGenCRC32File) && list->listOutput() != nullptr) {
        writeFatCrc32List(input, *list->listOutput(), flags.checkCRC);
    } else if (list != nullptr && source.get(Utilities::Keys::kFlagVfyCRC32File) && list->listInput() != nullptr &&
               list->report() != nullptr) {
        FatExceptionFilter exceptions(list->exceptions(), true, source.getCurrentVolume() + 1);
        list->addDifferences(
            verifyFatCrc32List(input, *list->listInput(), *list->report(), exceptions, flags.checkCRC));
    } else {
        DriverListener listener(source, source, getCloner(), diskUnits(source.getDriveRecord()));
        checkFatTree(input, flags.checkCRC, &listener, CrcComparisons::kMostPending);
    }
    if (flags.sourceFat32)
        reader.CloneReceiveReserved();
    reader.CloneReceiveBoot();
}

bool DcFat::fromImage() const
{
    return dynamic_cast<TovImage*>(getSourcePoint()) != nullptr;
}

bool DcFat::measuring() const
{
    const ClonePoint& source = *getSourcePoint();
    return source.isCheckPass() && (!source.get(Utilities::Keys::kFlagCRC32Pass) ||
                                    (fromImage() && isImageCheckOption(source.getTransferOption())));
}

void DcFat::measure()
{
    Core::TraceScope scope("DcFat::clone");
    ClonePoint& source = *getSourcePoint();
    ImagePartitionRecord& entry = currentSourceEntry(15001);
    const bool image = fromImage();
    const std::uint64_t counted = image ? static_cast<std::uint64_t>(std::max<std::int64_t>(entry.sectorsUsed, 0))
                                        : SizeFatPartition(source.getCurrentVolume());
    if (!image)
        entry.sectorsUsed = static_cast<std::int64_t>(counted);
    source.setProgressTotal(source.getProgressTotal() + counted);
}

void DcFat::list()
{
    Core::TraceScope scope("DcFat::clone");
    ClonePoint& source = *getSourcePoint();
    (void)currentSourceEntry(15001);
    // Nothing is listed on the measuring pass.
    if (source.isCheckPass())
        return;
    if (!fromImage())
        QrCRC32ListPartition(source.getCurrentVolume());
    else if (isImageCheckOption(source.getTransferOption()))
        checkImage();
}

void DcFat::capture()
{
    Core::TraceScope scope("DcFat::clone");
    (void)currentSourceEntry(15001);
    inPartitionScope([this] { DumpFatPartition(getSourcePoint()->getCurrentVolume()); });
}

void DcFat::check(GrubHolder& grub, LiloHolder& lilo)
{
    if (!fromImage()) {
        copy(grub, lilo);
        return;
    }
    Core::TraceScope scope("DcFat::clone");
    (void)currentSourceEntry(15001);
    checkImage();
}

void DcFat::checkImage()
{
    inPartitionScope([this] { CheckFatImage(); });
}

void DcFat::copy(GrubHolder&, LiloHolder&)
{
    Core::TraceScope scope("DcFat::clone");
    (void)currentSourceEntry(15001);
    inPartitionScope(
        [this] { CopyFatPartition(getSourcePoint()->getCurrentVolume(), getDestinationPoint()->getCurrentVolume()); });
}

} // namespace Tovra
