#include "tovra/src/core/operations/CopyOperations/SourceChecks.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/ClonePoint/DestinationPlan.h"
#include "tovra/src/core/operations/CopyOperations/CloneOperationFlags.h"
#include "tovra/src/core/operations/CopyOperations/VirtualImage.h"
#include "tovra/src/core/destination/DestinationLayout/BootPartition.h"
#include "tovra/src/core/destination/DestinationLayout/PartitionLoader.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/network/Dispatch/DiskDispatch.h"
#include "tovra/src/core/drivers/DriverTable/CopyDriverTable.h"
#include "tovra/src/core/drivers/DriverTable/DriverRecognisers.h"
#include "tovra/src/core/drivers/Fat/Driver/DcFat.h"
#include "tovra/src/core/drivers/Fat/FatGeometry.h"
#include "tovra/src/core/drivers/NtfsFileOperations/NtfsFileOperationManager.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/images/ImageFile/ImageCheck.h"
#include "tovra/src/core/images/ImageFile/PartitionLookAhead.h"
#include "tovra/src/core/format/ImageCodec/ImageCompressor.h"
#include "tovra/src/core/format/ImageCodec/ImageRecordReader.h"
#include "tovra/src/core/format/ImageLayout/ImageLayout.h"
#include "tovra/src/core/base/DebugLog.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/images/ImageFile/TovImage.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/base/MessageIds/CopyMessageIds.h"
#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/layout/PartitionTable/PartitionTable.h"
#include "tovra/src/core/layout/PartitionTypes/PartitionTypes.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"
#include "tovra/src/core/run/RunOptions/LayoutState.h"
#include "tovra/src/core/images/SpanFiles/SpanImage.h"
#include "tovra/src/core/targets/TargetDevice/DeviceCommand.h"
#include "tovra/src/core/layout/VolumeSettings/VolumeSettings.h"
#include "Utilities/Settings/SettingKeys.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace Tovra {

