#include "tovra/src/core/drivers/RawCopy/RawSectorCopy.h"

#include "format/ImageLayout/ImageFileFixture.h"
#include "drivers/RawCopy/RawCopyDoubles.h"
#include "TovraImageFile/TovraImageFileCommon/Crc32.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/format/ImageCodec/ImagePassword.h"
#include "tovra/src/core/base/MessageIds/RawCopyMessageIds.h"
#include "Core/Exception.h"
#include "Utilities/AsyncIo/AsyncIo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace Tovra::Testing {
namespace {

class RawSectorCopyTest : public ImageFileFixture {
protected:
    static RawCopySettings settings(RawCopyOperation operation, std::uint32_t sectorSize = 512, int level = 0)
    {
        RawCopySettings s;
        s.operation = operation;
        s.sectorSize = sectorSize;
        s.compressLevel = level;
        s.key = currentImageKey();
        return s;
    }

    // Captures volume into image at the level.
    static void capture(MemoryRawVolume& volume, MemoryRawImage& image, std::uint32_t sectorSize, int level)
    {
        RawSectorCopy copy(settings(RawCopyOperation::CreateImage, sectorSize, level), nullptr, &volume, &image,
                           nullptr);
        ASSERT_TRUE(copy.ProcessCopyAllPartition(volume.sectorCount(), level));
    }

