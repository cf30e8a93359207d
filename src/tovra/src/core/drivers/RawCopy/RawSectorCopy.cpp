#include "tovra/src/core/drivers/RawCopy/RawSectorCopy.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "Disk/BlockDevice/ReadAheadTransfers.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/format/ImageCodec/ImageCompressor.h"
#include "tovra/src/core/format/ImageCodec/ParallelRecordCompressor.h"
#include "tovra/src/core/base/MessageIds/RawCopyMessageIds.h"
#include "tovra/src/core/run/RunState/UserInterrupt.h"
#include "TovraImageFile/TovraImageFileCommon/Crc32.h"

#include <algorithm>
#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

namespace Tovra {

namespace {

// A chunk's room past its bytes: the last one is padded to a whole destination sector.
constexpr std::size_t kTransferBufferSlack = 32768 + 500;

bool readsImage(RawCopyOperation operation)
{
    return operation == RawCopyOperation::RestoreImage || operation == RawCopyOperation::CheckImage;
}

} // namespace

std::shared_ptr<Utilities::AsyncIo> RawVolume::readLater(std::uint64_t, std::uint64_t, std::uint8_t*)
{
    return {};
}

RawSectorCopy::RawSectorCopy(const RawCopySettings& settings, RawImageReader* sourceImage, RawVolume* sourceVolume,
                             RawImageWriter* destinationImage, RawVolume* destinationVolume)
    : settings_(settings),
      sourceImage_(sourceImage),
      sourceVolume_(sourceVolume),
      destinationImage_(destinationImage),
      destinationVolume_(destinationVolume),
      reader_(settings.key, settings.compressLevel),
      writer_(settings.key, kLevelNone),
      transferBuffer_(std::make_unique<std::uint8_t[]>(transferSize() + kTransferBufferSlack))
{
    for (const std::uint32_t size : {settings_.sectorSize, destinationSectorSize()})
        if (size == 0 || size > 32768 || size % 512 != 0)
            raiseInternalError(8025, "Unsupported sector size %u", size);
}

RawSectorCopy::~RawSectorCopy() = default;

std::uint32_t RawSectorCopy::destinationSectorSize() const
{
    return settings_.destinationSectorSize != 0 ? settings_.destinationSectorSize : settings_.sectorSize;
}

std::uint32_t RawSectorCopy::transferSize() const
{
    return settings_.operation == RawCopyOperation::DiskToDisk ? kDiskCopyTransferSize : kRawTransferSize;
}

std::uint32_t RawSectorCopy::chunkSectors() const
{
    // Sizes are powers of two: the larger one's whole sectors are whole sectors of both.
    const std::uint32_t larger = std::max(settings_.sectorSize, destinationSectorSize());
    return transferSize() / larger * larger / settings_.sectorSize;
}

bool RawSectorCopy::ProcessCopyAllPartition(std::uint64_t count, int compress)
{
    Core::TraceScope scope("ProcessCopyAllPartition");
    if (settings_.countingPass) {
        sectorTotal_ += count;
        return false;
    }
    const std::uint64_t from = settings_.sectorSize;
    const std::uint64_t to = destinationSectorSize();
    // The destination sectors that hold the partition's bytes.
    std::uint64_t writable = (count * from + to - 1) / to;
    if (settings_.operation != RawCopyOperation::CreateImage && destinationVolume_ != nullptr &&
        destinationVolume_->sectorCount() < writable) {
        // Refused before anything is written unless the user lets it go on:
        // a volume cut to the partition cannot be read.
        if (!settings_.allowSmallerDestination)
            raiseUserError(static_cast<int>(MSG_DESTINATION_PARTITION_TOO_SMALL));
        writable = destinationVolume_->sectorCount();
        tooSmallShown_ = true;
    }
    if (settings_.operation == RawCopyOperation::CreateImage && destinationImage_ != nullptr) {
        partitionStart_ = destinationImage_->position();
        destinationImage_->writeDumpHeader(kRawHeaderType, compress != 0);
    }
    if (readsImage(settings_.operation) && sourceImage_ != nullptr && settings_.readDumpHeader)
        sourceImage_->readDumpHeader(kRawHeaderType);
    if (tooSmallShown_)
        ShowErrorMessage(static_cast<int>(MSG_DESTINATION_PARTITION_TOO_SMALL));
    writable_ = writable;
    const std::uint64_t readable = std::min(count, (writable * to + from - 1) / from);
    CopyCAllPartition(settings_.operation == RawCopyOperation::DiskToDisk ? readable : count, compress);
    return true;
}

void RawSectorCopy::CopyCAllPartition(std::uint64_t count, int compress)
{
    Core::TraceScope scope("CopyCAllPartition");
    const std::uint32_t chunk = chunkSectors();
    std::uint64_t sector = 0;
    // Taken on a worker while the next chunks are read; a disk copy takes none.
    Crc32Accumulator crc(settings_.operation == RawCopyOperation::DiskToDisk);
    if (settings_.operation == RawCopyOperation::DiskToDisk && sourceVolume_ != nullptr) {
        copyReadingAhead(count);
        count = 0;
    }
    while (count > 0) {
        userInterrupt();
        const auto k = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, chunk));
        CopySectors(sector, sector, k, crc, transferBuffer_.get(), compress);
        sector += k;
        sectorsCopied_ += k;
        count -= k;
        if (settings_.chunkCopied)
            settings_.chunkCopied(k);
    }
    crc_ = crc.value();
    endOfPartition();
}