namespace {

constexpr std::uint8_t kHavrelSystemId = 0x44;
constexpr std::size_t kGeometrySector = 2;
constexpr std::size_t kGeometryOffset = 496;

// The media's boot program: it says that the medium starts no system and
// halts. cli; ds = ss = 0, sp = 7C00h; print the text at 7C20h through
// int 10h; hlt.
constexpr std::uint8_t kUsbBootCode[] = {0xFA, 0x31, 0xC0, 0x8E, 0xD0, 0xBC, 0x00, 0x7C, 0xFB, 0x8E, 0xD8,
                                         0xBE, 0x20, 0x7C, 0xFC, 0xAC, 0x08, 0xC0, 0x74, 0x09, 0xB4, 0x0E,
                                         0xBB, 0x07, 0x00, 0xCD, 0x10, 0xEB, 0xF2, 0xF4, 0xEB, 0xFD};
constexpr char kUsbBootText[] = "Tovra USB boot medium: no system to start here.\r\n";
constexpr char kUsbBootMark[] = "TOVRA-USB-BOOT-MEDIUM-12";

constexpr std::array<std::uint8_t, kTovraUsbMbrHeadSize> makeHead()
{
    std::array<std::uint8_t, kTovraUsbMbrHeadSize> bytes{};
    std::size_t at = 0;
    for (std::uint8_t b : kUsbBootCode)
        bytes[at++] = b;
    for (std::size_t i = 0; kUsbBootText[i] != '\0'; ++i)
        bytes[at++] = static_cast<std::uint8_t>(kUsbBootText[i]);
    return bytes;
}

constexpr std::array<std::uint8_t, kTovraUsbMbrTailSize> makeTail()
{
    std::array<std::uint8_t, kTovraUsbMbrTailSize> bytes{};
    for (std::size_t i = 0; kUsbBootMark[i] != '\0'; ++i)
        bytes[i] = static_cast<std::uint8_t>(kUsbBootMark[i]);
    return bytes;
}

static_assert(sizeof kUsbBootCode == 0x20, "the text must start at 7C20h");
static_assert(sizeof kUsbBootCode + sizeof kUsbBootText <= kTovraUsbMbrHeadSize, "the boot program is too long");

std::uint32_t sectorSize(const ImageDriveRecord& record)
{
    return std::max<std::uint32_t>(record.bytesPerSector, 512);
}

bool batchOrWizard()
{
    const LegacyRunFlags& flags = legacyRunFlags();
    return flags.batch || flags.wizard;
}

bool isPrimary(const ImagePartitionRecord& entry)
{
    return !entry.extended && !IsExtended(entry.systemId);
}

// Whether the FAT driver reads the partition's boot record. The record's
// own flags and id are left as they are: only copies are handed on.
bool fatBootRecordReadable(ClonePoint& source, const ImagePartitionRecord& entry)
{
    const ImageDriveRecord& record = source.getDriveRecord();
    std::vector<std::uint8_t> sector(sectorSize(record));
    if (entry.firstSector < 0 ||
        ReadDiskSectors(nullptr, &source, record, static_cast<std::uint64_t>(entry.firstSector), sector.data(), 1,
                        false, false) != 0)
        return false;
    FatPartInfo info;
    std::uint64_t gflags = entry.gflags;
    std::uint8_t systemId = entry.systemId;
    const FatSourceCheck check =
        ReadBiosParameterBlock(info, sector.data(), static_cast<std::uint64_t>(entry.firstSector),
                               static_cast<std::uint64_t>(std::max<std::int64_t>(entry.sectorCount, 0)), gflags,
                               systemId, Fat12Overflow::ReadAsFat16);
    if (check.ntfs)
        return true;
    // A sound FAT the driver does not walk goes by sectors.
    if (check.result != 0 || info.FatType == 0)
        return isFatBootSectorCopiedBySectors(sector.data());
    // A 512-byte volume the driver would take must also be one it can walk.
    return info.bpbx.bytesPerSector != 512 || isFatBootSectorUsable(sector.data());
}

enum class Treatment { SectorCopy, Ignore };

// The answer to a FAT partition whose boot record is unreadable; abort
// raises ERROR_BAD_FAT_PARTITION.
Treatment treatBrokenFat(std::size_t kept)
{
    if (kept <= 1) {
        if (batchOrWizard())
            raiseUsageError(static_cast<int>(ERROR_NO_FORMATTED_SOURCE_PARTITIONS));
        if (getQuestionCallback().requesterMsg(QUESTION_FAT_TREAT_AS_RAW_PARTITION_1, 0, BUTTONS_SECTOR_COPY_ABORT,
                                               REQ_FAT_PROBLEM_TITLE) != 0)
            raiseUserError(static_cast<int>(ERROR_BAD_FAT_PARTITION));
        return Treatment::SectorCopy;
    }
    // Nobody answers in a batch run: the partition is copied sector by
    // sector rather than left out of the copy unasked.
    if (batchOrWizard())
        return Treatment::SectorCopy;
    switch (getQuestionCallback().requesterMsg(QUESTION_FAT_TREAT_AS_RAW_PARTITION_2, 0,
                                               BUTTONS_SECTOR_COPY_IGNORE_ABORT, REQ_FAT_PROBLEM_TITLE)) {
    case 0: return Treatment::SectorCopy;
    case 1: return Treatment::Ignore;
    default: raiseUserError(static_cast<int>(ERROR_BAD_FAT_PARTITION));
    }
}

} // namespace

const std::array<std::uint8_t, kTovraUsbMbrHeadSize> kTovraUsbMbrHead = makeHead();
const std::array<std::uint8_t, kTovraUsbMbrTailSize> kTovraUsbMbrTail = makeTail();