    static int errorCode(const std::function<void()>& run)
    {
        try {
            run();
        } catch (const GError& error) {
            return error.getId();
        }
        return 0;
    }
};

TEST_F(RawSectorCopyTest, CaptureChunksAndRestoresByteIdentical)
{
    struct Case {
        std::uint32_t sectorSize;
        std::uint64_t sectors;
        int level;
        std::vector<std::size_t> uncompressedWrites;
    };
    const Case cases[] = {
        {512, 100, 0, {32768, 18432}},
        {4096, 20, 0, {32768, 32768, 16384}},
        {512, 64, 0, {32768}},
        {512, 1, 0, {512}},
        {512, 100, 2, {}},
        {512, 100, 9, {}},
        {4096, 20, 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sectorSize << " x " << c.sectors << " level " << c.level);
        MemoryRawVolume source(c.sectors, c.sectorSize);
        source.fill(c.sectors);
        MemoryRawImage image;
        capture(source, image, c.sectorSize, c.level);

        ASSERT_EQ(image.headers.size(), 1u);
        EXPECT_EQ(image.headers[0], (std::pair<int, bool>(2, c.level != 0)));
        const std::size_t chunks = (c.sectors + 32768 / c.sectorSize - 1) / (32768 / c.sectorSize);
        ASSERT_EQ(image.writes.size(), chunks);
        if (!c.uncompressedWrites.empty()) {
            EXPECT_EQ(image.writes, c.uncompressedWrites);
        }
        for (std::size_t i = 0; c.level == 0 && i < source.reads.size(); ++i)
            EXPECT_EQ(source.reads[i].first, i * (32768 / c.sectorSize));
        ASSERT_EQ(image.crcs.size(), 1u);
        EXPECT_EQ(image.crcs[0].first, 7);
        EXPECT_EQ(image.crcs[0].second,
                  crc32Update(0, source.bytes.data(), static_cast<std::int32_t>(source.bytes.size())));

        MemoryRawVolume destination(c.sectors, c.sectorSize);
        RawSectorCopy restore(settings(RawCopyOperation::RestoreImage, c.sectorSize, c.level), &image, nullptr,
                              nullptr, &destination);
        ASSERT_TRUE(restore.ProcessCopyAllPartition(c.sectors, 0));
        EXPECT_EQ(destination.bytes, source.bytes);
        EXPECT_EQ(image.cursor, image.data.size());
        EXPECT_EQ(image.crcsRead, 1) << "the CRC record is read, so the next partition starts after it";
        EXPECT_EQ(restore.sectorsCopied(), c.sectors);

        // At 4096-byte sectors a writer may leave the record out.
        if (c.sectorSize == 4096) {
            image.cursor = 0;
            image.crcsRead = 0;
            image.crcs.clear();
            image.crcPositions.clear();
            MemoryRawVolume again(c.sectors, c.sectorSize);
            RawSectorCopy without(settings(RawCopyOperation::RestoreImage, c.sectorSize, c.level), &image, nullptr,
                                  nullptr, &again);
            ASSERT_TRUE(without.ProcessCopyAllPartition(c.sectors, 0));
            EXPECT_EQ(again.bytes, source.bytes);
            EXPECT_EQ(image.crcsRead, 0);
        }
    }
}

TEST_F(RawSectorCopyTest, PasswordScramblesPlainAndCompressedBlocks)
{
    MemoryRawVolume source(100, 512);
    source.fill(7);
    for (int level : {0, 2, 5}) {
        SCOPED_TRACE(level);
        MemoryRawImage clear;
        PwdSetPassword(nullptr, 0);
        capture(source, clear, 512, level);

        PwdSetPassword("secret", 1);
        MemoryRawImage scrambled;
        capture(source, scrambled, 512, level);
        ASSERT_EQ(scrambled.writes, clear.writes);
        EXPECT_NE(scrambled.data, clear.data);
        // Block lengths stay readable.
        if (level != 0) {
            EXPECT_EQ(std::vector<std::uint8_t>(scrambled.data.begin(), scrambled.data.begin() + 2),
                      std::vector<std::uint8_t>(clear.data.begin(), clear.data.begin() + 2));
        }

        MemoryRawVolume destination(100, 512);
        RawSectorCopy restore(settings(RawCopyOperation::RestoreImage, 512, level), &scrambled, nullptr, nullptr,
                              &destination);
        restore.ProcessCopyAllPartition(100, 0);
        EXPECT_EQ(destination.bytes, source.bytes);

        // An image that holds its compressed blocks in the clear is still read.
        if (level != 0) {
            auto old = settings(RawCopyOperation::RestoreImage, 512, level);
            old.scrambleCompressed = false;
            MemoryRawVolume again(100, 512);
            RawSectorCopy oldRestore(old, &clear, nullptr, nullptr, &again);
            oldRestore.ProcessCopyAllPartition(100, 0);
            EXPECT_EQ(again.bytes, source.bytes);
        }
        PwdSetPassword(nullptr, 0);
    }
}

// Blocks compressed on worker threads: the image is the one the copying
// thread writes alone, block for block, its CRC record after the last; a
// write that fails (a full disk) ends the capture with its error after the
// blocks before it, and no CRC record follows.
TEST_F(RawSectorCopyTest, BlocksCompressedOnWorkersAreTheOneThreadImage)
{
    MemoryRawVolume source(3000, 512);
    source.fill(3000);
    // Half of it compresses.
    std::fill(source.bytes.begin(), source.bytes.begin() + static_cast<std::ptrdiff_t>(source.bytes.size() / 2), 0x5A);
    const auto captured = [&](int level, unsigned workers, MemoryRawImage& image) {
        RawCopySettings s = settings(RawCopyOperation::CreateImage, 512, level);
        s.compressWorkers = workers;
        RawSectorCopy copy(s, nullptr, &source, &image, nullptr);
        copy.ProcessCopyAllPartition(source.sectorCount(), level);
    };
    for (const char* password : {static_cast<const char*>(nullptr), "secret"}) {
        PwdSetPassword(password, password != nullptr ? 1 : 0);
        for (int level : {0, 2, 6, 10}) {
            MemoryRawImage one;
            captured(level, 1, one);
            for (unsigned workers : {0u, 4u}) {
                SCOPED_TRACE(testing::Message() << "level " << level << ", " << workers << " workers"
                                                << (password != nullptr ? ", password" : ""));
                MemoryRawImage many;
                captured(level, workers, many);
                EXPECT_EQ(many.writes, one.writes);
                EXPECT_TRUE(many.data == one.data);
                EXPECT_EQ(many.crcs, one.crcs);
                EXPECT_EQ(many.crcPositions, (std::vector<std::size_t>{many.data.size()}));
            }
        }
    }
    PwdSetPassword(nullptr, 0);

    class FullImage : public MemoryRawImage {
    public:
        void write(const std::uint8_t* bytes, std::size_t length) override
        {
            if (writes.size() == 20)
                raiseImageCorruptError(28, "No space left on device");
            MemoryRawImage::write(bytes, length);
        }
    };
    for (unsigned workers : {1u, 4u}) {
        SCOPED_TRACE(workers);
        FullImage full;
        EXPECT_EQ(errorCode([&] { captured(6, workers, full); }), 28);
        EXPECT_EQ(full.writes.size(), 20u);
        EXPECT_TRUE(full.crcs.empty());
    }
}

TEST_F(RawSectorCopyTest, DamagedImagesFailWithTheirCodes)
{
    MemoryRawVolume source(100, 512);
    source.fill(3);

    // A flipped byte: the check and a checked restore fail on the CRC.
    MemoryRawImage image;
    capture(source, image, 512, 0);
    image.data[40000] ^= 0x55;
    for (auto operation : {RawCopyOperation::CheckImage, RawCopyOperation::RestoreImage}) {
        image.cursor = 0;
        image.crcs = {{7, crc32Update(0, source.bytes.data(), static_cast<std::int32_t>(source.bytes.size()))}};
        image.crcPositions = {image.data.size()};
        MemoryRawVolume destination(100, 512);
        RawSectorCopy copy(settings(operation), &image, nullptr, nullptr,
                           operation == RawCopyOperation::CheckImage ? nullptr : &destination);
        EXPECT_EQ(errorCode([&] { copy.ProcessCopyAllPartition(100, 0); }), kRawCrcMismatch);
    }

    // A compressed length beyond the buffer.
    MemoryRawImage compressed;
    capture(source, compressed, 512, 2);
    compressed.data[0] = 0xFF;
    compressed.data[1] = 0xFF;
    {
        MemoryRawVolume destination(100, 512);
        RawSectorCopy copy(settings(RawCopyOperation::RestoreImage, 512, 2), &compressed, nullptr, nullptr,
                           &destination);
        EXPECT_EQ(errorCode([&] { copy.ProcessCopyAllPartition(100, 0); }), kRawCompressionBufferTooSmall);
        EXPECT_TRUE(destination.writes.empty());
    }

    // A truncated stream ends in an error, never a success.
    MemoryRawImage truncated;
    capture(source, truncated, 512, 0);
    truncated.data.resize(40000);
    {
        MemoryRawVolume destination(100, 512);
        RawSectorCopy copy(settings(RawCopyOperation::RestoreImage), &truncated, nullptr, nullptr, &destination);
        EXPECT_NE(errorCode([&] { copy.ProcessCopyAllPartition(100, 0); }), 0);
    }
}

// A partition of many CRC batches, taken on workers while the next chunks
// are read: the capture stores the CRC of all its bytes, and a byte flipped
// anywhere fails the check and the restore on the CRC, with the values the
// one-thread CRC gives.
TEST_F(RawSectorCopyTest, ACrcTakenOnWorkersFindsEveryFlippedByte)
{
    constexpr std::uint64_t kSectors = 6000;
    MemoryRawVolume source(kSectors, 512);
    source.fill(kSectors);
    const std::uint32_t whole = crc32Update(0, source.bytes.data(), static_cast<std::int32_t>(source.bytes.size()));
    MemoryRawImage captured;
    capture(source, captured, 512, 0);
    ASSERT_EQ(captured.crcs.size(), 1u);
    EXPECT_EQ(captured.crcs[0].second, whole);

    // Where the byte is flipped (none: the image as captured).
    const std::optional<std::size_t> flips[] = {std::nullopt, 10, 300000, 2000000, kSectors * 512 - 1};
    for (const std::optional<std::size_t>& flip : flips) {
        for (auto operation : {RawCopyOperation::CheckImage, RawCopyOperation::RestoreImage}) {
            SCOPED_TRACE(testing::Message() << (flip ? std::to_string(*flip) : "none") << " "
                                            << (operation == RawCopyOperation::CheckImage ? "check" : "restore"));
            MemoryRawImage image = captured;
            std::string bytes(source.bytes.begin(), source.bytes.end());
            if (flip) {
                image.data[*flip] ^= 0x10;
                bytes[*flip] = static_cast<char>(bytes[*flip] ^ 0x10);
            }
            std::uint32_t stored = 0;
            std::uint32_t computed = 0;
            RawCopySettings s = settings(operation);
            s.crcMismatch = [&](std::uint32_t a, std::uint32_t b) {
                stored = a;
                computed = b;
            };
            MemoryRawVolume destination(kSectors, 512);
            RawSectorCopy copy(s, &image, nullptr, nullptr,
                               operation == RawCopyOperation::CheckImage ? nullptr : &destination);
            EXPECT_EQ(errorCode([&] { copy.ProcessCopyAllPartition(kSectors, 0); }), flip ? kRawCrcMismatch : 0);
            EXPECT_EQ(copy.crc(), crc32Update(0, bytes.data(), static_cast<std::int32_t>(bytes.size())));
            if (flip) {
                EXPECT_EQ(stored, whole);
                EXPECT_EQ(computed, copy.crc());
            }
            EXPECT_EQ(copy.sectorsCopied(), kSectors);
        }
    }
}

TEST_F(RawSectorCopyTest, RestoreOntoSmallerPartition)
{
    MemoryRawVolume source(100, 512);
    source.fill(5);
    MemoryRawImage image;
    capture(source, image, 512, 2);

    // Refused before anything is written.
    MemoryRawVolume small(70, 512);
    {
        RawSectorCopy copy(settings(RawCopyOperation::RestoreImage, 512, 2), &image, nullptr, nullptr, &small);
        EXPECT_EQ(errorCode([&] { copy.ProcessCopyAllPartition(100, 0); }),
                  static_cast<int>(MSG_DESTINATION_PARTITION_TOO_SMALL));
        EXPECT_TRUE(small.writes.empty());
        EXPECT_EQ(image.cursor, 0u);
    }

    // Allowed: what fits is written and the rest of the stream is read to its CRC record.
    auto go = settings(RawCopyOperation::RestoreImage, 512, 2);
    go.allowSmallerDestination = true;
    RawSectorCopy copy(go, &image, nullptr, nullptr, &small);
    EXPECT_TRUE(copy.ProcessCopyAllPartition(100, 0));
    EXPECT_TRUE(copy.destinationTooSmallShown());
    EXPECT_EQ(small.bytes, Bytes(source.bytes.begin(), source.bytes.begin() + 70 * 512));
    EXPECT_EQ(small.writes, (std::vector<std::pair<std::uint64_t, std::uint32_t>>{{0, 64}, {64, 6}}));
    EXPECT_EQ(image.cursor, image.data.size());
    EXPECT_EQ(image.crcsRead, 1);
}

TEST_F(RawSectorCopyTest, DiskToDiskCountingAndNoWrite)
{
    MemoryRawVolume source(100, 512);
    source.fill(9);

    RawCopySettings counting = settings(RawCopyOperation::CreateImage);
    counting.countingPass = true;
    MemoryRawImage image;
    RawSectorCopy count(counting, nullptr, &source, &image, nullptr);
    EXPECT_FALSE(count.ProcessCopyAllPartition(100, 0));
    EXPECT_EQ(count.sectorTotal(), 100u);
    EXPECT_TRUE(source.reads.empty());
    EXPECT_TRUE(image.headers.empty() && image.data.empty());

    // Disk to disk: a smaller destination is refused before anything is
    // written, as a restore's is; let go on (-OR), it takes what fits and
    // the CRC stays 0.
    MemoryRawVolume destination(80, 512);
    auto copySettings = settings(RawCopyOperation::DiskToDisk);
    copySettings.bypassCache = true;
    {
        RawSectorCopy refused(copySettings, nullptr, &source, nullptr, &destination);
        EXPECT_EQ(errorCode([&] { refused.ProcessCopyAllPartition(100, 0); }),
                  static_cast<int>(MSG_DESTINATION_PARTITION_TOO_SMALL));
        EXPECT_TRUE(destination.writes.empty());
        EXPECT_TRUE(source.reads.empty());
    }
    copySettings.allowSmallerDestination = true;
    RawSectorCopy copy(copySettings, nullptr, &source, nullptr, &destination);
    EXPECT_TRUE(copy.ProcessCopyAllPartition(100, 0));
    EXPECT_EQ(copy.crc(), 0u);
    EXPECT_TRUE(copy.destinationTooSmallShown());
    EXPECT_EQ(destination.bytes, Bytes(source.bytes.begin(), source.bytes.begin() + 80 * 512));
    EXPECT_TRUE(destination.lastBypass);

    auto quiet = settings(RawCopyOperation::DiskToDisk);
    quiet.noWrite = true;
    MemoryRawVolume untouched(100, 512);
    RawSectorCopy none(quiet, nullptr, &source, nullptr, &untouched);
    none.ProcessCopyAllPartition(100, 0);
    EXPECT_TRUE(untouched.writes.empty());
    // A disk copy moves the whole 100 sectors in one step.
    EXPECT_EQ(source.reads.size(), 1u + 1u);
}

// A partition that reads ahead: the bytes move when the read is waited for.
// A bad sector fails the read ahead and every read of it; a write from
// failWrite on fails.
class AheadRawVolume : public MemoryRawVolume {
public:
    using MemoryRawVolume::MemoryRawVolume;

