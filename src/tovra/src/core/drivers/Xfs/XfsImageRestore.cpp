/*
 * Reads an XFS image front to back and puts its blocks on the destination, with the header's
 * geometry steering all that follows. The header is checked against the destination before the
 * first run is read, then each run is read in pieces, unscrambled, added to its CRC and written or
 * held. Without a destination, or with noWrite, the same reading and CRC checks take place and no
 * block is written. The boot track, where there is one, comes last and goes to the whole disk
 * instead of the partition.
 */
#include "tovra/src/core/drivers/Xfs/XfsImageRestore.h"

#include "Core/Trace.h"
#include "TovraImageFile/TovraImageFileCommon/Crc32.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/format/ImageCodec/ImageCompressor.h"
#include "tovra/src/core/format/ImageLayout/ImageLayout.h"
#include "tovra/src/core/base/MessageIds/ImageLayoutMessageIds.h"
#include "tovra/src/core/base/MessageIds/RawCopyMessageIds.h"
#include "tovra/src/core/drivers/Xfs/XfsMessageIds.h"
#include "tovra/src/core/run/RunState/UserInterrupt.h"
#include "TovraImageFile/TovraImageFileCommon/CrcComparisons.h"
#include "tovra/src/core/drivers/Xfs/XfsImageIo.h"
#include "tovra/src/core/drivers/Xfs/XfsSuperBlock.h"
#include "tovra/src/core/drivers/Xfs/XfsVolume.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