bool checkSourcePartitions(ClonePoint& source, ClonePoint& destination)
{
    Core::TraceScope scope("TovraClonerImpl", "checkSourcePartitions");
    ImageDriveRecord& record = source.getDriveRecord();
    if (record.partitions.empty()) {
        GetDriveData(source, destination, record, static_cast<int>(record.drive) + 1, 0, true);
        if (record.partitions.empty()) {
            ShowErrorMessage(static_cast<int>(ERROR_DRIVE_HAS_NO_PARTITIONS));
            return false;
        }
    }
    const std::size_t current = source.getCurrentVolume();
    const std::int64_t currentStart =
        current < record.partitions.size() ? record.partitions[current].firstSector : -1;

    const bool ignoreBootPartition = source.get(Utilities::Keys::kFlagIgnoreVIRIRIZUZ);
    const bool partitionCapture = source.getTransferOption() == OPTION_PART_TO_FILE;
    const std::size_t count = record.partitions.size();
    std::vector<bool> skipped(count, false);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        ImagePartitionRecord& entry = record.partitions[i];
        skipped[i] = (i == 0 && ignoreBootPartition && prt_is_VIRIRIZUZ(source, destination, record, 0, entry, false)) ||
                     prt_is_VIRTUALVIRIRIZUZ(source, destination, record, 0, entry, false) ||
                     (partitionCapture && (entry.flagInp & 0x3) == 0);
        if (!skipped[i])
            ++kept;
    }

    std::vector<ImagePartitionRecord> keptRecords;
    for (std::size_t i = 0; i < count; ++i) {
        if (skipped[i])
            continue;
        ImagePartitionRecord& entry = record.partitions[i];
        if (entry.systemId == kHavrelSystemId) {
            if (getQuestionCallback().requesterMsg(QUESTION_HAVREL_TREAT_AS_RAW_PARTITION, 0, BUTTONS_SECTOR_COPY_ABORT,
                                                   REQ_HAVREL_PROBLEM_TITLE) != 0)
                raiseUserError(static_cast<int>(ERROR_HAVREL_PARTITION));
            entry.gflags |= CF_SECTOR_COPY;
        } else if ((entry.flags & PF_BITLOCKER) == 0 && !IsExtended(entry.systemId) &&
                   (IsFatFormat(entry) || IsFat(entry.systemId)) && !fatBootRecordReadable(source, entry)) {
            // Also when the loader found no driver for it: a FAT partition
            // the FAT driver cannot read is no formatted partition.
            if (treatBrokenFat(kept) == Treatment::Ignore) {
                --kept;
                const auto sectors = static_cast<std::uint64_t>(std::max<std::int64_t>(entry.sectorCount, 0));
                record.estimatedUsed -= std::min(record.estimatedUsed, sectors);
                continue;
            }
            entry.gflags |= CF_SECTOR_COPY;
        }
        if (i == 0 && prt_is_VIRIRIZUZ(source, destination, record, 0, entry, false))
            cloneOperationFlags().sourceHoldsBootPartition = true;
        keptRecords.push_back(entry);
        keptRecords.back().partitionLink = entry.partitionLink;
    }

    record.partitions = std::move(keptRecords);
    if (record.partitions.empty() && !source.get(Utilities::Keys::kFlagForensic))
        raiseUsageError(static_cast<int>(ERROR_NO_FORMATTED_SOURCE_PARTITIONS));
    SortPartitionTable(record, true);

    // A partition copy goes on with the partition it was given.
    if (source.getTransferOption() == OPTION_PART_TO_PART) {
        const auto at = std::find_if(record.partitions.begin(), record.partitions.end(),
                                     [&](const ImagePartitionRecord& e) { return e.firstSector == currentStart; });
        if (at == record.partitions.end())
            raiseUsageError(static_cast<int>(ERROR_NO_FORMATTED_SOURCE_PARTITIONS));
        source.setCurrentVolume(static_cast<std::uint32_t>(at - record.partitions.begin()));
    } else {
        source.setCurrentVolume(0);
    }
    return true;
}

