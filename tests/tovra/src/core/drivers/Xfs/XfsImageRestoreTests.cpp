/*
 * Restores captured or hand-built image streams onto in-memory volumes and disks, and checks what
 * was written, what was left alone and which error stopped a bad image. Streams come either from
 * StreamBuilder, which lays down records without CRC records and can make malformed ones, or from
 * a real capture, which adds them. The fixture's restore() runs a stream through XfsImageRestore,
 * and failures surface as exceptions that errorCodeOf turns into codes. Tests with a password set
 * it before capturing and take the key into the restore options while it is still set, then clear
 * it so that later cases start without one.
 */
#include "tovra/src/core/drivers/Xfs/XfsImageRestore.h"

#include "EngineErrorFixture.h"
#include "ErrorCodeOf.h"
#include "XfsImageStreams.h"
#include "XfsSyntheticVolume.h"
#include "XfsTestSupport.h"

#include "Core/ByteOrder.h"
#include "tovra/src/core/format/ImageCodec/ImagePassword.h"
#include "tovra/src/core/base/MessageIds/ImageLayoutMessageIds.h"
#include "tovra/src/core/base/MessageIds/RawCopyMessageIds.h"
#include "tovra/src/core/drivers/Xfs/XfsMessageIds.h"
#include "tovra/src/core/drivers/Xfs/XfsImageCapture.h"
#include "tovra/src/core/drivers/Xfs/XfsMetadataReader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace Tovra::Testing {
namespace {

using Xfs::XfsImageRestore;
using Xfs::XfsRestoreOptions;
using Xfs::XfsSmartHeader;

// A stream of records as a capture wrote them before CRC records, by hand.
class StreamBuilder {
public:
    // The record data is encoded in full, but just the first length bytes are sent, so 12 gives a
    // header cut in half. The values are not checked here, which lets a test build impossible
    // geometry.
    StreamBuilder& header(std::uint32_t blockSize, std::uint32_t groupBlocks, std::uint32_t groups, std::uint64_t total,
                          std::uint16_t length = 24, std::int32_t signature = -15)
    {
        XfsSmartHeader h{signature, groups, groupBlocks, blockSize, total};
        std::uint8_t data[24];
        h.encode(data);
        return record(Xfs::kXfsHeaderRecord, data, length);
    }
    // Block i of the run is filled with the byte fill + i, wrapping at 256, so a block's content
    // tells its place in the run. A blockSize of 0 writes the record without any data and skips
    // the loop, which a count near 2^64 would otherwise keep running practically forever.
    StreamBuilder& run(std::uint64_t first, std::uint64_t count, std::uint32_t blockSize, std::uint8_t fill)
    {
        std::uint8_t data[24];
        Xfs::encodeRun({first, count}, data);
        record(Xfs::kXfsRunRecord, data, 24);
        for (std::uint64_t i = 0; blockSize != 0 && i < count; ++i)
            bytes.insert(bytes.end(), blockSize, static_cast<std::uint8_t>(fill + i));
        return *this;
    }
    // The older 12-byte form holds 32-bit numbers: the first block at offset 4 and the count at
    // offset 8. The first four bytes stay zero.
    StreamBuilder& shortRun(std::uint32_t first, std::uint32_t count, std::uint32_t blockSize, std::uint8_t fill)
    {
        std::uint8_t data[12] = {};
        Core::storeLittleEndian32(data + 4, first);
        Core::storeLittleEndian32(data + 8, count);
        record(Xfs::kXfsShortRunRecord, data, 12);
        for (std::uint32_t i = 0; i < count; ++i)
            bytes.insert(bytes.end(), blockSize, static_cast<std::uint8_t>(fill + i));
        return *this;
    }
    // A throwaway writer produces the head, so the bytes match what sendRecord makes; the type and
    // the length are taken as given, even wrong ones. Block data is not part of the record and is
    // appended by the caller.
    StreamBuilder& record(std::uint8_t type, const std::uint8_t* data, std::uint16_t length)
    {
        MemoryImageWriter w;
        w.sendRecord(type, 0, data, length);
        bytes.insert(bytes.end(), w.stream.begin(), w.stream.end());
        return *this;
    }
    // An end head is ten zero bytes with no data behind it. A boot track, where there is one,
    // comes after it.
    StreamBuilder& end()
    {
        bytes.insert(bytes.end(), 10, 0);
        return *this;
    }
    // Sector s is filled with fill + s modulo 256, so with a fill of 1 sector 99 holds 100.
    StreamBuilder& bootTrack(std::uint8_t fill)
    {
        std::uint8_t data[12];
        Xfs::encodeBootTrack(data);
        record(Xfs::kXfsBootTrackRecord, data, 12);
        for (std::uint32_t s = 0; s < 2048; ++s)
            bytes.insert(bytes.end(), 512, static_cast<std::uint8_t>(fill + s));
        return *this;
    }
    // Public so that a chain of calls can end in it. The chain hands on a reference to a
    // temporary, so the bytes must be copied out within the same expression, as the tests do.
    Bytes bytes;
};

class XfsImageRestoreTest : public EngineErrorFixture {
protected:
    // When a reader is passed, the restore reads from it and the stream argument goes unused, so
    // the caller must build the reader on the same bytes. It is passed when the test wants to know
    // how far the restore read. The volume may be null for a restore with noWrite.
    static XfsSmartHeader restore(const Bytes& stream, MemoryXfsVolume* volume, XfsRestoreOptions options = {},
                                  MemoryDisk* disk = nullptr, MemoryImageReader* reader = nullptr)
    {
        MemoryImageReader own(stream);
        return XfsImageRestore(reader != nullptr ? *reader : own, volume, disk, options).RestoreSmartImage();
    }