namespace Tovra::Xfs {

namespace {

// Boot code of a master boot record; the disk signature and the partition
// table behind it stay the destination's.
constexpr std::size_t kBootCodeLength = 440;
// Four entries of 16 bytes start here, each with its type in byte 4, so the types stand at offsets
// 450, 466, 482 and 498.
constexpr std::size_t kPartitionTableOffset = 446;
constexpr std::uint8_t kProtectiveGptType = 0xEE;

RecordHead readHead(XfsImageReader& image)
{
    std::uint8_t bytes[kRecordHeadLength];
    image.read(bytes, sizeof bytes);
    return decodeRecordHead(bytes);
}

bool isGptProtective(const std::uint8_t* sector)
{
    for (std::size_t i = 0; i < 4; ++i)
        if (sector[kPartitionTableOffset + 16 * i + 4] == kProtectiveGptType)
            return true;
    return false;
}

} // namespace

// The key for records_ comes from the member options_, as the parameter has already been moved
// from; options_ must therefore be declared ahead of records_. The callback uses destination_
// unchecked, which holds because writeOrHold returns before holding anything when it is null.
XfsImageRestore::XfsImageRestore(XfsImageReader& image, XfsVolume* destination, XfsDiskSectors* disk,
                                 XfsRestoreOptions options)
    : image_(image), destination_(destination), disk_(disk), options_(std::move(options)),
      records_(options_.key, kLevelNone),
      held_([this](std::uint64_t first, std::uint32_t count, const std::uint8_t* bytes) {
          destination_->write(first, count, bytes);
      })
{
}

// Undoes writeData of the capture in the opposite order: the CRC was taken of the clear bytes, so
// they are unscrambled before they are added.
void XfsImageRestore::readData(std::uint8_t* bytes, std::uint32_t length, Crc32Accumulator& crc)
{
    image_.read(bytes, length);
    if (options_.unscrambleData)
        records_.unscramble(bytes, static_cast<std::uint16_t>(length));
    crc.update(bytes, static_cast<std::int32_t>(length));
}

void XfsImageRestore::readBlocks(std::uint8_t* bytes, std::uint32_t count, Crc32Accumulator& crc)
{
    const std::uint32_t size = header_.blockSize;
    const std::size_t length = std::size_t{count} * size;
    image_.read(bytes, length);
    // Each block was scrambled on its own.
    if (options_.unscrambleData)
        for (std::size_t at = 0; at < length; at += size)
            records_.unscramble(bytes + at, static_cast<std::uint16_t>(size));
    crc.update(bytes, static_cast<std::int32_t>(length));
}

namespace {

[[noreturn]] void crcMismatch(std::uint32_t stored, std::uint32_t computed)
{
    raiseImageCorruptError(kRawCrcMismatch, "Corruption in image file. CRC32 error: %lX, %lX",
                           static_cast<unsigned long>(stored), static_cast<unsigned long>(computed));
}

} // namespace

// Returns false without moving in the image when the header announced no CRC records, so the next
// read finds the following record. Otherwise the position ends up behind the CRC record.
bool XfsImageRestore::readStoredCrc(std::uint32_t& stored)
{
    // Images of writers before CRC records have none.
    if (!withCrcRecords_)
        return false;
    const std::uint64_t at = image_.position();
    std::uint8_t record[kCrcRecordSize];
    // The head is read alone first, so that another record in this place is reported as a missing
    // CRC record rather than a corrupted one. The rest is then added behind it, since
    // readCrcRecord takes the record whole.
    image_.read(record, kRecordHeadLength);
    if (decodeRecordHead(record).type != kCrcRecordType)
        raiseImageCorruptError(kRawCrcRecordMissing, "CRC record missing at %llu",
                               static_cast<unsigned long long>(at));
    image_.read(record + kRecordHeadLength, kCrcRecordSize - kRecordHeadLength);
    if (!readCrcRecord(record, stored, options_.key))
        raiseImageCorruptError(kBadRecordHead, "CRC record corrupted at %llu", static_cast<unsigned long long>(at));
    return true;
}

// Compares at once, for the header and the boot track, whose data must be proven before they are
// used. The runs leave their comparison to restoreRuns.
void XfsImageRestore::checkCrc(std::uint32_t computed)
{
    std::uint32_t stored = 0;
    if (readStoredCrc(stored) && stored != computed)
        crcMismatch(stored, computed);
}

// Takes first and count in the destination's blocks, not the filesystem's.
void XfsImageRestore::writeOrHold(std::uint64_t first, std::uint32_t count, std::vector<std::uint8_t>& bytes)
{
    if (destination_ == nullptr || options_.noWrite)
        return;
    // Held, the bytes go with it; the caller reads on into another buffer.
    if (!held_.hold(first, count, bytes))
        destination_->write(first, count, bytes.data());
}

void XfsImageRestore::readHeader()
{
    const RecordHead head = readHead(image_);
    if (head.type != kXfsHeaderRecord)
        raiseImageCorruptError(kXfsNoSmartHeader, "No smart header found");
    if (head.length != kXfsHeaderLength)
        raiseImageCorruptError(kXfsBadHeaderLength, "Smart header size mismatch");
    // Has to be set before checkCrc below, which already relies on it for the header's own CRC
    // record.
    withCrcRecords_ = head.subType == kXfsCrcRecordsMark;
    std::uint8_t data[kXfsHeaderLength];
    image_.read(data, sizeof data);
    records_.unscramble(data, sizeof data);
    checkCrc(crc32Update(0, data, sizeof data));
    header_ = XfsSmartHeader::decode(data);
    // A wrong signature is only reported and the restore goes on; unusable geometry stops it,
    // because the block size is a divisor in the later steps.
    if (header_.signature != kXfsHeaderSignature && options_.console != nullptr)
        *options_.console << "Smart header signature doesn't match" << std::endl;
    if (!header_.isUsable())
        raiseImageCorruptError(kXfsBadGeometry,
                               "Invalid XFS geometry in image: %u-byte blocks, %u blocks in each of %u groups, "
                               "%llu blocks",
                               header_.blockSize, header_.groupBlocks, header_.groupCount,
                               static_cast<unsigned long long>(header_.totalBlocks));
}

void XfsImageRestore::checkDestination()
{
    if (destination_ == nullptr)
        return;
    const std::uint32_t unit = destination_->bytesPerBlock();
    // The filesystem's block must be a whole number of destination blocks: 4096 on 512 gives
    // perBlock_ 8, while 512 on 4096 is refused.
    if (unit == 0 || unit > header_.blockSize || header_.blockSize % unit != 0)
        raiseSystemError(static_cast<int>(ERROR_XFS_SECTOR_SIZE), unit, header_.blockSize);
    perBlock_ = header_.blockSize / unit;
    // Dividing the available blocks avoids an overflow that multiplying a damaged image's total
    // could cause. With 1003 blocks of 512 bytes and perBlock_ 8, 125 filesystem blocks fit and
    // 126 do not.
    const std::uint64_t available = destination_->blockCount();
    // The whole filesystem must fit: its blocks keep their numbers.
    if (header_.totalBlocks > available / perBlock_) {
        // The size in the message is capped at the largest 64-bit value where the product would
        // overflow.
        const unsigned long long needed =
            header_.totalBlocks > ~0ull / perBlock_ ? ~0ull : header_.totalBlocks * perBlock_;
        raiseUserError(static_cast<int>(ERROR_XFS_DESTINATION_TOO_SMALL), needed,
                       static_cast<unsigned long long>(available));
    }
}

void XfsImageRestore::restoreRuns()
{
    std::uint8_t data[kXfsRunLength];
    const std::uint32_t size = header_.blockSize;
    const auto perChunk = static_cast<std::uint32_t>(std::max<std::size_t>(1, kXfsTransferBytes / size));
    std::vector<std::uint8_t> chunk(std::size_t{perChunk} * size);
    // The runs' CRCs are compared while the next runs are read; what follows
    // a run in flight is written once its CRC has passed.
    CrcComparisons comparisons;
    // Ends the holding on every way out, exceptions included. It must be declared after
    // comparisons: locals are destroyed in reverse order, so held_ lets go of comparisons while
    // that still exists.
    struct Unhold {
        HeldWrites& held;
        ~Unhold() { held.holdFor(nullptr, 0); }
    } unhold{held_};
    if (destination_ != nullptr)
        held_.holdFor(&comparisons, destination_->bytesPerBlock());
    try {
        for (;;) {
            const RecordHead head = readHead(image_);
            if (head.type == kXfsEndHead)
                break;
            std::uint16_t expected = 0;
            if (head.type == kXfsRunRecord)
                expected = kXfsRunLength;
            else if (head.type == kXfsShortRunRecord)
                expected = kXfsShortRunLength;
            else
                raiseImageCorruptError(kXfsUnexpectedRecord, "Unexpected record type %u in an XFS partition",
                                       static_cast<unsigned>(head.type));
            // An exact length also keeps the read below within data, which has room for the longer
            // of the two forms.
            if (head.length != expected)
                raiseImageCorruptError(kXfsBadRunLength, "XFS run record of %u bytes, %u expected",
                                       static_cast<unsigned>(head.length), static_cast<unsigned>(expected));
            image_.read(data, expected);
            records_.unscramble(data, expected);
            // The run's blocks are taken on the worker while the next are read and written.
            auto crc = std::make_unique<Crc32Accumulator>(false);
            crc->update(data, expected);
            const XfsRun run = decodeRun(head.type, data);
            // Subtracting avoids the overflow of first + count. Of 1000 blocks, a run at 990 may
            // have 10 blocks but not 11. Together with checkDestination this keeps each write
            // within the destination.
            if (run.first > header_.totalBlocks || run.count > header_.totalBlocks - run.first)
                raiseImageCorruptError(kXfsRunOutside, "XFS run of %llu blocks at block %llu beyond the %llu blocks",
                                       static_cast<unsigned long long>(run.count),
                                       static_cast<unsigned long long>(run.first),
                                       static_cast<unsigned long long>(header_.totalBlocks));
            for (std::uint64_t done = 0; done < run.count;) {
                userInterrupt();
                const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(run.count - done, perChunk));
                // Set anew for each piece, because writeOrHold may have given the buffer away and
                // because it passes the vector on whole, so its size must match n exactly.
                chunk.resize(std::size_t{n} * size);
                readBlocks(chunk.data(), n, *crc);
                writeOrHold((run.first + done) * perBlock_, n * perBlock_, chunk);
                if (options_.progress)
                    options_.progress(std::uint64_t{n} * (size / 512));
                done += n;
            }
            std::uint32_t stored = 0;
            // The accumulator is handed over unfinished, which lets the loop go on to the next
            // run. Without CRC records it is simply dropped.
            if (readStoredCrc(stored))
                comparisons.add(std::move(crc), stored, crcMismatch);
        }
        // Runs may still await their comparison when the end head is reached; they are settled
        // here, before the boot track can be touched.
        comparisons.compareAll();
    } catch (...) {
        // A run before the failure whose CRC differs fails first, as when each was compared at its end.
        comparisons.compareAll();
        throw;
    }
}

