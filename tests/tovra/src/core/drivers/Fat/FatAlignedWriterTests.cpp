// The destination's writes in whole 4 KiB blocks: pieces that meet in a
// block go out together, reads see what waits, a failed write keeps
// nothing of itself, and what stays partial goes out at the end.
#include "tovra/src/core/drivers/Fat/FatAlignedWriter.h"

#include "EngineErrorFixture.h"
#include "ErrorCodeOf.h"
#include "drivers/Fat/FatTestSupport.h"
#include "tovra/src/core/base/MessageIds/FatMessageIds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Tovra::Testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// count sectors, each filled with its own sector number and a tag.
Bytes sectorsOf(std::uint64_t first, std::uint64_t count, std::uint8_t tag)
{
    Bytes b(count * 512);
    for (std::uint64_t i = 0; i < count; ++i) {
        b[i * 512] = static_cast<std::uint8_t>(first + i);
        b[i * 512 + 1] = tag;
    }
    return b;
}

class FatAlignedWriterTest : public EngineErrorFixture {
protected:
    FatAlignedWriterTest() { info_.bpbx.totalSectors = 256; }

    FatPartInfo info_;
    std::vector<std::uint64_t> bad_;
    MemoryDevice device_{256};
};

TEST_F(FatAlignedWriterTest, PiecesMeetInWholeBlocksOfTheDisk)
{
    // The partition starts at 0 and at 2049 (seven sectors before a block of the disk).
    for (const std::uint64_t start : {0ull, 2049ull}) {
        SCOPED_TRACE(start);
        info_.firstSector = start;
        device_ = MemoryDevice(256);
        FatPartSectors sectors(DST, 0, info_, device_, &bad_, false, false);
        FatAlignedWriter writer(sectors, false);
        // Three-sector files one after the other, a hole of two sectors
        // (a directory's cluster) filled later, and a stretch of whole blocks.
        const std::vector<std::pair<std::uint64_t, std::uint64_t>> pieces{
            {17, 3}, {20, 3}, {25, 3}, {28, 40}, {68, 3}, {23, 2}};
        for (const auto& [first, count] : pieces) {
            const Bytes b = sectorsOf(first, count, 1);
            ASSERT_TRUE(writer.write(first, count, b.data(), true));
        }
        // What waits is read as written, without the device where all of it waits.
        Bytes seen(2 * 512);
        ASSERT_TRUE(writer.read(17, 2, seen.data()));
        EXPECT_EQ(seen, sectorsOf(17, 2, 1));
        EXPECT_TRUE(device_.reads.empty());
        writer.flush();
        EXPECT_EQ(writer.heldBytes(), 0u);
        EXPECT_TRUE(device_.reads.empty());
        std::size_t partial = 0;
        for (const auto& [sector, count] : device_.writes)
            partial += (start + sector) % 8 != 0 || count % 8 != 0 ? 1 : 0;
        // Only the stretch's first and last blocks, which nothing fills, go out in part.
        EXPECT_LE(partial, 2u);
        for (std::uint64_t s = 17; s < 71; ++s) {
            EXPECT_EQ(device_.bytes[s * 512], static_cast<std::uint8_t>(s)) << s;
            EXPECT_EQ(device_.bytes[s * 512 + 1], 1) << s;
        }
        EXPECT_EQ(device_.bytes[16 * 512 + 1], 0);
        EXPECT_EQ(device_.bytes[71 * 512 + 1], 0);
    }
}