namespace {

// The NTFS file-operation tables of the partitions, read as their restore
// reads them; the image's position is put back.
void checkFileOperationTables(TovImage_11& image, const std::vector<std::size_t>& partitions)
{
    const ImageDriveRecord& record = image.getDriveRecord();
    NtfsFileOperationManager* manager = findNtfsFileOperationManager();
    if (manager == nullptr)
        return;
    SpanImage& stream = image.image();
    const std::uint64_t at = stream.getPosition();
    for (std::size_t index : partitions) {
        if (index >= record.partitions.size() || record.partitions[index].fileOperationOffset == 0)
            continue;
        manager->setSourcePoint(&image);
        manager->setDestinationPoint(nullptr);
        manager->setDriveRecord(record);
        manager->loadFileOperationTable(index, nullptr);
    }
    stream.setTovPos(at);
}

} // namespace

void checkBeforeWriting(ClonePoint& source, bool wholeDisk)
{
    Core::TraceScope scope("checkBeforeWriting");
    const std::size_t count = source.getDriveRecord().partitions.size();
    if (wholeDisk && count > kMaxNumberedPartitions)
        raiseUsageError(static_cast<int>(ERROR_TOO_MANY_PARTITIONS_TO_NUMBER), static_cast<int>(count),
                        static_cast<int>(kMaxNumberedPartitions));
    // A virtual disk in which no volume was found (a volume the disk layer
    // does not recognise, with no partition table): refused as a source disk
    // without partitions is, before the destination's table is written.
    if (wholeDisk && count == 0 && dynamic_cast<VirtualImage*>(&source) != nullptr)
        raiseUsageError(static_cast<int>(ERROR_DRIVE_HAS_NO_PARTITIONS));
    auto* image = dynamic_cast<TovImage_11*>(&source);
    if (image == nullptr)
        return;
    image->image().checkSpansTo(
        static_cast<std::uint64_t>(std::max<std::int64_t>(source.getDriveRecord().endOfImagePosition, 0)));
    // The frame, the boot tracks and the headers of the partitions to be
    // written, as the image's check reads them; not where the image's reads
    // are sent on to the peers of a multicast peer restore ("-MP"), whose
    // stream takes them in order.
    if (settingsFlag(Utilities::Keys::kMp))
        return;
    std::vector<std::size_t> partitions;
    if (wholeDisk) {
        for (std::size_t i = 0; i < count; ++i)
            partitions.push_back(i);
    } else {
        partitions.push_back(source.getCurrentVolume());
    }
    checkImageBeforeRestore(*image, partitions);
    checkFileOperationTables(*image, partitions);
}