// The track is optional: a head of another type is put back by restoring the position, so that
// whoever reads the image next finds it. A track that is present is read to its end and checked
// even if nothing will be written, which leaves the image behind it.
void XfsImageRestore::restoreBootTrack()
{
    const std::uint64_t at = image_.position();
    const RecordHead head = readHead(image_);
    if (head.type != kXfsBootTrackRecord) {
        image_.setPosition(at);
        return;
    }
    if (head.length != kXfsBootTrackLength)
        raiseImageCorruptError(kXfsBadBootTrackLength, "XFS boot track record of %u bytes, %u expected",
                               static_cast<unsigned>(head.length), static_cast<unsigned>(kXfsBootTrackLength));
    std::uint8_t data[kXfsBootTrackLength];
    image_.read(data, sizeof data);
    records_.unscramble(data, sizeof data);
    Crc32Accumulator crc(false);
    crc.update(data, sizeof data);
    // The whole track is read and checked before any of it is written.
    std::vector<std::uint8_t> track(std::size_t{kXfsBootTrackSectors} * kBootTrackSectorSize);
    for (std::uint32_t s = 0; s < kXfsBootTrackSectors; ++s)
        readData(track.data() + std::size_t{s} * kBootTrackSectorSize, kBootTrackSectorSize, crc);
    checkCrc(crc.value());
    if (!options_.bootableDestination || options_.noWrite || disk_ == nullptr)
        return;
    // Only the boot code of sector 0: the destination keeps its own table.
    std::uint8_t current[kBootTrackSectorSize];
    disk_->read(0, current);
    const bool gpt = isGptProtective(current);
    std::memcpy(current, track.data(), kBootCodeLength);
    disk_->write(0, current);
    // The gap before the first partition is filled, never the partition itself: with
    // firstPartitionSector 63, sectors 1 to 62 are written. On a GPT disk these sectors hold the
    // partition header and entries, so only the boot code in sector 0 changes there.
    for (std::uint32_t s = 1; !gpt && s < kXfsBootTrackSectors && s < options_.firstPartitionSector; ++s)
        disk_->write(s, track.data() + std::size_t{s} * kBootTrackSectorSize);
}

// The order matters: checkDestination needs the block size from the header and sets perBlock_, by
// which restoreRuns turns filesystem blocks into destination blocks. When no boot track may
// follow, the image is left right behind the end head.
XfsSmartHeader XfsImageRestore::RestoreSmartImage()
{
    Core::TraceScope scope("DcXfs::RestoreSmartImage");
    readHeader();
    checkDestination();
    restoreRuns();
    if (options_.bootTrackMayFollow)
        restoreBootTrack();
    return header_;
}

} // namespace Tovra::Xfs