TEST_F(FatAlignedWriterTest, ALaterWriteWinsAndDiscardedSectorsNeverReachTheDisk)
{
    FatPartSectors sectors(DST, 0, info_, device_, &bad_, false, false);
    FatAlignedWriter writer(sectors, false);
    const Bytes one = sectorsOf(8, 3, 1);
    const Bytes two = sectorsOf(9, 1, 2);
    ASSERT_TRUE(writer.write(8, 3, one.data(), true));
    ASSERT_TRUE(writer.write(9, 1, two.data(), true));
    writer.discard(10, 1);
    // Whole blocks over a waiting one replace it.
    const Bytes whole = sectorsOf(32, 8, 3);
    ASSERT_TRUE(writer.write(33, 1, one.data(), true));
    ASSERT_TRUE(writer.write(32, 8, whole.data(), true));
    // A kept block takes later writes (a boot sector and its backup) until the end.
    const Bytes reserved = sectorsOf(48, 16, 4);
    const Bytes boot = sectorsOf(48, 1, 5);
    ASSERT_TRUE(writer.write(48, 16, reserved.data(), true, true));
    ASSERT_TRUE(writer.write(48, 1, boot.data(), true));
    ASSERT_TRUE(writer.write(54, 1, boot.data(), true));
    EXPECT_EQ(device_.writes.size(), 1u);
    writer.flush();
    EXPECT_EQ(device_.bytes[8 * 512 + 1], 1);
    EXPECT_EQ(device_.bytes[9 * 512 + 1], 2);
    EXPECT_EQ(device_.bytes[10 * 512 + 1], 0);
    EXPECT_EQ(device_.bytes[33 * 512 + 1], 3);
    EXPECT_EQ(device_.bytes[48 * 512 + 1], 5);
    EXPECT_EQ(device_.bytes[54 * 512 + 1], 5);
    EXPECT_EQ(device_.bytes[55 * 512 + 1], 4);
    // The whole block at 32, the two kept blocks, and sectors 8 and 9 together.
    EXPECT_EQ(device_.writes.size(), 4u);
}

TEST_F(FatAlignedWriterTest, AFailedWriteKeepsNothingOfItselfAndWhatWaitedStillGoesOut)
{
    // Sector 21 fails on the device or is listed bad: the second write
    // completes the first's block and fails.
    for (const bool listed : {false, true}) {
        SCOPED_TRACE(listed);
        device_ = MemoryDevice(256);
        bad_ = listed ? std::vector<std::uint64_t>{21} : std::vector<std::uint64_t>{};
        if (!listed)
            device_.failing = {21};
        FatPartSectors sectors(DST, 0, info_, device_, &bad_, false, false);
        FatAlignedWriter writer(sectors, false);
        const Bytes first = sectorsOf(16, 4, 1);
        const Bytes second = sectorsOf(20, 4, 2);
        ASSERT_TRUE(writer.write(16, 4, first.data(), false));
        EXPECT_FALSE(writer.write(20, 4, second.data(), false));
        // The first write's sectors went out on their own or still wait.
        writer.flush();
        for (std::uint64_t s = 16; s < 20; ++s)
            EXPECT_EQ(device_.bytes[s * 512 + 1], 1) << s;
        for (std::uint64_t s = 20; s < 24; ++s)
            EXPECT_EQ(device_.bytes[s * 512 + 1], 0) << s;
        EXPECT_EQ(writer.heldBytes(), 0u);
    }
    // Sectors that waited and cannot be written any more fail the end.
    device_ = MemoryDevice(256);
    bad_.clear();
    FatPartSectors sectors(DST, 0, info_, device_, &bad_, false, false);
    FatAlignedWriter writer(sectors, false);
    const Bytes first = sectorsOf(40, 2, 1);
    ASSERT_TRUE(writer.write(40, 2, first.data(), false));
    device_.failing = {41};
    EXPECT_EQ(errorCodeOf([&] { writer.flush(); }), static_cast<int>(ERROR_FAT_SECTOR_WRITE));
}

TEST_F(FatAlignedWriterTest, WaitingBlocksStayWithinTheirBudget)
{
    FatPartSectors sectors(DST, 0, info_, device_, &bad_, false, false);
    FatAlignedWriter writer(sectors, false, 4 * 4096);
    for (std::uint64_t block = 0; block < 20; ++block) {
        const Bytes b = sectorsOf(block * 8 + 1, 1, 1);
        ASSERT_TRUE(writer.write(block * 8 + 1, 1, b.data(), true));
        EXPECT_LE(writer.heldBytes(), 4u * 4096);
    }
    writer.flush();
    for (std::uint64_t block = 0; block < 20; ++block)
        EXPECT_EQ(device_.bytes[(block * 8 + 1) * 512 + 1], 1) << block;
    EXPECT_TRUE(device_.reads.empty());
}