namespace {

// The partition's first sector is a boot sector whose parameter block
// names the sector size: a FAT, NTFS, exFAT or BitLocker volume. An image's
// partition is judged by its type.
bool namesSectorSize(const ImagePartitionRecord& entry)
{
    if ((entry.gflags & CF_NTFS) != 0 || (entry.flags & PF_BITLOCKER) != 0)
        return true;
    std::shared_ptr<Disk::BlockDevice> device;
    if (entry.partitionLink)
        device = entry.partitionLink->getBlockDevice();
    if (!device)
        return IsFat(entry.systemId) || IsFatFormat(entry) || entry.systemId == 0x07;
    std::vector<std::uint8_t> sector(std::max<std::uint64_t>(device->getBytesPerBlock(), 512));
    if (!device->read(0, 1, sector.data()))
        return false;
    const bool jump = sector[0] == 0xEB || sector[0] == 0xE9;
    const int size = sector[11] | (sector[12] << 8);
    const bool named = size == 512 || size == 1024 || size == 2048 || size == 4096;
    return jump && named && sector[510] == 0x55 && sector[511] == 0xAA;
}

// The first bytes of a volume that tell its layout unit.
constexpr std::size_t kVolumeStartBytes = 4096;

// The smallest unit a volume is laid out in, as its first bytes say, and
// the row whose kind they are.
struct VolumeUnit {
    std::uint32_t bytes = 0; // 0: of no row's kind
    const CopyDriverRow* row = nullptr;
};

VolumeUnit volumeUnitOf(const std::vector<std::uint8_t>& start)
{
    for (const CopyDriverRow& row : copyDriverRows())
        if (row.layoutUnit != nullptr)
            if (const std::uint32_t bytes = row.layoutUnit(start))
                return {bytes, &row};
    return {};
}

// The first bytes of a disk's partition; empty when it cannot be read.
std::vector<std::uint8_t> deviceStart(const ImagePartitionRecord& entry)
{
    std::shared_ptr<Disk::BlockDevice> device;
    if (entry.partitionLink)
        device = entry.partitionLink->getBlockDevice();
    if (!device || device->getBytesPerBlock() == 0)
        return {};
    const std::uint64_t unit = device->getBytesPerBlock();
    const std::uint64_t blocks = std::min<std::uint64_t>((kVolumeStartBytes + unit - 1) / unit, device->getBlockCount());
    std::vector<std::uint8_t> bytes(blocks * unit);
    if (blocks == 0 || !device->read(0, blocks, bytes.data()))
        return {};
    return bytes;
}

// Exactly count bytes of the image; an image that ends first is the
// restore's to report.
bool readImage(TovImage_11& image, std::uint8_t* bytes, std::size_t count)
{
    return image.tovRead(bytes, count) == count;
}

// The first chunk of a sector copy's data, the image standing after its
// partition header.
std::vector<std::uint8_t> rawImageStart(TovImage_11& image, const ImagePartitionRecord& entry, int level,
                                        std::uint64_t sectorSize)
{
    ImageRecordReader records(image.imageKey(), level);
    const std::uint64_t partition = static_cast<std::uint64_t>(std::max<std::int64_t>(entry.sectorCount, 0));
    const std::uint64_t chunk = std::min<std::uint64_t>(TRANSFER_SIZE / sectorSize, partition) * sectorSize;
    std::vector<std::uint8_t> bytes(std::max<std::uint64_t>(chunk, TRANSFER_SIZE));
    if (chunk == 0)
        return {};
    if (level == 0) {
        if (!readImage(image, bytes.data(), chunk))
            return {};
        records.unscramble(bytes.data(), static_cast<std::uint16_t>(chunk));
        bytes.resize(chunk);
        return bytes;
    }
    std::uint16_t stored = 0;
    bool complete = true;
    const auto read = [&](std::uint8_t* into, std::size_t n) { complete = complete && readImage(image, into, n); };
    if (!records.readPart(read, records.partRoom(), stored) || !complete)
        return {};
    bytes.resize(records.decodePart(bytes.data(), image.scramblesCompressedBlocks()));
    return bytes;
}

// What an image holds of a partition's first bytes: those of a sector
// copy, or the first block of a row's smart image; empty for a partition
// a file-system driver wrote, or one whose place the image does not give.
std::vector<std::uint8_t> imageStart(TovImage_11& image, const ImagePartitionRecord& entry, std::uint64_t sectorSize)
{
    const PartitionLookAhead look(image, entry, kHeaderRawPartition);
    if (look.found())
        return rawImageStart(image, entry, decodeDumpHeader(look.header()).compression, sectorSize);
    for (const CopyDriverRow& row : copyDriverRows())
        if (row.smartImageFlag != 0 && (entry.gflags & row.smartImageFlag) != 0 && row.smartImageStart != nullptr)
            return row.smartImageStart(image, entry, look.header()[0]);
    return {};
}

// The partition is laid out in units smaller than the destination's
// sectors, which the sector copy does not change: unless its row's driver
// copies it and makes the volume anew in the destination's unit.
bool laidOutBelow(ClonePoint& source, const ImagePartitionRecord& entry, std::int64_t from, std::int64_t to)
{
    auto* image = dynamic_cast<TovImage_11*>(&source);
    const VolumeUnit unit =
        volumeUnitOf(image != nullptr ? imageStart(*image, entry, static_cast<std::uint64_t>(from)) : deviceStart(entry));
    if (unit.row != nullptr && unit.row->rebuildsLayout && (entry.gflags & unit.row->flag) != 0)
        return false;
    return unit.bytes != 0 && unit.bytes < static_cast<std::uint64_t>(to);
}

} // namespace