    struct Captured {
        Bytes stream;
        Xfs::XfsSuperBlock superBlock;
    };
    // The capture of a filesystem's bytes in unit-byte sectors, under the password set now.
    static Captured captureOf(const Bytes& bytes, std::uint32_t unit, std::uint64_t* sectors = nullptr)
    {
        // The unit is the sector size the volume reports, not the filesystem's block size, so the
        // same bytes can be captured as a disk of 512-byte or of 4096-byte sectors.
        MemoryXfsVolume source(bytes, unit);
        Xfs::XfsMetadataReader reader(source);
        Captured captured;
        EXPECT_TRUE(reader.ReadXfsSuperBlock(captured.superBlock));
        MemoryImageWriter writer;
        Xfs::XfsCaptureOptions options;
        options.key = currentImageKey();
        // The count is added to *sectors, not stored, so the caller has to start it at zero.
        if (sectors != nullptr)
            options.progress = [sectors](std::uint64_t n) { *sectors += n; };
        Xfs::XfsImageCapture capture(writer, options);
        capture.DumpHeader(XfsSmartHeader::of(captured.superBlock));
        capture.DumpDataSectorList(reader);
        captured.stream = std::move(writer.stream);
        return captured;
    }
};

TEST_F(XfsImageRestoreTest, AMadeFilesystemComesBackWholeAndClean)
{
    if (!haveXfsTools())
        GTEST_SKIP() << "mkfs.xfs, xfs_db or xfs_repair not installed";
    // A null password means the image is not scrambled; extra is how many bytes the destination is
    // larger than the source.
    struct Case {
        const char* options;
        std::uint32_t unit;
        const char* password;
        std::uint64_t extra;
    };
    const Case cases[] = {
        {"-d agcount=4", 512, nullptr, 0},
        {"-m crc=0 -d agcount=2", 512, "secret", 1u << 20},
        {"-b size=1024 -d agcount=4", 512, nullptr, 0},
        {"-s size=4096 -d agcount=4", 4096, "pw", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.options << " in " << c.unit << "-byte sectors"
                                        << (c.password ? " with a password" : ""));
        XfsScratch scratch;
        const auto image = makeXfs(scratch, "fs.img", 64u << 20, c.options);
        const Bytes bytes = readBytes(image);
        PwdSetPassword(c.password, c.password ? 1 : 0);
        const Captured captured = captureOf(bytes, c.unit);
        const Xfs::XfsSuperBlock& sb = captured.superBlock;

        // The destination starts out as zeros. The comparison of the whole image below depends on
        // this, since free blocks are not in the stream and keep whatever the destination held.
        MemoryXfsVolume destination(Bytes(bytes.size() + c.extra), c.unit);
        XfsRestoreOptions options;
        options.key = currentImageKey();
        options.unscrambleData = c.password != nullptr;
        std::uint64_t sectors = 0;
        options.progress = [&sectors](std::uint64_t n) { sectors += n; };
        XfsSmartHeader header;
        // The error is caught and reported so that the password is still cleared below; an
        // exception leaving the test here would leave it set for the tests that follow.
        try {
            header = restore(captured.stream, &destination, options);
        } catch (const GError& error) {
            ADD_FAILURE() << error.getText();
        }
        PwdSetPassword(nullptr, 0);
        EXPECT_EQ(header.totalBlocks, sb.totalBlocks);
        // The source's free blocks are zeros, as the new destination's.
        destination.bytes().resize(bytes.size());
        EXPECT_TRUE(destination.bytes() == bytes);
        const auto restored = scratch.path("restored.img");
        writeBytes(restored, destination.bytes());
        std::string output;
        EXPECT_TRUE(repairClean(restored, &output)) << output;
        // The free count is read back through the restored superblock and must agree with the
        // source's.
        EXPECT_EQ(superBlockField(restored, "fdblocks"), superBlockField(image, "fdblocks"));
        std::uint64_t free = 0;
        for (std::uint32_t group = 0; group < sb.groupCount; ++group)
            for (const auto& e : freeExtents(image, group))
                free += e.count;
        // Progress counts 512-byte sectors whatever the volume's own sector size: a 4096-byte
        // block counts as 8 and a 1024-byte block as 2, also in the case with 4096-byte sectors.
        EXPECT_EQ(sectors, (sb.totalBlocks - free) * sb.blockSize / 512);
    }
}

TEST_F(XfsImageRestoreTest, AFragmentedFilesystemOfSeveralGroupsComesBackOntoALargerVolume)
{
    using Extents = std::initializer_list<std::pair<std::uint32_t, std::uint32_t>>;
    // Free extents are numbered within their group and the runs from the start of the filesystem.
    // In the first case group 1 starts at block 1500, so its extent {10, 5} frees 1510 to 1514;
    // the run from 617 crosses the group boundary and ends after 893 blocks at 1510.
    struct Case {
        const char* what;
        std::uint32_t blockSize;
        std::uint32_t groupBlocks;
        std::uint32_t groups;
        Extents group0;
        Extents group1;
        const char* password;
        // Used runs, as the capture finds them between the free extents.
        std::vector<ParsedRun> runs;
    };
    // A run's blocks move 1 MiB at a time: 256 blocks of 4096 bytes, 1024 of 1024.
    const Case cases[] = {
        {"runs just below, at and above a piece, across two groups", 4096, 1500, 2,
         {{256, 1}, {514, 2}, {517, 100}}, {{10, 5}, {600, 900}}, nullptr,
         {{0, 256}, {257, 257}, {516, 1}, {617, 893}, {1515, 585}}},
        {"the same with a password", 4096, 1500, 2, {{256, 1}, {514, 2}, {517, 100}}, {{10, 5}, {600, 900}},
         "secret", {{0, 256}, {257, 257}, {516, 1}, {617, 893}, {1515, 585}}},
        {"1024-byte blocks, runs of whole pieces", 1024, 3000, 1, {{1024, 1}, {2049, 7}}, {}, "pw",
         {{0, 1024}, {1025, 1024}, {2056, 944}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SyntheticGeometry g;
        g.blockSize = c.blockSize;
        g.groupBlocks = c.groupBlocks;
        g.groupCount = c.groups;
        // Set by hand because the total has to agree with the group size and count, which differ
        // from the defaults here.
        g.totalBlocks = std::uint64_t{c.groupBlocks} * c.groups;
        SyntheticXfs fs(g);
        // Every block but each group's first two (superblock and AGF, tree root) names itself.
        for (std::uint64_t b = 0; b < g.totalBlocks; ++b) {
            // These two blocks hold what the capture reads to find the free space; overwriting
            // them would make the volume unreadable.
            if (b % c.groupBlocks < 2)
                continue;
            std::uint8_t* block = fs.bytes().data() + b * c.blockSize;
            for (std::uint32_t i = 0; i < c.blockSize; ++i)
                block[i] = static_cast<std::uint8_t>(b * 7 + i / 16);
            // The fill repeats, since b * 7 is cut to a byte and blocks 256 apart would look the
            // same. The full number in the first eight bytes tells them apart, so a block written
            // to the wrong place is noticed.
            Core::storeLittleEndian64(block, b);
        }
        fs.leaf(0, 1, c.group0);
        if (c.groups > 1)
            fs.leaf(1, 1, c.group1);
        const Bytes source = fs.bytes();

        PwdSetPassword(c.password, c.password ? 1 : 0);
        std::uint64_t captured = 0;
        const Bytes stream = captureOf(source, 512, &captured).stream;

        const std::size_t extra = 64 * 4096;
        // The 0xEE filling makes a stray write visible: free blocks and the 256 KiB past the
        // filesystem must still hold it afterwards.
        MemoryXfsVolume destination(Bytes(source.size() + extra, 0xEE), 512);
        XfsRestoreOptions options;
        options.key = currentImageKey();
        options.unscrambleData = c.password != nullptr;
        std::uint64_t restored = 0;
        options.progress = [&restored](std::uint64_t n) { restored += n; };
        try {
            restore(stream, &destination, options);
        } catch (const GError& error) {
            ADD_FAILURE() << error.getText();
        }
        PwdSetPassword(nullptr, 0);

        std::vector<bool> used(g.totalBlocks, false);
        std::uint64_t usedBlocks = 0;
        int pieces = 0;
        for (const ParsedRun& run : c.runs) {
            for (std::uint64_t b = run.first; b < run.first + run.count; ++b)
                used[b] = true;
            usedBlocks += run.count;
            const std::uint64_t perPiece = (1u << 20) / c.blockSize;
            // Rounds up to whole pieces per run, because a piece does not reach across two runs.
            // The first case gives 1 + 2 + 1 + 4 + 3 = 11 pieces for runs of 256, 257, 1, 893 and
            // 585 blocks.
            pieces += static_cast<int>((run.count + perPiece - 1) / perPiece);
        }
        const Bytes& after = destination.bytes();
        for (std::uint64_t b = 0; b < g.totalBlocks; ++b) {
            const std::uint8_t* got = after.data() + b * c.blockSize;
            // Used blocks are compared with the source in the clear, so with a password this also
            // shows that the unscrambling works across the pieces of a run.
            if (used[b])
                ASSERT_EQ(0, std::memcmp(got, source.data() + b * c.blockSize, c.blockSize)) << "used block " << b;
            else
                ASSERT_EQ(Bytes(got, got + c.blockSize), Bytes(c.blockSize, 0xEE)) << "free block " << b;
        }
        EXPECT_EQ(Bytes(after.end() - extra, after.end()), Bytes(extra, 0xEE)) << "past the filesystem";
        // The capture and the restore must report the same amount. In the first case 1992 used
        // blocks of 8 sectors make 15936.
        EXPECT_EQ(captured, usedBlocks * c.blockSize / 512);
        EXPECT_EQ(restored, usedBlocks * c.blockSize / 512);
        // One write per piece: fewer would mean that runs were joined, more that pieces were
        // split.
        EXPECT_EQ(destination.writes, pieces);
    }
}

TEST_F(XfsImageRestoreTest, BlocksGoBackToTheirNumbersAndNowhereElse)
{
    // Two runs with a gap of 50 blocks between them and 100 blocks left over at the end. Block 99
    // holds 1 + 99 = 100, and block 899 holds 7 + 749 = 756, which is 244 as a byte and so differs
    // from the 0xEE filling.
    const Bytes stream =
        StreamBuilder{}.header(4096, 1000, 1, 1000).run(0, 100, 4096, 1).run(150, 750, 4096, 7).end().bytes;
    {
        SCOPED_TRACE("512-byte sectors: eight to a block");
        MemoryXfsVolume destination(Bytes(1000 * 4096, 0xEE), 512);
        restore(stream, &destination);
        EXPECT_EQ(destination.bytes()[150 * 4096], 7);
        EXPECT_EQ(destination.bytes()[1200 * 512], 7) << "block 150 at sector 1200";
        EXPECT_EQ(destination.bytes()[99 * 4096 + 4095], 100);
        EXPECT_EQ(Bytes(destination.bytes().begin() + 100 * 4096, destination.bytes().begin() + 150 * 4096),
                  Bytes(50 * 4096, 0xEE))
            << "the free blocks stay as they were";
        // The last byte of block 899 and the first of block 900 pin down the exact end of the
        // second run.
        EXPECT_EQ(destination.bytes()[900 * 4096 - 1], static_cast<std::uint8_t>(7 + 749));
        EXPECT_EQ(destination.bytes()[900 * 4096], 0xEE);
    }
    {
        SCOPED_TRACE("4096-byte sectors: one to a block");
        MemoryXfsVolume destination(Bytes(1000 * 4096, 0xEE), 4096);
        restore(stream, &destination);
        EXPECT_EQ(destination.bytes()[150 * 4096], 7);
        EXPECT_EQ(destination.bytes()[899 * 4096], static_cast<std::uint8_t>(7 + 749));
        // A run goes in pieces of up to 1 MiB: 100 blocks in one, 750 in three.
        EXPECT_EQ(destination.writes, 4);
    }
    {
        SCOPED_TRACE("noWrite reads and counts everything, writes nothing");
        MemoryXfsVolume destination(Bytes(1000 * 4096, 0xEE), 512);
        XfsRestoreOptions options;
        options.noWrite = true;
        std::uint64_t sectors = 0;
        options.progress = [&sectors](std::uint64_t n) { sectors += n; };
        MemoryImageReader reader(stream);
        restore(stream, &destination, options, nullptr, &reader);
        EXPECT_EQ(destination.writes, 0);
        // The two runs hold 100 + 750 = 850 blocks of 8 sectors each, counted although nothing is
        // written.
        EXPECT_EQ(sectors, 850u * 8);
        // The reader must end up behind the end head, as after a real restore; a check that
        // skipped the data would stand elsewhere or fail.
        EXPECT_EQ(reader.position(), stream.size());
    }
    {
        SCOPED_TRACE("a short run record");
        const Bytes shortRuns = StreamBuilder{}.header(4096, 1000, 1, 1000).shortRun(7, 2, 4096, 3).end().bytes;
        MemoryXfsVolume destination(Bytes(1000 * 4096), 512);
        restore(shortRuns, &destination);
        EXPECT_EQ(destination.bytes()[7 * 4096], 3);
        EXPECT_EQ(destination.bytes()[8 * 4096], 4);
        // Two adjoining blocks of one short run go out in a single write, as with the long form.
        EXPECT_EQ(destination.writes, 1);
    }
}

TEST_F(XfsImageRestoreTest, DamagedImagesAndSmallDestinationsFailBeforeWriting)
{
    struct Case {
        const char* what;
        Bytes stream;
        int error;
    };
    const std::uint8_t wrongLength[12] = {};
    const std::uint8_t nothing[4] = {};
    // Each stream breaks one rule and keeps the others, so that the expected code names the right
    // check. Two groups of 400 hold 800 blocks, short of 1000. The wrapping run ends at 5 + 2^64 -
    // 3, which is 2 in 64 bits and would pass a plain comparison of its end with the total. The
    // last header's groups do cover its 2^63 - 1 blocks, but that many blocks times 8 sectors
    // overflow 64 bits, so the size check must not multiply blindly.
    const Case cases[] = {
        {"no header", StreamBuilder{}.run(0, 1, 4096, 1).end().bytes, kXfsNoSmartHeader},
        {"a header of the wrong length", StreamBuilder{}.header(4096, 1000, 1, 1000, 12).end().bytes,
         kXfsBadHeaderLength},
        {"block size 0", StreamBuilder{}.header(0, 1000, 1, 1000).end().bytes, kXfsBadGeometry},
        {"block size above the buffer", StreamBuilder{}.header(65536, 1000, 1, 1000).end().bytes, kXfsBadGeometry},
        {"block size not a power of two", StreamBuilder{}.header(1536, 1000, 1, 1000).end().bytes, kXfsBadGeometry},
        {"AG size 0", StreamBuilder{}.header(4096, 0, 1, 1000).end().bytes, kXfsBadGeometry},
        {"no groups", StreamBuilder{}.header(4096, 1000, 0, 1000).end().bytes, kXfsBadGeometry},
        {"groups short of the blocks", StreamBuilder{}.header(4096, 400, 2, 1000).end().bytes, kXfsBadGeometry},
        {"a run record of the wrong length",
         StreamBuilder{}.header(4096, 1000, 1, 1000).record(Xfs::kXfsRunRecord, wrongLength, 12).end().bytes,
         kXfsBadRunLength},
        {"a short run record of the wrong length",
         StreamBuilder{}.header(4096, 1000, 1, 1000).record(Xfs::kXfsShortRunRecord, nothing, 4).end().bytes,
         kXfsBadRunLength},
        {"a run past the filesystem", StreamBuilder{}.header(4096, 1000, 1, 1000).run(999, 2, 4096, 1).end().bytes,
         kXfsRunOutside},
        {"a run whose end wraps", StreamBuilder{}.header(4096, 1000, 1, 1000).run(5, ~0ull - 2, 0, 1).end().bytes,
         kXfsRunOutside},
        {"another record among the runs", StreamBuilder{}.header(4096, 1000, 1, 1000).record(9, nothing, 4).bytes,
         kXfsUnexpectedRecord},
        {"a filesystem larger than the destination", StreamBuilder{}.header(4096, 2000, 1, 1001).end().bytes,
         static_cast<int>(ERROR_XFS_DESTINATION_TOO_SMALL)},
        {"a filesystem of more blocks than can be counted",
         StreamBuilder{}.header(4096, 0xFFFFFFFF, 0xFFFFFFFF, ~0ull >> 1).end().bytes,
         static_cast<int>(ERROR_XFS_DESTINATION_TOO_SMALL)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new destination for each case, so that its write counter starts at zero. It holds
        // exactly 1000 blocks, one fewer than the 1001 of the header that is too large.
        MemoryXfsVolume destination(Bytes(1000 * 4096, 0xEE), 512);
        EXPECT_EQ(errorCodeOf([&] { restore(c.stream, &destination); }), c.error);
        EXPECT_EQ(destination.writes, 0);
    }
    {
        SCOPED_TRACE("destination sectors larger than the blocks");
        MemoryXfsVolume destination(Bytes(1000 * 4096), 4096);
        // 4000 blocks of 1024 bytes are exactly the destination's size, so the sector size is the
        // sole reason to refuse: a 1024-byte block can't be addressed in 4096-byte sectors.
        const Bytes stream = StreamBuilder{}.header(1024, 4000, 1, 4000).end().bytes;
        EXPECT_EQ(errorCodeOf([&] { restore(stream, &destination); }), static_cast<int>(ERROR_XFS_SECTOR_SIZE));
    }
}

TEST_F(XfsImageRestoreTest, AByteChangedAnywhereInTheRecordsFailsItsCrc)
{
    SyntheticXfs fs(SyntheticGeometry{});
    // Leaves two runs of 100 blocks, 0 to 99 and 900 to 999, which the offsets below are computed
    // from.
    fs.leaf(0, 1, {{100, 800}});
    // Blocks 0 and 1 keep the superblock, the AGF and the tree root. The others get a pattern that
    // changes from block to block.
    for (std::size_t i = 0; i < fs.bytes().size(); ++i)
        if (i / 4096 != 1 && i / 4096 != 0)
            fs.bytes()[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
    MemoryXfsVolume source(fs.bytes(), 512);
    Xfs::XfsMetadataReader reader(source);
    Xfs::XfsSuperBlock sb;
    ASSERT_TRUE(reader.ReadXfsSuperBlock(sb));
    MemoryDisk track(4096);
    for (std::size_t i = 0; i < track.bytes.size(); ++i)
        track.bytes[i] = static_cast<std::uint8_t>(i / 512 + 3);
    MemoryImageWriter writer;
    Xfs::XfsImageCapture capture(writer, {});
    capture.DumpHeader(XfsSmartHeader::of(sb));
    capture.DumpDataSectorList(reader);
    // The track is dumped after the runs, so it follows their end head; the 10 bytes added for
    // bootTrack below are that head.
    capture.DumpBootTrack(track);
    const Bytes good = writer.stream;

    // Where the capture put each record.
    const std::size_t header = 0;
    const std::size_t headerCrc = header + 10 + 24;
    const std::size_t firstRun = headerCrc + kCrcRecordBytes;
    const std::size_t secondRun = firstRun + 10 + 24 + 100 * 4096 + kCrcRecordBytes;
    const std::size_t secondRunCrc = secondRun + 10 + 24 + 100 * 4096;
    const std::size_t bootTrack = secondRunCrc + kCrcRecordBytes + 10;
    const std::size_t bootTrackCrc = bootTrack + 10 + 12 + 2048 * 512;
    // These checks tie the computed offsets to the stream. Without them a change in the layout
    // would make the cases below damage other bytes than their names say.
    ASSERT_EQ(good[firstRun], Xfs::kXfsRunRecord);
    ASSERT_EQ(good[secondRun], Xfs::kXfsRunRecord);
    ASSERT_EQ(good[bootTrack], Xfs::kXfsBootTrackRecord);
    ASSERT_EQ(bootTrackCrc + kCrcRecordBytes, good.size());

    // With check set the restore gets no volume and writes nothing, yet must find the same errors.
    // The result is the reader's position, which equals the stream's size once all of it has been
    // consumed.
    auto restoreOnto = [](const Bytes& stream, MemoryXfsVolume& destination, MemoryDisk& disk, bool check) {
        XfsRestoreOptions options;
        options.bootTrackMayFollow = true;
        options.bootableDestination = true;
        options.firstPartitionSector = 2048;
        options.noWrite = check;
        MemoryImageReader reader(stream);
        XfsImageRestore(reader, check ? nullptr : &destination, &disk, options).RestoreSmartImage();
        return reader.position();
    };
    {
        SCOPED_TRACE("the image as written");
        MemoryXfsVolume destination(Bytes(1000 * 4096), 512);
        MemoryDisk disk(4096);
        EXPECT_EQ(restoreOnto(good, destination, disk, false), good.size());
        EXPECT_EQ(Bytes(destination.bytes().begin(), destination.bytes().begin() + 100 * 4096),
                  Bytes(fs.bytes().begin(), fs.bytes().begin() + 100 * 4096));
        // The track's sector 2047 is the last one before the first partition at 2048, so it must
        // have been written.
        EXPECT_EQ(disk.bytes[2047 * 512], static_cast<std::uint8_t>(2047 + 3));
    }
    struct Case {
        const char* what;
        std::size_t at;
        std::uint8_t flip;
        int error;
    };
    // A CRC record holds its value twice. Changing one copy makes the two disagree, and the record
    // itself is rejected with kBadRecordHead; changing both alike leaves a well-formed record
    // whose value doesn't fit the data, which is kRawCrcMismatch. A changed type byte means that
    // no CRC record is found where one is due.
    const Case cases[] = {
        {"the header's group count", header + 10 + 4, 0x01, kRawCrcMismatch},
        {"the header's CRC", headerCrc + 10, 0x10, kBadRecordHead},
        {"the header's CRC record head", headerCrc, 0x01, kRawCrcRecordMissing},
        {"a run's first block", firstRun + 10 + 8, 0x01, kRawCrcMismatch},
        {"a byte of the first block", firstRun + 10 + 24, 0x80, kRawCrcMismatch},
        {"a byte of the last block", secondRunCrc - 1, 0x01, kRawCrcMismatch},
        {"both copies of a run's CRC", secondRunCrc + 12, 0x04, kRawCrcMismatch},
        {"a run's CRC record turned into an end head", secondRunCrc, 0x03, kRawCrcRecordMissing},
        {"a boot-track sector", bootTrack + 10 + 12 + 1000 * 512 + 5, 0x20, kRawCrcMismatch},
        {"the boot-track CRC", bootTrackCrc + 10, 0x01, kBadRecordHead},
    };
    for (const Case& c : cases) {
        for (const bool check : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (check ? ", checked" : ", restored"));
            Bytes damaged = good;
            damaged[c.at] ^= c.flip;
            // The second copy lies four bytes after the first and gets the same flip, so the two
            // still agree.
            if (c.at == secondRunCrc + 12)
                damaged[c.at + 4] ^= c.flip;
            MemoryXfsVolume destination(Bytes(1000 * 4096), 512);
            MemoryDisk disk(4096);
            EXPECT_EQ(errorCodeOf([&] { restoreOnto(damaged, destination, disk, check); }), c.error);
            // This holds for the cases with a damaged track too: the sectors have to be held back
            // until their CRC has been compared, as a half-trusted boot track on the disk could
            // leave it unbootable.
            EXPECT_TRUE(disk.written.empty()) << "a boot track written before its CRC was compared";
        }
    }
    {
        SCOPED_TRACE("a header stripped of its mark meets the CRC record behind it");
        Bytes damaged = good;
        // The second byte of the header's head carries the mark that CRC records follow. With the
        // mark cleared the header is accepted unchecked, and the CRC record behind it then stands
        // where a run or the end head is expected.
        damaged[header + 1] = 0;
        MemoryXfsVolume destination(Bytes(1000 * 4096), 512);
        MemoryDisk disk(4096);
        EXPECT_EQ(errorCodeOf([&] { restoreOnto(damaged, destination, disk, false); }), kXfsUnexpectedRecord);
    }
    {
        SCOPED_TRACE("an image of a writer before CRC records restores as it is");
        // Rebuilds the older layout from the good stream by leaving out the four CRC records:
        // header, first run, second run, then the end head with the boot track. Clearing the mark
        // in the header alone is enough for the runs and the track to be read without CRC records
        // as well.
        Bytes old(good.begin(), good.begin() + headerCrc);
        old[header + 1] = 0;
        old.insert(old.end(), good.begin() + firstRun, good.begin() + secondRun - kCrcRecordBytes);
        old.insert(old.end(), good.begin() + secondRun, good.begin() + secondRunCrc);
        old.insert(old.end(), good.begin() + secondRunCrc + kCrcRecordBytes, good.begin() + bootTrackCrc);
        MemoryXfsVolume destination(Bytes(1000 * 4096), 512);
        MemoryDisk disk(4096);
        EXPECT_EQ(restoreOnto(old, destination, disk, false), old.size());
        EXPECT_EQ(Bytes(destination.bytes().begin(), destination.bytes().begin() + 100 * 4096),
                  Bytes(fs.bytes().begin(), fs.bytes().begin() + 100 * 4096));
        EXPECT_EQ(disk.bytes[2047 * 512], static_cast<std::uint8_t>(2047 + 3));
    }
}

TEST_F(XfsImageRestoreTest, AWrongSignatureIsMentionedAndTheRestoreGoesOn)
{
    // The signature is 7 in place of -15, and the rest of the header is valid.
    const Bytes stream = StreamBuilder{}.header(4096, 1000, 1, 1000, 24, 7).run(3, 1, 4096, 9).end().bytes;
    MemoryXfsVolume destination(Bytes(1000 * 4096), 512);
    std::ostringstream console;
    XfsRestoreOptions options;
    options.console = &console;
    restore(stream, &destination, options);
    // Comparing the whole console text also shows that the message appears once and nothing else
    // is printed.
    EXPECT_EQ(console.str(), "Smart header signature doesn't match\n");
    EXPECT_EQ(destination.bytes()[3 * 4096], 9);
}

TEST_F(XfsImageRestoreTest, TheBootTrackKeepsTheDestinationsTableAndPartitions)
{
    // There are no runs, so the track follows the end head directly and the disk is the one thing
    // these cases can change.
    const Bytes stream = StreamBuilder{}.header(4096, 1000, 1, 1000).end().bootTrack(1).bytes;
    // Marks the parts of an MBR sector that belong to the destination: the disk signature at 440,
    // the type of the first partition entry at 446 + 4, and the closing 0x55 0xAA. The boot code
    // ends in front of them, at byte 439.
    auto table = [](MemoryDisk& disk, std::uint8_t type) {
        disk.bytes[446 + 4] = type;
        disk.bytes[440] = 0xAB;
        disk.bytes[510] = 0x55;
        disk.bytes[511] = 0xAA;
    };
    {
        SCOPED_TRACE("MBR disk: boot code, then the sectors before the first partition");
        MemoryDisk disk(4096);
        table(disk, 0x83);
        MemoryXfsVolume destination(Bytes(1000 * 4096), 512);
        XfsRestoreOptions options;
        options.bootTrackMayFollow = true;
        options.bootableDestination = true;
        // Sectors 0 to 99 may be written, and sector 100 belongs to the partition although the
        // track in the image is 2048 sectors long.
        options.firstPartitionSector = 100;
        MemoryImageReader reader(stream);
        restore(stream, &destination, options, &disk, &reader);
        EXPECT_EQ(reader.position(), stream.size());
        EXPECT_EQ(disk.bytes[0], 1);
        EXPECT_EQ(disk.bytes[439], 1);
        EXPECT_EQ(disk.bytes[440], 0xAB) << "the disk signature stays";
        EXPECT_EQ(disk.bytes[446 + 4], 0x83) << "the partition table stays";
        EXPECT_EQ(disk.bytes[510], 0x55);
        // Sector 99 is the last one in front of the partition and carries its fill of 1 + 99 =
        // 100. Sector 0 counts among the 100 written, as its boot code is replaced there.
        EXPECT_EQ(disk.bytes[99 * 512], static_cast<std::uint8_t>(1 + 99));
        EXPECT_EQ(disk.bytes[100 * 512], 0) << "the first partition is not touched";
        EXPECT_EQ(disk.written.size(), 100u);
    }
    {
        SCOPED_TRACE("GPT disk: only the boot code");
        MemoryDisk disk(4096);
        // Type 0xEE is the protective entry of a GPT disk. The sectors behind the MBR hold the GPT
        // header and partition entries there, so they must stay, even though the first partition
        // at 2048 would leave room for the whole track.
        table(disk, 0xEE);
        MemoryXfsVolume destination(Bytes(1000 * 4096), 512);
        XfsRestoreOptions options;
        options.bootTrackMayFollow = true;
        options.bootableDestination = true;
        options.firstPartitionSector = 2048;
        restore(stream, &destination, options, &disk);
        // The list holds the numbers of the sectors written: just sector 0.
        EXPECT_EQ(disk.written, std::vector<std::uint64_t>{0});
        EXPECT_EQ(disk.bytes[0], 1);
        EXPECT_EQ(disk.bytes[446 + 4], 0xEE);
    }
    {
        SCOPED_TRACE("a destination that is not bootable: read past, not written");
        MemoryDisk disk(4096);
        MemoryXfsVolume destination(Bytes(1000 * 4096), 512);
        XfsRestoreOptions options;
        options.bootTrackMayFollow = true;
        MemoryImageReader reader(stream);
        restore(stream, &destination, options, &disk, &reader);
        EXPECT_TRUE(disk.written.empty());
        // The track must be consumed even when it isn't wanted, or the next reader of the stream
        // would start in the middle of it.
        EXPECT_EQ(reader.position(), stream.size());
    }
    {
        SCOPED_TRACE("no boot track after the runs: the head is left to be read");
        const Bytes next =
            StreamBuilder{}.header(4096, 1000, 1, 1000).end().record(3, std::array<std::uint8_t, 4>{}.data(), 4).bytes;
        MemoryDisk disk(4096);
        MemoryXfsVolume destination(Bytes(1000 * 4096), 512);
        XfsRestoreOptions options;
        options.bootTrackMayFollow = true;
        options.bootableDestination = true;
        MemoryImageReader reader(next);
        restore(next, &destination, options, &disk, &reader);
        // 44 bytes are the header record of 10 + 24 and the end head of 10. The restore has to
        // look at the next head to tell that it is no boot track, and must then leave the reader
        // in front of it.
        EXPECT_EQ(reader.position(), 10u + 24u + 10u);
        EXPECT_TRUE(disk.written.empty());
    }
}

// A run's CRC is compared while the runs after it are read: a byte changed
// in a run's blocks still fails with the CRC error, before any damage
// further on, and leaves the destination as a comparison at the run's end
// did: the runs before it and its own blocks written, nothing after it.
TEST_F(XfsImageRestoreTest, ARunWhoseCrcFailsWhileTheNextAreReadStopsTheWritesAtItsEnd)
{
    // The default geometry has 1000 blocks, so the extents below leave runs at 0, 150, 250 and
    // 350, the first of 100 blocks and the others of 50.
    SyntheticXfs fs(SyntheticGeometry{});
    // Free blocks between four runs of used ones.
    fs.leaf(0, 1, {{100, 50}, {200, 50}, {300, 50}, {400, 600}});
    for (std::size_t i = 2 * 4096; i < fs.bytes().size(); ++i)
        fs.bytes()[i] = static_cast<std::uint8_t>(i * 13 + i / 4096);
    std::size_t end = 0;
    const std::vector<ParsedRun> runs = parseRuns(captureOf(fs.bytes(), 512).stream, 4096, end);
    ASSERT_EQ(runs.size(), 4u);
    // Where each run's record begins.
    std::vector<std::size_t> starts;
    // These offsets come from a capture without a password and are used for the scrambled stream
    // as well, since scrambling doesn't change any length.
    for (std::size_t at = 10 + Xfs::kXfsHeaderLength + kCrcRecordBytes; const ParsedRun& run : runs) {
        starts.push_back(at);
        at += 10 + Xfs::kXfsRunLength + run.count * 4096 + kCrcRecordBytes;
    }
    struct Case {
        const char* what;
        // An index into runs and starts, not a block number.
        std::size_t bad;       // the run whose data is changed
        int headTurnedUnknown; // a later run whose head is damaged too (-1: none)
    };
    // The last case damages two places. Run 2's unknown head may be reached before the comparison
    // for run 0 is done, but the error reported must still be the earlier one, the CRC of run 0.
    const Case cases[] = {
        {"the first run", 0, -1},
        {"a middle run", 1, -1},
        {"the last run", 3, -1},
        {"the first run, a later head damaged too", 0, 2},
    };
    for (const char* password : {static_cast<const char*>(nullptr), "secret"}) {
        PwdSetPassword(password, password ? 1 : 0);
        const Bytes good = captureOf(fs.bytes(), 512).stream;
        XfsRestoreOptions options;
        options.key = currentImageKey();
        options.unscrambleData = password != nullptr;
        // The password can go at this point because the stream is finished and the options already
        // carry the key for the restores below.
        PwdSetPassword(nullptr, 0);
        for (const Case& c : cases) {
            for (const bool check : {false, true}) {
                SCOPED_TRACE(testing::Message() << c.what << (password ? ", with a password" : "")
                                                << (check ? ", checked" : ", restored"));
                Bytes damaged = good;
                const std::size_t blocks = starts[c.bad] + 10 + Xfs::kXfsRunLength;
                // Byte 100 of the run's eighth block. The shortest run has 50 blocks, so the place
                // lies within the data of whichever run is chosen.
                damaged[blocks + 4096 * 7 + 100] ^= 0x40;
                // 0x55 replaces the type byte of the later run's head, which makes it a record the
                // restore doesn't know.
                if (c.headTurnedUnknown >= 0)
                    damaged[starts[static_cast<std::size_t>(c.headTurnedUnknown)]] = 0x55;
                MemoryXfsVolume destination(Bytes(fs.bytes().size()), 512);
                XfsRestoreOptions o = options;
                o.noWrite = check;
                // With check set no volume is passed, so destination stays all zeros and the loop
                // below expects zeros for every run.
                EXPECT_EQ(errorCodeOf([&] { restore(damaged, check ? nullptr : &destination, o); }), kRawCrcMismatch);
                const auto runBytes = [](const Bytes& bytes, const ParsedRun& run) {
                    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(run.first * 4096),
                                 bytes.begin() + static_cast<std::ptrdiff_t>((run.first + run.count) * 4096));
                };
                for (std::size_t r = 0; r < runs.size(); ++r) {
                    const Bytes restored = runBytes(destination.bytes(), runs[r]);
                    // Runs behind the bad one must still be zeros, even if they had been read by
                    // the time the CRC failed. The bad run itself is expected to hold something,
                    // as its blocks are written before the comparison, while the runs before it
                    // must match the source exactly.
                    if (check || r > c.bad)
                        EXPECT_EQ(restored, Bytes(restored.size())) << "run " << r << " written";
                    else if (r < c.bad)
                        EXPECT_EQ(restored, runBytes(fs.bytes(), runs[r])) << "run " << r << " not written whole";
                    else
                        EXPECT_NE(restored, Bytes(restored.size())) << "the bad run not written";
                }
            }
        }
    }
}

} // namespace
} // namespace Tovra::Testing