TEST_F(FatAlignedWriterTest, CopiesAndFillsThroughTheWriterSeeWhatWaitsAndMeetInWholeBlocks)
{
    // The device holds older bytes (tag 9) under sectors that still wait (tag 1).
    for (std::uint64_t s = 0; s < 256; ++s)
        device_.bytes[s * 512 + 1] = 9;
    FatPartSectors sectors(DST, 0, info_, device_, &bad_, false, false);
    FatAlignedWriter writer(sectors, false);
    const Bytes held = sectorsOf(17, 3, 1);
    ASSERT_TRUE(writer.write(17, 3, held.data(), false));
    ASSERT_TRUE(device_.writes.empty());

    // From the device alone the copy takes what is no longer current.
    Bytes stale(3 * 512);
    ASSERT_EQ(sectors.FatCopyPartSectors(17, 100, 3, false), 0);
    ASSERT_TRUE(device_.read(100, 3, stale.data()));
    EXPECT_EQ(stale[1], 9);
    // Through the writer it takes what waits; what waited at the start is
    // then dropped and never goes out.
    ASSERT_EQ(sectors.FatCopyPartSectors(17, 41, 3, false, &writer.readThrough()), 0);
    writer.discard(17, 3);
    writer.flush();
    for (std::uint64_t s = 41; s < 44; ++s) {
        EXPECT_EQ(device_.bytes[s * 512], static_cast<std::uint8_t>(s - 24)) << s;
        EXPECT_EQ(device_.bytes[s * 512 + 1], 1) << s;
    }
    for (std::uint64_t s = 17; s < 20; ++s)
        EXPECT_EQ(device_.bytes[s * 512 + 1], 9) << s;

    // A fill of 70 sectors: 64 and then 6, whole blocks out at once through the writer.
    device_.writes.clear();
    ASSERT_EQ(sectors.SetLocalDiskSectorsNoCache(130, 0, 70), 0);
    EXPECT_EQ(device_.writes, (std::vector<std::pair<std::uint64_t, std::uint32_t>>{{130, 64}, {194, 6}}));
    device_.writes.clear();
    ASSERT_EQ(sectors.SetLocalDiskSectorsNoCache(1, 0, 70, &writer.readThrough()), 0);
    for (const auto& [sector, count] : device_.writes) {
        EXPECT_EQ(sector % 8, 0u) << sector;
        EXPECT_EQ(count % 8, 0u) << sector;
    }
    writer.flush();
    for (std::uint64_t s = 1; s < 71; ++s)
        EXPECT_EQ(device_.bytes[s * 512 + 1], 0) << s;
    EXPECT_EQ(device_.bytes[71 * 512 + 1], 9);
}

TEST_F(FatAlignedWriterTest, ACopyPastTheVolumeOrOntoAListedSectorFails)
{
    bad_ = {60};
    FatPartSectors sectors(DST, 3, info_, device_, &bad_, false, false);
    FatAlignedWriter writer(sectors, false);
    // Either end past the file system: the source's and the target's errors.
    EXPECT_EQ(errorCodeOf([&] { sectors.FatCopyPartSectors(250, 10, 7, false, &writer.readThrough()); }), 18503);
    EXPECT_EQ(errorCodeOf([&] { sectors.FatCopyPartSectors(10, 250, 7, false, &writer.readThrough()); }), 18504);
    EXPECT_EQ(sectors.FatCopyPartSectors(10, 249, 7, false, &writer.readThrough()), 0);
    // A listed sector under the target: a result, or the error when asked for.
    EXPECT_EQ(sectors.FatCopyPartSectors(10, 58, 4, false, &writer.readThrough()), 1);
    const GError error = errorOf([&] { sectors.FatCopyPartSectors(10, 58, 4, true, &writer.readThrough()); });
    EXPECT_EQ(error.getId(), static_cast<int>(ERROR_COPY_SECTOR_FAILURE));
    EXPECT_NE(error.getText().find("drive = 3, sectors from 10 to 58 amount 4"), std::string::npos)
        << error.getText();
    writer.flush();
    for (std::uint64_t s = 58; s < 62; ++s)
        EXPECT_EQ(device_.bytes[s * 512 + 1], 0) << s;
}

} // namespace
} // namespace Tovra::Testing