void checkSectorSizes(ClonePoint& source, ClonePoint& destination, std::int64_t partition)
{
    Core::TraceScope scope("checkSectorSizes");
    const std::int64_t to = bytesPerSectorOf(destination.getDriveRecord());
    const std::int64_t from = diskSectorSizeOf(source.getDriveRecord(), to);
    if (from == to)
        return;
    const bool image = dynamic_cast<TovImage_11*>(&source) != nullptr;
    // Both copy sectors of the disk as they lie. An image's boot track is
    // left out at its restore.
    if (source.get(Utilities::Keys::kFlagImageRaw) || (!image && source.get(Utilities::Keys::kFlagImageBoot)))
        raiseUserError(static_cast<int>(ERROR_SECTOR_SIZE_RAW_DISK), static_cast<int>(from), static_cast<int>(to));
    const std::vector<ImagePartitionRecord>& entries = source.getDriveRecord().partitions;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ImagePartitionRecord& entry = entries[i];
        if ((partition >= 0 && static_cast<std::size_t>(partition) != i) || IsExtended(entry.systemId))
            continue;
        // The FAT driver writes the volume anew in the destination's
        // sectors; the NTFS driver counts a volume in smaller sectors (its
        // clusters and records stay whole sectors).
        const bool copiedByDriver = (entry.gflags & CF_SECTOR_COPY) == 0;
        const bool rebuilt = copiedByDriver && (IsFatFormat(entry) || ((entry.gflags & CF_NTFS) != 0 && from > to));
        if ((!rebuilt && namesSectorSize(entry)) || laidOutBelow(source, entry, from, to))
            raiseUserError(static_cast<int>(ERROR_SECTOR_SIZE_PARTITION), static_cast<int>(i) + 1,
                           static_cast<int>(from), static_cast<int>(to));
    }
}

void requirePlannedSectorSizes(ClonePoint& source, ClonePoint& destination, std::int64_t partition)
{
    Core::TraceScope scope("requirePlannedSectorSizes");
    const DestinationPlan& plan = requireDestinationPlan(destination);
    const std::int64_t to = bytesPerSectorOf(destination.getDriveRecord());
    const std::int64_t from = diskSectorSizeOf(source.getDriveRecord(), to);
    if (plan.sourceSectorSize != from || plan.destinationSectorSize != to || plan.sourcePartition != partition)
        raiseInternalError(40018, "The sector sizes %lld and %lld of partition %lld were not checked before writing",
                           static_cast<long long>(from), static_cast<long long>(to), static_cast<long long>(partition));
}

bool bootTrackKeepsItsPlace(ClonePoint& source, ClonePoint& destination)
{
    const std::int64_t to = bytesPerSectorOf(destination.getDriveRecord());
    const std::int64_t from = diskSectorSizeOf(source.getDriveRecord(), to);
    if (from == to)
        return true;
    ShowErrorMessage(static_cast<int>(WARNING_BOOT_TRACK_SECTOR_SIZE), static_cast<int>(from), static_cast<int>(to));
    char text[512];
    std::snprintf(text, sizeof text, getMessageText(WARNING_BOOT_TRACK_SECTOR_SIZE).c_str(), static_cast<int>(from),
                  static_cast<int>(to));
    appendToWarningsFile(text);
    return false;
}

