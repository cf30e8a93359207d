/*
 * Sizes, captures, restores, checks and copies Linux ext and swap partitions on top of the
 * inherited partition copy. probe decides by type, marks and superblock whether a partition is
 * taken. measure then counts it, capture writes it to the destination image, and copy goes through
 * CopyLinuxPartition for restores, checks and disk copies. Further methods are callbacks through
 * which the inherited code reaches progress, image records and boot loader repair. What a sizing
 * walk gathered passes to the next driver of the same source through one parked slot under a lock.
 */
#include "tovra/src/core/drivers/Ext/Driver/DcExt.h"

#include "Core/ByteOrder.h"
#include "Core/LogManager.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "Filesystem/Format/FilesystemInfo.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/ImageLayoutMessageIds.h"
#include "tovra/src/core/base/MessageIds/RawCopyMessageIds.h"
#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/base/TransferOptions.h"
#include "tovra/src/core/drivers/Ext/ExtMessageIds.h"
#include "tovra/src/core/drivers/Ext/ExtStructures.h"
#include "tovra/src/core/drivers/Ext/ExtVolumeCheck.h"
#include "tovra/src/core/drivers/Ext/INodeCache.h"
#include "tovra/src/core/drivers/Grub/GrubRepair.h"
#include "tovra/src/core/drivers/Lilo/LiloRepair.h"
#include "tovra/src/core/format/ImageLayout/ImageLayout.h"
#include "tovra/src/core/images/ImageFile/PartitionIndex.h"
#include "tovra/src/core/images/ImageFile/PartitionLookAhead.h"
#include "tovra/src/core/images/ImageFile/TovImage.h"
#include "tovra/src/core/layout/PartitionTable/PartitionTable.h"
#include "tovra/src/core/layout/VolumeSettings/VolumeSettings.h"
#include "tovra/src/core/run/Progress/CloneEngineCalls.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/run/RunState/UserInterrupt.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/targets/Locking/VolumesLocker.h"
#include "tovra/src/core/targets/TargetDevice/DeviceCommand.h"
#include "TovraImageFile/TovraImageFileCommon/DriveData/DriveDataPropertyIds.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