    class Later : public Utilities::AsyncIo {
    public:
        Later(AheadRawVolume& volume, std::uint64_t sector, std::uint64_t count, std::uint8_t* out)
            : volume_(volume), sector_(sector), count_(count), out_(out)
        {
        }
        bool isComplete() override { return waited; }
        void wait(std::uint32_t) override { waitForResult(nullptr); }
        std::shared_ptr<Core::GenericError> waitForResult(std::uint64_t* count) override
        {
            if (!waited) {
                waited = true;
                failed = volume_.touchesBad(sector_, count_);
                if (!failed)
                    std::memcpy(out_, volume_.bytes.data() + sector_ * 512, count_ * 512);
            }
            return getResult(count);
        }
        std::shared_ptr<Core::GenericError> getResult(std::uint64_t* count) override
        {
            if (count != nullptr)
                *count = waited && !failed ? count_ * 512 : 0;
            return failed ? std::make_shared<Core::ErrorString>("bad sector") : nullptr;
        }
        void abort() override {}
        bool waited = false;
        bool failed = false;

    private:
        AheadRawVolume& volume_;
        std::uint64_t sector_, count_;
        std::uint8_t* out_;
    };

    std::shared_ptr<Utilities::AsyncIo> readLater(std::uint64_t sector, std::uint64_t count,
                                                  std::uint8_t* out) override
    {
        aheads.emplace_back(sector, static_cast<std::uint32_t>(count));
        ios.push_back(std::make_shared<Later>(*this, sector, count, out));
        return ios.back();
    }
    void read(std::uint64_t sector, std::uint32_t count, std::uint8_t* out, bool bypass) override
    {
        if (touchesBad(sector, count))
            raiseSystemError(static_cast<int>(ERROR_RAW_SECTOR_READ), count, static_cast<unsigned long long>(sector));
        MemoryRawVolume::read(sector, count, out, bypass);
    }
    void write(std::uint64_t sector, std::uint32_t count, const std::uint8_t* in, bool bypass) override
    {
        if (failWrite && sector + count > *failWrite) {
            // The source's read ahead is still in flight while this write fails.
            inFlightAtFailure = source != nullptr && !source->ios.empty() && !source->ios.back()->waited;
            raiseSystemError(static_cast<int>(ERROR_RAW_SECTOR_WRITE), count,
                             static_cast<unsigned long long>(sector));
        }
        MemoryRawVolume::write(sector, count, in, bypass);
    }
    bool touchesBad(std::uint64_t sector, std::uint64_t count) const
    {
        const auto at = bad.lower_bound(sector);
        return at != bad.end() && *at < sector + count;
    }