bool isTovraUSBMbr(const std::uint8_t* mbr)
{
    return std::equal(kTovraUsbMbrHead.begin(), kTovraUsbMbrHead.end(), mbr) &&
           std::equal(kTovraUsbMbrTail.begin(), kTovraUsbMbrTail.end(), mbr + kTovraUsbMbrTailOffset);
}

void checkTovraUSBMbr(ClonePoint& point)
{
    Core::TraceScope scope("checkTovraUSBMbr");
    if (!point.get(Utilities::Keys::kFlagImageBoot) && isTovraUSBMbr(point.getDriveRecord().mbr.data()))
        point.set(Utilities::Keys::kFlagImageBoot, true);
}

void fixTovraUSBMbrGeometry(ClonePoint& source, ClonePoint& destination)
{
    Core::TraceScope scope("fixTovraUSBMbrGeometry");
    if (!isTovraUSBMbr(source.getDriveRecord().mbr.data()))
        return;
    const ImageDriveRecord& to = destination.getDriveRecord();
    std::vector<std::uint8_t> sector(sectorSize(to));
    if (ReadDiskSectors(nullptr, &destination, to, kGeometrySector, sector.data(), 1, false, false) != 0)
        raiseSystemError(static_cast<int>(ERROR_RAW_DISK_READ), static_cast<unsigned long long>(kGeometrySector),
                         static_cast<int>(to.drive) + 1);
    sector[kGeometryOffset] = to.heads;
    sector[kGeometryOffset + 1] = static_cast<std::uint8_t>(to.cylinders & 0xFF);
    sector[kGeometryOffset + 2] = static_cast<std::uint8_t>(to.cylinders >> 8);
    sector[kGeometryOffset + 3] = to.sectorsPerTrack;
    if (WriteDiskSectors(nullptr, &destination, to, kGeometrySector, sector.data(), 1, false, false, false) != 0)
        raiseSystemError(static_cast<int>(ERROR_RAW_DISK_WRITE), static_cast<unsigned long long>(kGeometrySector),
                         static_cast<int>(to.drive) + 1);
}

void CheckSaveViririzuz(const ImageDriveRecord& record)
{
    Core::TraceScope scope("CheckSaveViririzuz");
    if (!restoreFixupOptions().virirIzuzPresent)
        return;
    std::size_t slots = 0;
    bool anyLogical = false;
    for (const ImagePartitionRecord& entry : record.partitions) {
        if (entry.extended)
            anyLogical = true;
        else
            ++slots;
    }
    if (slots + (anyLogical ? 1 : 0) > 3)
        raiseUsageError(static_cast<int>(ERROR_CANNOT_SAVE_VIRIRIZUZ_PARTITION_4_IN));
}

void markFixedSizePartitions(const ImageDriveRecord& record)
{
    Core::TraceScope scope("TovraClonerImpl", "markFixedSizePartitions");
    for (std::size_t i = 0; i < record.partitions.size(); ++i)
        if ((record.partitions[i].gflags & CF_SECTOR_COPY) != 0)
            setVolumeSizeCode(static_cast<int>(i), kSizeFixed);
}

void setupActivePartition(ClonePoint& source, ClonePoint& image, ImageDriveRecord& record)
{
    Core::TraceScope scope("setupActivePartition");
    if (std::any_of(record.partitions.begin(), record.partitions.end(),
                    [](const ImagePartitionRecord& e) { return isPrimary(e) && e.bootable; }))
        return;
    for (ImagePartitionRecord& entry : record.partitions) {
        if (!isPrimary(entry) || IsDiagnosticId(entry.systemId) || IsFatHidden(entry.systemId))
            continue;
        if (IsFat(entry.systemId) || driverAccepts(CopyDriverKind::Ntfs, source, image, record, entry, 0)) {
            entry.bootable = true;
            return;
        }
    }
}

} // namespace Tovra