void RawSectorCopy::copyReadingAhead(std::uint64_t count)
{
    RawVolume& source = *sourceVolume_;
    const bool bypass = settings_.bypassCache;
    Disk::ReadAheadTransfers transfers(
        {[&source](std::uint64_t first, std::uint64_t n, std::uint8_t* bytes) {
             return source.readLater(first, n, bytes);
         },
         [&source, bypass](std::uint64_t first, std::uint64_t n, std::uint8_t* bytes) {
             source.read(first, static_cast<std::uint32_t>(n), bytes, bypass);
         }},
        settings_.sectorSize, chunkSectors());
    transfers.add(0, count);
    const std::uint64_t size = destinationSectorSize();
    Disk::ReadAheadTransfers::Transfer t;
    while (count > 0) {
        userInterrupt();
        if (!transfers.next(t))
            break;
        const auto k = static_cast<std::uint32_t>(t.count);
        std::uint8_t* data = t.data;
        // A last chunk that ends inside a destination sector is padded where there is room.
        if (std::uint64_t{k} * settings_.sectorSize % size != 0) {
            std::memcpy(transferBuffer_.get(), data, std::size_t{k} * settings_.sectorSize);
            data = transferBuffer_.get();
        }
        writeChunk(t.first, k, data);
        sectorsCopied_ += k;
        count -= k;
        if (settings_.chunkCopied)
            settings_.chunkCopied(k);
    }
}

void RawSectorCopy::readChunk(std::uint64_t sourceSector, std::uint32_t k, std::uint8_t* buffer)
{
    const std::uint32_t b = k * settings_.sectorSize;
    if (readsImage(settings_.operation) && settings_.compressLevel != 0) {
        if (sourceImage_ == nullptr)
            return;
        const std::uint32_t room = reader_.partRoom();
        std::uint16_t length = 0;
        if (!reader_.readPart([this](std::uint8_t* bytes, std::size_t count) { sourceImage_->read(bytes, count); },
                              room, length))
            raiseImageCorruptError(kRawCompressionBufferTooSmall,
                                   "Compression buffer not big enough - buffsize = %u, buffer size = %u",
                                   static_cast<unsigned>(length), static_cast<unsigned>(room));
        const std::uint16_t got = reader_.decodePart(buffer, settings_.scrambleCompressed);
        if (got != b)
            raiseImageCorruptError(kRawBlockLength, "Decompressed block of %u bytes, %u expected",
                                   static_cast<unsigned>(got), static_cast<unsigned>(b));
    } else if (readsImage(settings_.operation)) {
        if (sourceImage_ == nullptr)
            return;
        sourceImage_->read(buffer, b);
        reader_.unscramble(buffer, static_cast<std::uint16_t>(b));
    } else if (sourceVolume_ != nullptr) {
        sourceVolume_->read(sourceSector, k, buffer, settings_.bypassCache);
    }
}

void RawSectorCopy::CopySectors(std::uint64_t sourceSector, std::uint64_t destinationSector, std::uint32_t k,
                                Crc32Accumulator& crc, std::uint8_t* buffer, int compress)
{
    Core::TraceScope scope("CopySectors");
    const std::uint32_t b = k * settings_.sectorSize;
    readChunk(sourceSector, k, buffer);

    switch (settings_.operation) {
    // A restore always checks, so a damaged image never restores as a success.
    case RawCopyOperation::RestoreImage:
    case RawCopyOperation::CreateImage:
    case RawCopyOperation::CheckImage:
        crc.update(buffer, static_cast<std::int32_t>(b));
        break;
    case RawCopyOperation::DiskToDisk:
        break;
    }

    if (settings_.operation == RawCopyOperation::CreateImage) {
        if (destinationImage_ == nullptr)
            return;
        if (!blocks_ || blocks_->level() != compress)
            startBlocks(compress);
        if (compress != 0) {
            blocks_->submitPart(buffer, static_cast<std::uint16_t>(b), settings_.scrambleCompressed);
        } else {
            writer_.scramble(buffer, static_cast<std::uint16_t>(b));
            blocks_->submitRaw(buffer, b);
        }
    } else {
        writeChunk(destinationSector, k, buffer);
    }
}

void RawSectorCopy::writeChunk(std::uint64_t sector, std::uint32_t k, std::uint8_t* buffer)
{
    if (destinationVolume_ == nullptr || settings_.noWrite)
        return;
    // A chunk but the last is whole destination sectors: it starts on one.
    const std::uint64_t size = destinationSectorSize();
    const std::uint64_t first = sector * settings_.sectorSize / size;
    if (first >= writable_)
        return;
    const std::uint64_t bytes = std::uint64_t{k} * settings_.sectorSize;
    const std::uint64_t sectors = (bytes + size - 1) / size;
    std::memset(buffer + bytes, 0, static_cast<std::size_t>(sectors * size - bytes));
    const auto fits = static_cast<std::uint32_t>(std::min(sectors, writable_ - first));
    destinationVolume_->write(first, fits, buffer, settings_.bypassCache);
}