    std::set<std::uint64_t> bad;
    std::optional<std::uint64_t> failWrite;
    const AheadRawVolume* source = nullptr;
    bool inFlightAtFailure = false;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> aheads;
    std::vector<std::shared_ptr<Later>> ios;
};

// A disk copy reads each chunk ahead while the one before is written; a
// failing read or write ends it with the device's error, the chunks before
// it written, and no read left in flight.
TEST_F(RawSectorCopyTest, DiskToDiskReadsTheNextChunkWhileOneIsWritten)
{
    using Runs = std::vector<std::pair<std::uint64_t, std::uint32_t>>;
    struct Case {
        const char* name;
        std::set<std::uint64_t> bad;
        std::optional<std::uint64_t> failWrite;
        int error;
        Runs reads;  // plain reads
        Runs writes;
    };
    const Case cases[] = {
        {"every chunk, the last one partial", {}, std::nullopt, 0, {},
         {{0, 8192}, {8192, 8192}, {16384, 100}}},
        {"a bad sector in a chunk read ahead", {9000}, std::nullopt, static_cast<int>(ERROR_RAW_SECTOR_READ), {},
         {{0, 8192}}},
        {"a bad sector in the last, partial chunk", {16483}, std::nullopt, static_cast<int>(ERROR_RAW_SECTOR_READ),
         {}, {{0, 8192}, {8192, 8192}}},
        {"a write that fails while the next chunk is read", {}, 8192, static_cast<int>(ERROR_RAW_SECTOR_WRITE), {},
         {{0, 8192}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AheadRawVolume source(16484, 512);
        source.fill(5);
        source.bad = c.bad;
        AheadRawVolume destination(16484, 512);
        destination.failWrite = c.failWrite;
        destination.source = &source;
        {
            RawSectorCopy copy(settings(RawCopyOperation::DiskToDisk), nullptr, &source, nullptr, &destination);
            EXPECT_EQ(errorCode([&] { copy.ProcessCopyAllPartition(16484, 0); }), c.error);
        }
        EXPECT_EQ(source.reads, c.reads);
        EXPECT_EQ(destination.writes, c.writes);
        for (const auto& [sector, count] : destination.writes)
            EXPECT_TRUE(std::equal(source.bytes.begin() + sector * 512, source.bytes.begin() + (sector + count) * 512,
                                   destination.bytes.begin() + sector * 512));
        for (const auto& io : source.ios)
            EXPECT_TRUE(io->waited);
        EXPECT_EQ(destination.inFlightAtFailure, c.failWrite.has_value());
    }
}

// Between sector sizes every byte keeps its offset: chunks are whole sectors
// of both sizes and never more than the transfer size, and a last sector
// the source fills only in part is padded with zeros.
TEST_F(RawSectorCopyTest, BetweenSectorSizesEveryByteKeepsItsOffset)
{
    using Runs = std::vector<std::pair<std::uint64_t, std::uint32_t>>;
    struct Case {
        const char* name;
        bool restore;
        std::uint32_t from;
        std::uint64_t sectors;
        std::uint32_t to;
        Runs reads;  // disk to disk, in source sectors
        Runs writes; // in destination sectors
    };
    const Case cases[] = {
        // A disk copy's chunks are 4 MiB, the image's 33,000 bytes.
        {"512 to 4096, disk to disk", false, 512, 8292, 4096, {{0, 8192}, {8192, 100}}, {{0, 1024}, {1024, 13}}},
        {"4096 to 512, disk to disk", false, 4096, 1031, 512, {{0, 1024}, {1024, 7}}, {{0, 8192}, {8192, 56}}},
        {"512 to 4096, restore", true, 512, 100, 4096, {}, {{0, 8}, {8, 5}}},
        {"4096 to 512, restore", true, 4096, 13, 512, {}, {{0, 64}, {64, 40}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryRawVolume source(c.sectors, c.from);
        source.fill(3);
        const std::uint64_t bytes = c.sectors * c.from;
        const std::uint64_t room = (bytes + c.to - 1) / c.to;
        MemoryRawVolume destination(room + 1, c.to);
        std::fill(destination.bytes.begin(), destination.bytes.end(), 0xEE);
        auto run = settings(c.restore ? RawCopyOperation::RestoreImage : RawCopyOperation::DiskToDisk, c.from, 2);
        run.destinationSectorSize = c.to;
        MemoryRawImage image;
        if (c.restore)
            capture(source, image, c.from, 2);
        source.reads.clear();
        RawSectorCopy copy(run, c.restore ? &image : nullptr, c.restore ? nullptr : &source, nullptr, &destination);
        EXPECT_TRUE(copy.ProcessCopyAllPartition(c.sectors, 0));
        EXPECT_FALSE(copy.destinationTooSmallShown());
        EXPECT_EQ(source.reads, c.reads);
        EXPECT_EQ(destination.writes, c.writes);
        EXPECT_EQ(Bytes(destination.bytes.begin(), destination.bytes.begin() + bytes), source.bytes);
        EXPECT_EQ(Bytes(destination.bytes.begin() + bytes, destination.bytes.begin() + room * c.to),
                  Bytes(room * c.to - bytes, 0));
        EXPECT_EQ(destination.bytes.back(), 0xEE) << "written beyond the partition's bytes";
    }

    // A destination of fewer bytes than the partition refuses the restore.
    MemoryRawVolume source(100, 512);
    MemoryRawImage image;
    capture(source, image, 512, 0);
    MemoryRawVolume small(12, 4096);
    auto run = settings(RawCopyOperation::RestoreImage, 512, 0);
    run.destinationSectorSize = 4096;
    RawSectorCopy copy(run, &image, nullptr, nullptr, &small);
    EXPECT_EQ(errorCode([&] { copy.ProcessCopyAllPartition(100, 0); }),
              static_cast<int>(MSG_DESTINATION_PARTITION_TOO_SMALL));
    EXPECT_TRUE(small.writes.empty());
}

// A smart image built record by record.
class SmartImage {
public:
    void head(std::uint8_t type, std::uint16_t length)
    {
        Bytes h(10, 0);
        h[0] = type;
        h[8] = static_cast<std::uint8_t>(length);
        h[9] = static_cast<std::uint8_t>(length >> 8);
        append(h);
    }
    void u32(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            image.data.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void u64(std::uint64_t v)
    {
        u32(static_cast<std::uint32_t>(v));
        u32(static_cast<std::uint32_t>(v >> 32));
    }
    void smartHeader(std::uint32_t blockSize)
    {
        head(45, 24);
        u32(0x58465342);
        u32(1);
        u32(16);
        u32(blockSize);
        u64(16);
    }
    void fill(std::size_t n, std::uint8_t value) { image.data.insert(image.data.end(), n, value); }
    void append(const Bytes& b) { image.data.insert(image.data.end(), b.begin(), b.end()); }
    MemoryRawImage image;
};

TEST_F(RawSectorCopyTest, SmartImageRestore)
{
    for (std::uint32_t bad : {0u, 4097u, 8192u, 1000u}) {
        SmartImage smart;
        smart.smartHeader(bad);
        MemoryRawVolume volume(64, 512);
        EXPECT_EQ(errorCode([&] { restoreSmartImage(smart.image, volume, nullptr, false, false); }),
                  kRawSmartBlockSize)
            << bad;
        EXPECT_TRUE(volume.writes.empty());
    }

    SmartImage smart;
    smart.smartHeader(1024);
    smart.head(47, 24);
    smart.u64(0);
    smart.u64(3);
    smart.u64(2);
    smart.fill(1024, 0xA1);
    smart.fill(1024, 0xA2);
    smart.head(46, 12);
    smart.u32(0);
    smart.u32(10);
    smart.u32(1);
    smart.fill(1024, 0xB1);
    smart.head(6, 4);
    smart.u32(0);
    smart.fill(2048 * 512, 0xC0);
    MemoryRawVolume volume(64, 512);
    MemoryRawVolume disk(4096, 512);
    const SmartHeader header = restoreSmartImage(smart.image, volume, &disk, false, true);
    EXPECT_EQ(header.blockSize, 1024u);
    EXPECT_EQ(volume.writes, (std::vector<std::pair<std::uint64_t, std::uint32_t>>{{6, 2}, {8, 2}, {20, 2}}));
    EXPECT_EQ(volume.bytes[6 * 512], 0xA1);
    EXPECT_EQ(volume.bytes[8 * 512], 0xA2);
    EXPECT_EQ(volume.bytes[20 * 512 + 1023], 0xB1);
    EXPECT_EQ(disk.writes.size(), 2048u);
    EXPECT_EQ(disk.bytes[2047 * 512], 0xC0);
    EXPECT_EQ(disk.bytes[2048 * 512], 0);
    EXPECT_EQ(smart.image.cursor, smart.image.data.size());

    // Not bootable: the boot track is left alone.
    smart.image.cursor = 0;
    MemoryRawVolume disk2(4096, 512);
    restoreSmartImage(smart.image, volume, &disk2, false, false);
    EXPECT_TRUE(disk2.writes.empty());

    // A run beyond the partition is a damaged image.
    SmartImage beyond;
    beyond.smartHeader(4096);
    beyond.head(47, 24);
    beyond.u64(0);
    beyond.u64(7);
    beyond.u64(2);
    MemoryRawVolume eight(64, 512);
    EXPECT_EQ(errorCode([&] { restoreSmartImage(beyond.image, eight, nullptr, false, false); }),
              kRawSmartBlockSize);

    // Swap: partition sectors 0 to 7 only.
    SmartImage swap;
    swap.head(7, 2);
    swap.fill(2, 0);
    swap.fill(8 * 512, 0x5A);
    MemoryRawVolume swapVolume(64, 512);
    restoreSmartImage(swap.image, swapVolume, nullptr, true, true);
    ASSERT_EQ(swapVolume.writes.size(), 8u);
    EXPECT_EQ(swapVolume.writes.back(), (std::pair<std::uint64_t, std::uint32_t>(7, 1)));
}

} // namespace
} // namespace Tovra::Testing