namespace Tovra {

namespace {

constexpr std::uint8_t kSystemIdSwap = 0x82;
constexpr std::uint8_t kSystemIdLinux = 0x83;
constexpr std::int16_t kFirstVersionWithJournals = 750;

// Null when the entry has no partition link; probe declines where it needs a device and gets none.
std::shared_ptr<Disk::BlockDevice> deviceOf(const ImagePartitionRecord& entry)
{
    return entry.partitionLink ? entry.partitionLink->getBlockDevice() : nullptr;
}

std::u16string widen(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

std::string utf8Of(const std::u16string& text)
{
    std::string out;
    for (const char16_t unit : text) {
        const auto c = static_cast<std::uint32_t>(unit);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // U+00E9 becomes two bytes: 0xC0 | 3 gives 0xC3, and 0x80 | 0x29 gives 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// What the sizing walks of the last copy driver gone held, for the next
// one over the same source point: the engine sizes with one and copies
// with another.
struct ParkedWalks {
    // Held whenever the walks or the source beside them are touched, since one slot serves every
    // driver in the process.
    std::mutex lock;
    // Only compared with a new driver's source, never read through, so it may outlive the point it
    // names.
    const ClonePoint* source = nullptr;
    Ext::ExtPartitionCopy::HeldWalks walks;
};

ParkedWalks& parkedWalks()
{
    // Made on first use, which C++ guards against two threads arriving at once.
    static ParkedWalks parked;
    return parked;
}

} // namespace

DcExt::DcExt(ClonePoint* source, ClonePoint* destination, CloneEngineCalls* cloner)
    : CloneInterface(source, destination, cloner),
      records_(source != nullptr ? source->imageKey() : ImageKey{},
               source != nullptr ? std::max(source->get(Utilities::Keys::kFlagExplode), 0) : 0)
{
    // The cast gives null for a null point and for one that is not an image. Later code takes that
    // null to mean there is no image on that side.
    sourceImage_ = dynamic_cast<TovImage_11*>(source);
    destinationImage_ = dynamic_cast<TovImage_11*>(destination);
    Utilities::ConfigurationRef store = settingsStore();
    if (source != nullptr) {
        // Either side can forbid writing; a setting on the destination alone is enough.
        options.noWrite = source->get(Utilities::Keys::kNoWrite) ||
                          (destination != nullptr && destination->get(Utilities::Keys::kNoWrite));
        // A negative setting becomes 0, which writeRecord treats as no compression. Cast as it is,
        // -1 would turn into an enormous level.
        compressionLevel_ = static_cast<std::uint64_t>(std::max(source->get(Utilities::Keys::kFlagImplode), 0));
        options.convertToExtents = source->get(Utilities::Keys::kExt4ConvertToExtents);
        crc32Pass_ = source->get(Utilities::Keys::kFlagCRC32Pass);
        options.imageAll = source->get(Utilities::Keys::kFlagImageAll);
        options.resizeRequested = source->get(Utilities::Keys::kHaveResizeMb);
        options.onlineResizeMb = static_cast<std::int64_t>(source->get(Utilities::Keys::kOnlineResizeMb));
        options.sameReservedBlocks = source->get(Utilities::Keys::kSameRBlks);
        // Remembered for probe, which questions the user only in a disk check and then judges the
        // volume even when its entry is already marked as ext.
        partitionCheck_ = source->getTransferOption() == OPTION_CHECK_DISK;
    }
    options.touchSuper = store.get(Utilities::Keys::kTouchSuper);
    limitSwap_ = store.get(Utilities::Keys::kLimitSwap);
    crcDirty = store.get(Utilities::Keys::kIsCRCDirty);
    // A copy of another source drops what was held of the one before.
    Ext::ExtPartitionCopy::HeldWalks dropped;
    {
        // The slot is emptied whether its walks are adopted or dropped, so no two drivers get the
        // same ones. Dropped walks are freed after this block, when the lock is already released.
        ParkedWalks& parked = parkedWalks();
        const std::lock_guard<std::mutex> hold(parked.lock);
        if (source != nullptr && parked.source == source)
            adoptHeldWalks(std::move(parked.walks));
        else
            dropped = std::move(parked.walks);
        parked.walks.clear();
        parked.source = nullptr;
    }
}

DcExt::~DcExt()
{
    setInodeCache(nullptr);
    linkHints.clear();
    Ext::ExtPartitionCopy::HeldWalks walks = releaseHeldWalks();
    // A driver that held nothing leaves the slot alone and does not wipe what another one parked.
    if (walks.empty())
        return;
    ParkedWalks& parked = parkedWalks();
    const std::lock_guard<std::mutex> hold(parked.lock);
    // The older walks move into the local variable, which was declared before the lock guard and
    // is therefore destroyed after the lock is released.
    std::swap(parked.walks, walks);
    parked.source = getSourcePoint();
}

// Needs a source image and also a restore or check option. The source point must exist, as it is
// used without a test.
bool DcExt::readsImage() const
{
    const TransferOption option = getSourcePoint()->getTransferOption();
    return sourceImage_ != nullptr && (isImageRestoreOption(option) || isImageCheckOption(option));
}

std::uint64_t DcExt::partitionSectors(const ImagePartitionRecord& entry)
{
    const std::shared_ptr<Disk::BlockDevice> device = deviceOf(entry);
    // Entries count the disk's own sectors, the copy 512-byte ones. On a disk of 4096-byte sectors
    // units is 8, so 1000 sectors become 8000. Without a device the count is taken as it stands.
    const std::uint64_t units = device ? std::max<std::uint64_t>(device->getBytesPerBlock() / 512, 1) : 1;
    return static_cast<std::uint64_t>(std::max<std::int64_t>(entry.sectorCount, 0)) * units;
}

std::string DcExt::swapLabel(const ImagePartitionRecord& entry)
{
    const Utilities::PropertySet& properties = entry.extraProperties;
    // A missing name gives an empty label; the property is read only once it is known to be there.
    if (!properties.contains(Filesystem::PID_VOLUME_NAME))
        return {};
    return utf8Of(properties[Filesystem::PID_VOLUME_NAME].getUcs2String());
}

DriverAnswer DcExt::probe(ImageDriveRecord& drive, const ImagePartitionRecord& entry, int side)
{
    Core::TraceScope scope("DcExt::canClone");
    const DriverAnswer declined;
    // Either switch declines every partition here, swap included, before any device is read.
    if (options.imageAll || engineRunFlags().linuxSectorCopy)
        return declined;
    if (entry.systemId == kSystemIdSwap) {
        // A smart image mark outweighs the type: the entry is declined even if it is also marked
        // as swap.
        if ((entry.gflags & CF_SMART_IMAGE) != 0)
            return declined;
        // An entry already marked as swap is taken without reading the device. This is also the
        // only way a swap partition of an image is taken, as the next test declines the unmarked
        // ones.
        if ((entry.gflags & CF_SWAP) != 0)
            return DriverAnswer{.takes = true};
        if (readsImage())
            return declined;
        const std::shared_ptr<Disk::BlockDevice> device = deviceOf(entry);
        Ext::SwapRecord record;
        if (!device || !Ext::ReadSwapPartition(*device, partitionSectors(entry), record))
            return declined;
        return DriverAnswer{.takes = true, .setFlags = CF_SWAP};
    }
    if (entry.systemId != kSystemIdLinux || (entry.gflags & CF_SMART_IMAGE) != 0)
        return declined;
    // The mark settles it except in a disk check, which goes on to judge the volume afresh.
    if ((entry.gflags & CF_EXT) != 0 && !partitionCheck_)
        return DriverAnswer{.takes = true};
    if (readsImage())
        return declined;
    const std::shared_ptr<Disk::BlockDevice> device = deviceOf(entry);
    // Without a readable ext superblock the partition is declined, so type 0x83 alone is not
    // enough.
    std::uint8_t superblock[Ext::Sb::kSize] = {};
    if (!device || !ReadExt2SuperBlock(*device, superblock))
        return declined;
    // Only the source side is judged. A destination needs no more than a superblock that can be
    // read.
    if (side == 0) {
        Ext::SuperBlockVerdict verdict = Ext::judgeVolume(*device, superblock);
        std::string untaken = Ext::untakenReasons(superblock);
        std::size_t index = 0;
        // Matched by first sector, not by address. With no match index stays at the list's size,
        // and the test before holdCheckedInodes then keeps the inodes from being filed under a
        // partition that does not exist.
        while (index < drive.partitions.size() && drive.partitions[index].firstSector != entry.firstSector)
            ++index;
        if (Ext::copiedByFiles(verdict)) {
            // The inodes in use it reads are held for the walks of the copy.
            std::unique_ptr<Ext::WalkHoldings> held = checkHoldings(static_cast<int>(index), superblock);
            // A superblock in order can still belong to a volume with inodes the copy does not
            // take. Any reason returned turns the verdict into a refusal and replaces the reasons
            // shown to the user.
            if (std::string inodes = Ext::untakenInodes(*device, superblock, held.get()); !inodes.empty()) {
                verdict = Ext::SuperBlockVerdict::Refused;
                untaken = std::move(inodes);
            } else if (held && index < drive.partitions.size())
                holdCheckedInodes(static_cast<int>(index), superblock, descriptorsOf(*device, superblock),
                                  std::move(held));
        }
        // Nobody answers in batch: a volume the copy does not take goes by
        // sectors, one merely not marked clean is copied file by file (the
        // walk stops at damage it meets, and the new filesystem's counts and
        // bitmaps are its own), and a damaged one ends the run.
        const int batchAnswer = verdict == Ext::SuperBlockVerdict::Damaged ? 0 : 1;
        // Beside the question, what sends a clean volume to the sector copy.
        if (verdict == Ext::SuperBlockVerdict::Refused && partitionCheck_) {
            ShowErrorMessage(static_cast<int>(MSG_LINUX_UNTAKEN_SECTOR_COPY), static_cast<int>(index) + 1,
                             untaken.c_str());
        }
        // A volume in use (mounted read-write) looks unclean while it is: it
        // is not asked about, and its lock refuses it naming what holds it.
        if (verdict != Ext::SuperBlockVerdict::InOrder && partitionCheck_ && !isRemoteDrive(drive) &&
            sourceVolumeChanging(*device))
            return declined;
        // Asked only in a disk check. In other runs an imperfect verdict goes silently on to the
        // test below, which decides between this driver and declining.
        if (verdict != Ext::SuperBlockVerdict::InOrder && partitionCheck_ &&
            getQuestionCallback().requester(QUESTION_LINUX_CONTINUE_WITH_FLAWED_VOLUME, 0, 0, batchAnswer,
                                            BUTTONS_QUIT_CONT, REQ_LINUX_PROBLEM_TITLE) == 0)
            raiseUserError(static_cast<int>(ERROR_BAD_LINUX_PARTITION));
        // A volume whose journal needs replaying, whose features the new
        // filesystem cannot take or whose metadata is damaged is the sector copy's.
        if (!Ext::copiedByFiles(verdict))
            return declined;
    }
    return DriverAnswer{.takes = true, .setFlags = CF_EXT};
}

std::uint32_t DcExt::layoutUnitOf(std::span<const std::uint8_t> start)
{
    constexpr std::size_t kSuperBlock = 1024;
    constexpr std::uint16_t kMagic = 0xEF53;
    // The superblock lies 1024 bytes into the partition and is 1024 bytes long, so at least 2048
    // bytes are needed before its fields may be read.
    if (start.size() < 2 * kSuperBlock || Core::loadLittleEndian16(start.data() + kSuperBlock + 56) != kMagic)
        return 0;
    const std::uint32_t log = Core::loadLittleEndian32(start.data() + kSuperBlock + 24);
    // The field is a power of two over 1024: 0 gives 1024, 2 gives 4096 and 6 gives 65536. Larger
    // values give 0, which also keeps the shift within its range.
    return log <= 6 ? 1024u << log : 0;
}

void DcExt::CheckLinuxPartition(ImageDriveRecord& drive, int side, ImagePartitionRecord& entry)
{
    Core::TraceScope scope("CheckLinuxPartition");
    (void)side;
    // The whole partition counts as used unless something better is found, so an unreadable
    // superblock gives a high figure rather than none.
    std::int64_t used = entry.sectorCount;
    if (entry.systemId == kSystemIdSwap) {
        // Swap counts as one fixed figure, whatever the size of the partition.
        used = static_cast<std::int64_t>(Ext::kSwapSizingSectors);
    } else if (const std::shared_ptr<Disk::BlockDevice> device = deviceOf(entry)) {
        std::uint8_t sb[Ext::Sb::kSize] = {};
        // At least 512, so the division below cannot be by zero.
        const std::uint64_t sectorBytes = std::max<std::uint64_t>(device->getBytesPerBlock(), 512);
        if (ReadExt2SuperBlock(*device, sb)) {
            const std::uint64_t blocks = Core::loadLittleEndian32(sb + Ext::Sb::kBlocksCount);
            // The free count is capped at the total, or the unsigned subtraction would wrap round.
            // With 1000000 blocks of 4096 bytes, 400000 of them free, and 512-byte sectors, used
            // becomes 600000 * 8 = 4800000, at most the partition's own size.
            const std::uint64_t free =
                std::min<std::uint64_t>(Core::loadLittleEndian32(sb + Ext::Sb::kFreeBlocks), blocks);
            const std::uint64_t bytes = (blocks - free) * Ext::superBlockBlockSize(sb);
            used = std::min<std::int64_t>(static_cast<std::int64_t>(bytes / sectorBytes), entry.sectorCount);
        }
    }
    entry.sectorsUsed = used;
    drive.estimatedUsed += static_cast<std::uint64_t>(std::max<std::int64_t>(used, 0));
}

std::uint64_t DcExt::SizeLinuxPartition(std::size_t index)
{
    Core::TraceScope scope("SizeLinuxPartition");
    ClonePoint& source = *getSourcePoint();
    ImagePartitionRecord& entry = source.getDriveRecord().partitions.at(index);
    // Swap has no files to walk, so its fixed figure goes straight into the progress total.
    if (entry.systemId == kSystemIdSwap) {
        source.setProgressTotal(source.getProgressTotal() + Ext::kSwapSizingSectors);
        return Ext::kSwapSizingSectors;
    }
    setSourceDevice(deviceOf(entry));
    // The total belongs to the object. Without this reset the figure of a partition sized earlier
    // would be counted again.
    sizingTotal = 0;
    // Swap has returned above, so the swap argument is false here; capture passes the real answer.
    DumpLinuxPartition(static_cast<int>(index), false);
    source.setProgressTotal(source.getProgressTotal() + sizingTotal);
    if (isImageCreateOption(source.getTransferOption()) && getDestinationPoint() != nullptr)
        imgIndex::prtFinished(source, *getDestinationPoint());
    return sizingTotal;
}

// When an image is read, the entry keeps its count, which is only scaled to 512-byte sectors for
// the progress total. Otherwise the sized figure is scaled the other way and rounded up: on a
// 4096-byte disk units is 8, and 801 sectors become (801 + 7) / 8 = 101.
void DcExt::measure()
{
    Core::TraceScope scope("ProcessLinuxPartition");
    ClonePoint& source = *getSourcePoint();
    ImagePartitionRecord& entry = currentSourceEntry(15001);
    // The sizing counts 512-byte sectors, the entry the disk's own.
    const std::uint64_t units =
        static_cast<std::uint64_t>(std::max<std::int64_t>(diskSectorSizeOf(source.getDriveRecord()), 512)) / 512;
    // An image's partition counts as its capture counted it.
    if (readsImage())
        source.setProgressTotal(source.getProgressTotal() +
                                static_cast<std::uint64_t>(std::max<std::int64_t>(entry.sectorsUsed, 0)) * units);
    else
        entry.sectorsUsed =
            static_cast<std::int64_t>((SizeLinuxPartition(source.getCurrentVolume()) + units - 1) / units);
}

void DcExt::list()
{
    (void)currentSourceEntry(15001);
}

void DcExt::capture()
{
    Core::TraceScope scope("ProcessLinuxPartition");
    ClonePoint& source = *getSourcePoint();
    ClonePoint& destination = *getDestinationPoint();
    ImagePartitionRecord& entry = currentSourceEntry(15001);
    const std::size_t i = source.getCurrentVolume();
    ImageDriveRecord& drive = source.getDriveRecord();
    inPartitionScope([&] {
        const bool swap = entry.systemId == kSystemIdSwap;
        setSourceDevice(deviceOf(entry));
        // A destination that is not an image has no partition header to write and no positions to
        // bring back, so the walk alone is run.
        if (destinationImage_ == nullptr) {
            DumpLinuxPartition(static_cast<int>(i), swap);
            return;
        }
        // The partition's records must lie between beginPartition and endPartition; the positions
        // copied below are read after the latter.
        destinationImage_->beginPartition(i, kHeaderExtPartition);
        DumpLinuxPartition(static_cast<int>(i), swap);
        destinationImage_->endPartition(i);
        // The source's entries give the image's record its places at the end.
        const ImagePartitionRecord& written = destinationImage_->getDriveRecord().partitions[i];
        entry.startPosition = written.startPosition;
        entry.endPosition = written.endPosition;
        // Partitions follow one another in the image, so the next one starts where this one ended.
        if (i + 1 < drive.partitions.size())
            drive.partitions[i + 1].startPosition = entry.endPosition;
        // Swap holds no files, so there is no file index to finish.
        if (!swap)
            imgIndex::prtFinished(source, destination);
    });
}

void DcExt::copy(GrubHolder& grub, LiloHolder& lilo)
{
    Core::TraceScope scope("ProcessLinuxPartition");
    (void)currentSourceEntry(15001);
    inPartitionScope([&] {
        ClonePoint* source = getSourcePoint();
        // An image check walks the restore without writing; the boot
        // loaders it meets are not the operation's.
        if (source->getTransferOption() == OPTION_CHECK_FILE) {
            const std::size_t index = source->getCurrentVolume();
            // The source index stands in for the destination too, as a check has no destination
            // partition.
            CheckLinuxPartitionData(index, index);
            return;
        }
        CopyLinuxPartition(source->getCurrentVolume(), getDestinationPoint()->getCurrentVolume(), grub, lilo);
    });
}

bool DcExt::CopyLinuxPartition(std::size_t sourceIndex, std::size_t destinationIndex, GrubHolder& grub,
                               LiloHolder& lilo)
{
    Core::TraceScope scope("CopyLinuxPartition");
    struct HoldersScope {
        BootLoaderHolders& holders;
        // Runs on every way out, exceptions included. The holders belong to the caller, and
        // bootSectorWritten and fileSystemWritten take a null grub as nothing to do.
        ~HoldersScope() { holders = {}; }
    } holdersScope{holders_};
    holders_ = {&grub, &lilo, static_cast<int>(sourceIndex)};
    ClonePoint& source = *getSourcePoint();
    ImagePartitionRecord& from = source.getDriveRecord().partitions.at(sourceIndex);
    const bool check = isImageCheckOption(source.getTransferOption());
    ImagePartitionRecord* to = nullptr;
    // Counted from 1, unlike the indexes used here.
    destinationPartition = static_cast<int>(destinationIndex) + 1;
    // Outside a check the destination partition and its device must both exist before anything is
    // read or written. In a check to stays null.
    if (!check) {
        ImageDriveRecord& target = getDestinationPoint()->getDriveRecord();
        if (destinationIndex >= target.partitions.size())
            raiseSystemError(static_cast<int>(ERROR_LINUX_UNABLE_TO_ACCESS_LINUX_PARTITION),
                             static_cast<int>(destinationIndex));
        to = &target.partitions[destinationIndex];
        setDestinationDevice(deviceOf(*to));
        if (!getDestinationDevice())
            raiseSystemError(static_cast<int>(ERROR_LINUX_UNABLE_TO_ACCESS_LINUX_PARTITION),
                             static_cast<int>(destinationIndex));
    } else {
        // The check runs the whole restore without writing.
        options.noWrite = true;
        // Drops a device left from an earlier partition; fileSystemWritten also returns early
        // without one.
        setDestinationDevice(nullptr);
    }
    // A check has no destination, so the source's own size is used and the data is laid out as if
    // restored to an equal partition.
    const std::uint64_t destinationSectors = to != nullptr ? partitionSectors(*to) : partitionSectors(from);
    const std::string label = swapLabel(from);
    if (readsImage()) {
        // The setting is off when headerConfirms has already read the header. Reading again would
        // take the partition's first records for a header.
        if (source.get(Utilities::Keys::kReadDumpHeader)) {
            if (sourceImage_->ReadDumpHeader(kHeaderExtPartition) != 0)
                raiseImageCorruptError(kHeaderCorrupted, "Image Head type %d expected", kHeaderExtPartition);
            source.set(Utilities::Keys::kReadDumpHeader, false);
        }
        if (!check && sourceImage_->getDevice() != nullptr)
            sourceImage_->getDevice()->flushMulticastStream();
        if (getCloner() != nullptr)
            getCloner()->preFileClone(&source, u"", 0);
        // An image that does not tell its sector size bounds the block count loosely.
        sourcePartitionBytes = static_cast<std::uint64_t>(std::max<std::int64_t>(from.sectorCount, 0)) *
                               static_cast<std::uint64_t>(diskSectorSizeOf(source.getDriveRecord(), 4096));
        // The key as the image's header left it.
        records_.setKey(sourceImage_->imageKey());
        RestoreLinuxPartition(destinationSectors, label, limitSwap_);
        // The records end where the image's partition record says, as the check finds them.
        const std::uint64_t end = sourceImage_->getTovPos();
        // An end position of 0 means none was recorded, and the comparison is left out. Otherwise
        // the position must match exactly: stopping early is as much an error as running over.
        if (from.endPosition > 0 && end != static_cast<std::uint64_t>(from.endPosition))
            raiseImageCorruptError(Ext::kExtImageCorrupt,
                                   "Corrupt Linux partition data in image file: its records end at %llu, not at %llu",
                                   static_cast<unsigned long long>(end),
                                   static_cast<unsigned long long>(from.endPosition));
        return true;
    }
    setSourceDevice(deviceOf(from));
    if (!getSourceDevice())
        raiseSystemError(static_cast<int>(ERROR_LINUX_UNABLE_TO_ACCESS_LINUX_PARTITION), static_cast<int>(sourceIndex));
    // Swap goes its own way here, with a fresh label and size and no walk of files.
    if (from.systemId == kSystemIdSwap) {
        CopySwapPartition(partitionSectors(from), destinationSectors, label, limitSwap_);
        return true;
    }
    if (getCloner() != nullptr)
        getCloner()->preFileClone(&source, u"", 0);
    CopyExtPartition(static_cast<int>(sourceIndex), destinationSectors);
    return true;
}

bool DcExt::CheckLinuxPartitionData(std::size_t sourceIndex, std::size_t destinationIndex)
{
    // Holders made for this call only: whatever boot loaders the check meets are forgotten when it
    // returns.
    GrubHolder grub;
    LiloHolder lilo;
    return CopyLinuxPartition(sourceIndex, destinationIndex, grub, lilo);
}

void DcExt::refuseDataThatDoesNotFit(std::size_t sourceIndex, std::size_t destinationIndex)
{
    Core::TraceScope scope("DcExt::refuseDataThatDoesNotFit");
    ClonePoint& source = *getSourcePoint();
    const ImagePartitionRecord& from = source.getDriveRecord().partitions.at(sourceIndex);
    const ImageDriveRecord& target = getDestinationPoint()->getDriveRecord();
    // Nothing is tested when nothing will be written, when the partition is not of the Linux type
    // (swap included) or when the destination index is beyond the layout.
    if (options.noWrite || from.systemId != kSystemIdLinux || destinationIndex >= target.partitions.size())
        return;
    // The destination may not exist yet: its size is the layout's.
    const std::uint64_t sectorBytes = std::max<std::uint32_t>(target.bytesPerSector, 512);
    const std::uint64_t destinationSectors =
        static_cast<std::uint64_t>(std::max<std::int64_t>(target.partitions[destinationIndex].sectorCount, 0)) *
        sectorBytes / 512;
    if (!readsImage()) {
        // The source device must be set first, since CopyLinuxPartition, which otherwise sets it,
        // has not run yet.
        setSourceDevice(deviceOf(from));
        refuseCopyThatDoesNotFit(destinationSectors, sectorBytes);
        return;
    }
    const PartitionLookAhead look(*sourceImage_, from, kHeaderExtPartition);
    if (look.found()) {
        // The key is taken over once the header is found and before any record is read, the same
        // order as in CopyLinuxPartition. When the header is not found no refusal is made here.
        records_.setKey(sourceImage_->imageKey());
        refuseRestoreThatDoesNotFit(destinationSectors, sectorBytes);
    }
}

void DcExt::bootSectorWritten(const std::uint8_t* sectors)
{
    // The holders are set only while CopyLinuxPartition runs.
    if (holders_.grub == nullptr || options.noWrite)
        return;
    GrubHolder& grub = *holders_.grub;
    LiloHolder& lilo = *holders_.lilo;
    // While one slot is still empty, each boot sector is tested for GRUB first and for LILO only
    // if that finds nothing. A sector therefore fills at most one of the two.
    if (grub.partitionBootSector && lilo.partitionBootSector)
        return;
    ClonePoint& source = *getSourcePoint();
    ClonePoint& destination = *getDestinationPoint();
    // A later partition's loader replaces an earlier one in the slot it fills.
    if (std::shared_ptr<GrubClass> found = TestForGrub(source, destination, sectors))
        grub.partitionBootSector = std::move(found);
    else if (std::shared_ptr<LiloClass> found = TestForLilo(source, destination, sectors))
        lilo.partitionBootSector = std::move(found);
}

bool DcExt::hasGrubCoreImage()
{
    // Each path is listed with and without /boot, because on a separate boot partition the same
    // files sit directly below the root.
    static constexpr const char* kCoreImages[] = {"/boot/grub2/i386-pc/core.img", "/grub2/i386-pc/core.img",
                                                  "/boot/grub/i386-pc/core.img", "/grub/i386-pc/core.img"};
    for (const char* path : kCoreImages)
        if (StringToInode(path) != 0)
            return true;
    return false;
}

void DcExt::fileSystemWritten()
{
    // Loader repair changes the new filesystem, so it needs the holders, a destination device and
    // leave to write.
    if (holders_.grub == nullptr || options.noWrite || getDestinationDevice() == nullptr)
        return;
    GrubHolder& grub = *holders_.grub;
    LiloHolder& lilo = *holders_.lilo;
    Ext::Ext2FileSystem& fileSystem = newFileSystem();
    const int index = holders_.partition;
    // LILO goes first: if either of its slots is filled, GRUB is not repaired at all, even when
    // its own slots are filled too.
    if (!lilo.empty()) {
        if (lilo.masterBootRecord)
            GetLiloData(*lilo.masterBootRecord, *this, fileSystem, index);
        if (lilo.partitionBootSector)
            GetLiloData(*lilo.partitionBootSector, *this, fileSystem, index);
        return;
    }
    if (grub.empty())
        return;
    const TransferOption option = getSourcePoint()->getTransferOption();
    // True only for a restore from an image with an option other than OPTION_FILE_TO_PART. The
    // search for the file comes last, so the paths are looked up only when the answer matters.
    const bool coreImage =
        readsImage() && option != OPTION_FILE_TO_PART && !isImageCheckOption(option) && hasGrubCoreImage();
    // The master boot record's object patches the master boot record in a
    // disk copy as in a restore.
    ClonePoint& destination = *getDestinationPoint();
    // Both objects may be present, and then both are repaired. The flag before the last tells
    // GetGrubData which of the two it has.
    if (grub.masterBootRecord)
        GetGrubData(*grub.masterBootRecord, *this, destination, fileSystem, index, true, coreImage);
    if (grub.partitionBootSector)
        GetGrubData(*grub.partitionBootSector, *this, destination, fileSystem, index, false, coreImage);
}

bool DcExt::isImageCreation() const
{
    return isImageCreateOption(getSourcePoint()->getTransferOption());
}

bool DcExt::isCopyPass() const
{
    return !getSourcePoint()->isCheckPass();
}

void DcExt::addExt2Entry(std::uint32_t inode, std::uint32_t mtime, std::uint16_t mode, std::uint32_t size,
                         const std::string& name, bool hardLink)
{
    // Files are indexed only when there is a destination point to index them for.
    if (getDestinationPoint() != nullptr)
        imgIndex::addExt2Entry(*getSourcePoint(), *getDestinationPoint(), inode, mtime, mode, size, name,
                               hardLink ? 1 : 0);
}

void DcExt::displayMessage(std::uint32_t messageId, const char* text)
{
    if (getCloner() == nullptr)
        return;
    if (text != nullptr)
        getCloner()->displayMessage(messageId, text);
    else
        getCloner()->displayMessage(messageId);
}

void DcExt::displayNumberedMessage(std::uint32_t messageId, int number, const char* text)
{
    if (getCloner() != nullptr)
        getCloner()->displayMessage(messageId, number, text);
}

void DcExt::clearMessage()
{
    if (getCloner() != nullptr)
        getCloner()->clearMessage();
}

void DcExt::updateSectorCount(std::uint64_t sectors)
{
    // Called at each progress step before the count moves, so an interruption raised here leaves
    // the progress as it was.
    userInterrupt();
    ClonePoint& source = *getSourcePoint();
    source.setProgressDone(source.getProgressDone() + sectors);
    if (getCloner() != nullptr)
        getCloner()->paintPercentCopied();
}

bool DcExt::destinationIsImage() const
{
    // A CRC pass walks the partition like a capture but must add nothing to the image. The record
    // writers below all ask here first.
    return destinationImage_ != nullptr && !crc32Pass_;
}

void DcExt::writeRecord(const std::uint8_t* head, const std::uint8_t* data, std::uint16_t n, bool compress)
{
    if (!destinationIsImage())
        return;
    // A record of no data still hands the image a buffer to copy from.
    static const std::uint8_t kNoData = 0;
    // Compression needs both the caller's wish and a level above 0.
    destinationImage_->writeRecord(head, data != nullptr ? data : &kNoData, n, compress && compressionLevel_ != 0);
}

void DcExt::writeRawRecord(const std::uint8_t* bytes, std::size_t n)
{
    if (!destinationIsImage())
        return;
    // Raw bytes go round the record writer. Records still waiting there must go out first, or they
    // would land behind these bytes and the image would be read in the wrong order.
    destinationImage_->flushRecords();
    getDestinationPoint()->write(bytes, n);
}

void DcExt::writeCrcRecord(std::uint8_t subType, std::uint32_t crc)
{
    if (destinationIsImage())
        destinationImage_->writeCRCRecordInOrder(subType, crc);
}

void DcExt::markLargeInodes()
{
    Utilities::PropertySet& properties = getSourcePoint()->getDriveRecord().extraProperties;
    // A value already set stays, so a higher version is not lowered to 1.
    if (properties.contains(PID_INCOMPATIBLE_IMAGE_VERSION) &&
        properties[PID_INCOMPATIBLE_IMAGE_VERSION].getUInt32() != 0)
        return;
    properties.set(Utilities::Property(PID_INCOMPATIBLE_IMAGE_VERSION, std::uint32_t{1}));
}

std::size_t DcExt::readImage(std::uint8_t* bytes, std::size_t n)
{
    return sourceImage_ != nullptr ? sourceImage_->tovRead(bytes, n) : 0;
}

std::uint64_t DcExt::imagePosition()
{
    return sourceImage_ != nullptr ? sourceImage_->getTovPos() : 0;
}

void DcExt::setImagePosition(std::uint64_t position)
{
    if (sourceImage_ != nullptr)
        sourceImage_->setTovPos(position);
}

void DcExt::unscramble(std::uint8_t* data, std::size_t n)
{
    // n must fit in 16 bits, because the cast drops the rest: 65536 would become 0 and nothing
    // would be unscrambled.
    records_.unscramble(data, static_cast<std::uint16_t>(n));
}

std::uint16_t DcExt::decompress(std::uint8_t* record)
{
    return records_.uncompressRecord(record);
}

void DcExt::fileBegins(const std::string& name, std::uint64_t count)
{
    // Kept because fileEnds gets no name and reports the same file. Each fileEnds therefore
    // belongs to the fileBegins just before it.
    currentFile_ = widen(name);
    if (getCloner() != nullptr)
        getCloner()->preFileClone(getSourcePoint(), currentFile_, count);
}

void DcExt::fileEnds()
{
    if (getCloner() != nullptr)
        getCloner()->postFileClone(getSourcePoint(), currentFile_);
}

// The setting is read afresh for each mismatch instead of from crcDirty, so a change made after
// this driver was built still counts. With it off, the inherited handling decides.
void DcExt::crcDiffers(std::uint32_t stored, std::uint32_t computed, const std::string& path)
{
    // An image whose CRCs are to be ignored goes on with the message shown.
    if (settingsStore().get(Utilities::Keys::kIsCRCDirty)) {
        showStatusMessageById(static_cast<int>(ERROR_CRC32_ERROR), static_cast<unsigned long>(stored),
                              static_cast<unsigned long>(computed));
        return;
    }
    Ext::ExtPartitionCopy::crcDiffers(stored, computed, path);
}

void DcExt::logLine(const std::string& text)
{
    // The log manager is looked up by name for each line. Without one, or without a stream for
    // this level, the line is dropped and the copy goes on.
    auto* log = dynamic_cast<Core::LogManager*>(Corvane::CorvaneMgr::getStaticHandle().getObjectByName("LogManager"));
    if (log == nullptr)
        return;
    bool flush = false;
    std::ostream* out = log->getLogStream("coreLinux", 2, flush);
    if (out == nullptr)
        return;
    // Stays in force until the function returns, so it covers the write and the flush.
    Core::LogSuspendScope suspend(log);
    *out << text;
    if (flush)
        out->flush();
}

bool DcExt::restoreWithoutJournal()
{
    // Yes under the no-prompt switches; no when nobody else can answer.
    return AskToProceed(REQ_OLD_EXT3_IMAGE, false);
}

bool DcExt::imageBefore750() const
{
    // An image of version 749 answers yes, one of 750 no.
    return getSourcePoint()->getDriveRecord().version < kFirstVersionWithJournals;
}

} // namespace Tovra