void RawSectorCopy::startBlocks(int level)
{
    if (blocks_)
        blocks_->finish();
    blocks_ = std::make_unique<ParallelRecordCompressor>(
        level, settings_.key,
        [this](const std::uint8_t* block, std::size_t length) { destinationImage_->write(block, length); },
        level != 0 ? settings_.compressWorkers : 1);
}

void RawSectorCopy::endOfPartition()
{
    switch (settings_.operation) {
    case RawCopyOperation::CreateImage:
        if (destinationImage_ == nullptr)
            break;
        if (blocks_)
            blocks_->finish();
        destinationImage_->writeCRCRecord(kRawCrcSubType, crc_);
        break;
    case RawCopyOperation::RestoreImage:
    case RawCopyOperation::CheckImage: {
        if (sourceImage_ == nullptr || !sourceImage_->crcRecordsPresent())
            break;
        // At 4096-byte sectors the record is optional: it is read where a
        // writer put one, so the next partition starts after it.
        std::uint32_t stored = 0;
        if (settings_.sectorSize != 4096)
            stored = sourceImage_->readCRCRecord();
        else if (!sourceImage_->readCRCRecordIfPresent(stored))
            break;
        if (stored != crc_ && settings_.crcMismatch)
            settings_.crcMismatch(stored, crc_);
        if (stored != crc_)
            raiseImageCorruptError(kRawCrcMismatch, "Corruption in image file. CRC32 error: %lX, %lX",
                                   static_cast<unsigned long>(stored), static_cast<unsigned long>(crc_));
        break;
    }
    case RawCopyOperation::DiskToDisk:
        break;
    }
}

SmartHeader restoreSmartImage(RawImageReader& image, RawVolume& volume, RawVolume* disk, bool swap, bool bootable)
{
    Core::TraceScope scope("cloneSmart");
    std::uint8_t head[kRecordHeadLength];
    std::vector<std::uint8_t> data(65536);
    auto readHead = [&] {
        image.read(head, sizeof head);
        const RecordHead read = decodeRecordHead(head);
        return std::pair<std::uint8_t, std::uint16_t>(read.type, read.length);
    };
    auto readData = [&](std::uint16_t length) { image.read(data.data(), length); };
    SmartHeader header;

    if (swap) {
        const auto [type, length] = readHead();
        if (type != 7)
            return header;
        readData(length);
        std::uint8_t sector[512];
        for (std::uint64_t s = 0; s < 8; ++s) {
            image.read(sector, sizeof sector);
            volume.write(s, 1, sector, false);
        }
        return header;
    }

    auto [type, length] = readHead();
    if (type != 45 || length != 24)
        return header;
    readData(24);
    header.signature = static_cast<std::int32_t>(Core::loadLittleEndian32(data.data()));
    header.groupCount = Core::loadLittleEndian32(data.data() + 4);
    header.blocksPerGroup = Core::loadLittleEndian32(data.data() + 8);
    header.blockSize = Core::loadLittleEndian32(data.data() + 12);
    header.totalBlocks = Core::loadLittleEndian64(data.data() + 16);
    if (header.blockSize == 0 || header.blockSize > 4096 || header.blockSize % 512 != 0)
        raiseImageCorruptError(kRawSmartBlockSize, "Invalid block size in image: %u", header.blockSize);
    const std::uint64_t s = header.blockSize / 512;
    std::uint8_t block[4096];

    for (;;) {
        std::tie(type, length) = readHead();
        std::uint64_t first = 0;
        std::uint64_t count = 0;
        if (type == 47) {
            if (length != 24)
                return header;
            readData(24);
            first = Core::loadLittleEndian64(data.data() + 8);
            count = Core::loadLittleEndian64(data.data() + 16);
        } else if (type == 46) {
            if (length != 12)
                return header;
            readData(12);
            first = Core::loadLittleEndian32(data.data() + 4);
            count = Core::loadLittleEndian32(data.data() + 8);
        } else {
            break;
        }
        const std::uint64_t blocks = volume.sectorCount() / s;
        if (first > blocks || count > blocks - first)
            raiseImageCorruptError(kRawSmartBlockSize, "Run of %llu blocks at %llu beyond the partition",
                                   static_cast<unsigned long long>(count), static_cast<unsigned long long>(first));
        for (std::uint64_t i = 0; i < count; ++i) {
            userInterrupt();
            image.read(block, header.blockSize);
            volume.write((first + i) * s, static_cast<std::uint32_t>(s), block, false);
        }
    }

    // The head that ended the runs is the boot track's.
    if (!bootable || disk == nullptr || type != 6)
        return header;
    readData(length);
    std::uint8_t sector[512];
    for (std::uint64_t n = 0; n < 2048; ++n) {
        image.read(sector, sizeof sector);
        disk->write(n, 1, sector, false);
    }
    return header;
}

} // namespace Tovra
