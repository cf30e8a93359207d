/*
 * Writes the records in the order the restore reads them back: the header, the runs with their end
 * head, then the boot track. Each CRC starts with a record's clear data, goes on through the
 * contents behind it and is then written as a record of its own. Once the header is out those CRC
 * records are owed to the reader, because the header's sub-type announces them.
 */
#include "tovra/src/core/drivers/Xfs/XfsImageCapture.h"

#include "Core/Trace.h"
#include "TovraImageFile/TovraImageFileCommon/Crc32.h"
#include "tovra/src/core/drivers/Ext/ExtMessageIds.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/format/ImageLayout/ImageLayout.h"
#include "tovra/src/core/drivers/Xfs/XfsMessageIds.h"
#include "tovra/src/core/run/RunState/UserInterrupt.h"
#include "tovra/src/core/drivers/Xfs/XfsImageIo.h"
#include "tovra/src/core/drivers/Xfs/XfsMetadataReader.h"

#include <algorithm>
#include <vector>

namespace Tovra::Xfs {

XfsImageCapture::XfsImageCapture(XfsImageWriter& image, XfsCaptureOptions options)
    : image_(image), options_(std::move(options))
{
}

void XfsImageCapture::DumpHeader(const XfsSmartHeader& header)
{
    Core::TraceScope scope("DumpHeader");
    std::uint8_t data[kXfsHeaderLength];
    header.encode(data);
    const std::uint32_t crc = crc32Update(0, data, kXfsHeaderLength);
    image_.sendRecord(kXfsHeaderRecord, kXfsCrcRecordsMark, data, kXfsHeaderLength);
    writeCrc(kXfsHeaderRecord, crc);
}

void XfsImageCapture::writeCrc(std::uint8_t subType, std::uint32_t crc)
{
    std::uint8_t record[kCrcRecordSize];
    buildCrcRecord(subType, crc, record, options_.key);
    image_.write(record, sizeof record);
}

// Scrambles in place, so the caller's buffer may no longer hold clear data afterwards and has to
// be refilled before it is used again. The scrambler gets the length in 16 bits, which limits a
// piece to 65535 bytes.
void XfsImageCapture::writeData(std::uint8_t* bytes, std::uint32_t length, std::uint32_t& crc)
{
    crc = crc32Update(crc, bytes, static_cast<std::int32_t>(length));
    if (options_.scrambleData)
        options_.key.scramble(bytes, static_cast<std::uint16_t>(length));
    image_.write(bytes, length);
}

// The run record states the full count once, however many pieces follow, and the single CRC record
// comes after the last piece.
void XfsImageCapture::sendRun(XfsMetadataReader& reader, std::uint64_t first, std::uint64_t count)
{
    std::uint8_t data[kXfsRunLength];
    encodeRun({first, count}, data);
    // Taken on the worker while the next pieces are read and written.
    Crc32Accumulator crc(false);
    crc.update(data, kXfsRunLength);
    image_.sendRecord(kXfsRunRecord, 0, data, kXfsRunLength);
    const std::uint32_t size = reader.superBlock().blockSize;
    // Blocks of 4096 bytes give 256 blocks a piece, so a run of 600 goes out as 256, 256 and 88.
    // The buffer only grows and is kept for later runs.
    const auto perChunk = static_cast<std::uint32_t>(std::max<std::size_t>(1, kXfsTransferBytes / size));
    if (chunk_.size() < std::size_t{perChunk} * size)
        chunk_.resize(std::size_t{perChunk} * size);
    while (count > 0) {
        userInterrupt();
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, perChunk));
        const std::size_t bytes = std::size_t{n} * size;
        reader.readBlocks(first, n, chunk_.data());
        crc.update(chunk_.data(), static_cast<std::int32_t>(bytes));
        // Each block is scrambled on its own, as a reader takes it.
        if (options_.scrambleData)
            for (std::size_t at = 0; at < bytes; at += size)
                options_.key.scramble(chunk_.data() + at, static_cast<std::uint16_t>(size));
        image_.write(chunk_.data(), bytes);
        if (options_.progress)
            options_.progress(std::uint64_t{n} * (size / 512));
        first += n;
        count -= n;
    }
    writeCrc(kXfsRunRecord, crc.value());
}

void XfsImageCapture::DumpDataSectorList(XfsMetadataReader& reader)
{
    Core::TraceScope scope("DumpDataSectorList");
    std::uint32_t group = 0;
    if (!reader.forEachUsedRun([&](std::uint64_t first, std::uint64_t count) { sendRun(reader, first, count); },
                               group)) {
        // A walk that fails without a tree fault is reported as a partition that can't be
        // accessed; otherwise the message names the group and the fault. Neither case reaches the
        // end head.
        if (reader.fault() == XfsTreeFault::None)
            raiseSystemError(static_cast<int>(ERROR_LINUX_UNABLE_TO_ACCESS_LINUX_PARTITION), options_.partition);
        raiseSystemError(static_cast<int>(ERROR_XFS_FREE_SPACE_TREE_DAMAGED), static_cast<unsigned>(group),
                         options_.partition, describeTreeFault(reader.fault()));
    }
    // No CRC record follows this head: the restore stops at its zero type without looking for one.
    std::uint8_t end[10] = {};
    image_.write(end, sizeof end);
}

void XfsImageCapture::DumpBootTrack(XfsDiskSectors& disk)
{
    Core::TraceScope scope("DumpBootTrack");
    std::uint8_t data[kXfsBootTrackLength];
    encodeBootTrack(data);
    std::uint32_t crc = crc32Update(0, data, kXfsBootTrackLength);
    image_.sendRecord(kXfsBootTrackRecord, 0, data, kXfsBootTrackLength);
    std::uint8_t sector[kBootTrackSectorSize];
    for (std::uint32_t s = 0; s < kXfsBootTrackSectors; ++s) {
        // The previous pass may have left scrambled bytes here; cleared, whatever a read does not
        // fill is stored as zeros.
        std::fill(std::begin(sector), std::end(sector), std::uint8_t{0});
        disk.read(s, sector);
        writeData(sector, sizeof sector, crc);
    }
    writeCrc(kXfsBootTrackRecord, crc);
}

} // namespace Tovra::Xfs
