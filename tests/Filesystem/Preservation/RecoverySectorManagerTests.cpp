/*
 * Checks how a recovery sector manager keeps two views of a small in-memory drive in step: which
 * physical sectors are in use, and which physical sector stands behind a logical one. The tests
 * change the state through map, unmap, mark and move calls, then query it again through the
 * fixture's small wrappers. Sector contents carry their own number, so a read through the logical
 * view shows where the data came from. Mapping, unmapping and marking take a start and an
 * exclusive end, while query results are a start and a length.
 */
#include "../../Disk/TestDrive.h"

#include "Core/Assert.h"
#include "Corvane/CorvaneMgr.h"
#include "Filesystem/FilesystemTestSupport.h"
#include "Hal/LargeMemory/LargeMemoryAllocation.h"
#include "Filesystem/Preservation/RecoverySectorManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace Tovra::Testing {
namespace {

using Filesystem::RecoverySectorManager;
using Sectors = std::pair<std::int64_t, std::int64_t>;

class RecoverySectorManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The manager comes first because the factories are built on it and registered with it
        // before the sector manager exists.
        manager_ = std::make_unique<Corvane::CorvaneMgr>(false);
        ASSERT_TRUE(manager_->addObject(new Hal::LargeMemoryAllocationFactory(*manager_), false));
        ASSERT_TRUE(manager_->addObject(new Hal::ManagedLargeMemoryAllocationFactory(*manager_), false));
        drive_ = std::make_shared<TestDrive>(1, 1000, 512);
        // Only the low byte of the sector number is stored, so sectors 256 apart look alike: 244
        // and 500 both hold 244. Tests that compare bytes must pick sectors that differ in it.
        for (std::size_t s = 0; s < 1000; ++s)
            std::memset(drive_->storage.data() + s * 512, static_cast<int>(s & 0xFF), 512);
        sectors_ = std::make_unique<RecoverySectorManager>(drive_);
    }

    std::pair<std::int64_t, std::int64_t> physical(std::int64_t logical) const
    {
        std::int64_t p = 0;
        std::int64_t n = 0;
        sectors_->getContiguousPhysicalRange(logical, p, n);
        return {p, n};
    }
    std::pair<std::int64_t, std::int64_t> nextFree(std::int64_t position) const
    {
        std::int64_t s = 0;
        std::int64_t n = 0;
        sectors_->findNextForwardRunFree(position, s, n);
        return {s, n};
    }
    std::pair<std::int64_t, std::int64_t> nextInUse(std::int64_t position) const
    {
        std::int64_t s = 0;
        std::int64_t n = 0;
        sectors_->findNextForwardRunInUse(position, s, n);
        return {s, n};
    }
    std::vector<std::uint8_t> readLogical(std::int64_t start, std::int64_t count)
    {
        std::vector<std::uint8_t> out(static_cast<std::size_t>(count * 512));
        sectors_->readLogicalSectors(start, count, out.data());
        return out;
    }

    // Declared first and so destroyed last, after the sector manager and the drive.
    std::unique_ptr<Corvane::CorvaneMgr> manager_;
    std::shared_ptr<TestDrive> drive_;
    std::unique_ptr<RecoverySectorManager> sectors_;
};

TEST_F(RecoverySectorManagerTest, AdjacentExtentsMergeIntoOneRunAndMapping)
{
    EXPECT_EQ(sectors_->mapExtent(100, 110), 0);
    // The result is the logical sector where the new extent begins: ten sectors are mapped
    // already, so it is 10.
    EXPECT_EQ(sectors_->mapExtent(110, 120), 10);
    EXPECT_EQ(nextInUse(0), Sectors(100, 20));
    EXPECT_EQ(physical(0), Sectors(100, 20));
    EXPECT_EQ(physical(19), Sectors(119, 1));
    EXPECT_EQ(sectors_->getTotalLogicalSectors(), 20);
}

TEST_F(RecoverySectorManagerTest, UnmapClosesTheGapAndMergesAtTheSeam)
{
    sectors_->mapExtent(100, 110);
    sectors_->mapExtent(200, 210);
    sectors_->mapExtent(110, 120);
    // Logical 10..19 is physical 200..209. Once it is gone, physical 110..119 slides from logical
    // 20 down to 10 and continues 100..109 without a break, so logical 15 reads sector 115.
    sectors_->unmapExtent(10, 20);
    EXPECT_EQ(sectors_->getTotalLogicalSectors(), 20);
    EXPECT_EQ(physical(0), Sectors(100, 20));
    EXPECT_EQ(nextInUse(120), Sectors(-1, 0)) << "200..209 freed";
    EXPECT_EQ(readLogical(15, 1)[0], 115);

    sectors_->unmapExtent(5, 5);
    EXPECT_EQ(sectors_->getTotalLogicalSectors(), 20) << "an empty range changes nothing";

    // The middle of a mapping: head and tail stay, no longer adjacent.
    sectors_->unmapExtent(5, 10);
    EXPECT_EQ(physical(0), Sectors(100, 5));
    EXPECT_EQ(physical(5), Sectors(110, 10));
    EXPECT_EQ(nextFree(100), Sectors(105, 5));
}

TEST_F(RecoverySectorManagerTest, FreeAndInUseRunsAreFound)
{
    sectors_->markExtentInUse(100, 120);
    sectors_->markExtentInUse(300, 310);
    struct Case {
        std::int64_t position;
        std::pair<std::int64_t, std::int64_t> free;
        std::pair<std::int64_t, std::int64_t> inUse;
    };
    // Position 105 lies inside a run, which is then reported from 105 on, not from its start; 1000
    // is the first position past the drive.
    const Case cases[] = {
        {0, {0, 100}, {100, 20}},   {105, {120, 180}, {105, 15}}, {200, {200, 100}, {300, 10}},
        {310, {310, 690}, {-1, 0}}, {1000, {-1, 0}, {-1, 0}},     {2000, {-1, 0}, {-1, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nextFree(c.position), c.free) << c.position;
        EXPECT_EQ(nextInUse(c.position), c.inUse) << c.position;
    }
}

TEST_F(RecoverySectorManagerTest, FreeingSplitsARunAndACrossingRangeIsAnAssertion)
{
    sectors_->markExtentInUse(100, 120);
    sectors_->markExtentInUse(130, 140);
    sectors_->markExtentFree(105, 110);
    EXPECT_EQ(nextInUse(100), Sectors(100, 5));
    EXPECT_EQ(nextInUse(105), Sectors(110, 10));
    sectors_->markExtentFree(130, 140);
    EXPECT_EQ(nextInUse(121), Sectors(-1, 0));

    sectors_->markExtentInUse(130, 140);
    FilesystemTest::RecordingAbortServer aborts;
    // The range starts in run 110..119 and ends in run 130..139, across the free gap between them.
    // The recorded text must match the asserted expression, so renaming a variable there breaks
    // this check.
    EXPECT_THROW(sectors_->markExtentFree(115, 135), Core::XAssert);
    EXPECT_EQ(aborts.expression, "it->first >= endPos");
    EXPECT_EQ(nextInUse(110), Sectors(110, 10)) << "nothing changed";
}

TEST_F(RecoverySectorManagerTest, MovedDataReadsTheSameFromItsNewPlace)
{
    sectors_->mapExtent(100, 110);
    sectors_->mapExtent(200, 230);
    const std::vector<std::uint8_t> before = readLogical(0, 40);

    // Physical 205 is logical 15, so the mapping of 200..229 falls into three pieces: logical
    // 10..14 stays at 200, 15..34 goes to 500, and 35..39 stays at 225.
    sectors_->moveExtent(205, 500, 20);
    EXPECT_EQ(readLogical(0, 40), before);
    EXPECT_EQ(physical(15), Sectors(500, 20));
    EXPECT_EQ(physical(10), Sectors(200, 5));
    EXPECT_EQ(physical(35), Sectors(225, 5));
    EXPECT_EQ(nextFree(200), Sectors(205, 20));
    EXPECT_EQ(drive_->storage[500 * 512], 205);

    // Touching an in-use run at its end is accepted; overlapping it is not.
    sectors_->moveExtent(100, 490, 10);
    EXPECT_EQ(readLogical(0, 40), before);
    FilesystemTest::RecordingAbortServer aborts;
    // The target 515..519 lies within the run 500..519 that the first move filled.
    EXPECT_THROW(sectors_->moveExtent(200, 515, 5), Core::XAssert);
    EXPECT_EQ(aborts.expression, "newIt == extentMap.end() || newIt->second >= newPos + length");
    EXPECT_EQ(physical(10), Sectors(200, 5));
}

TEST_F(RecoverySectorManagerTest, AFailedTransferLeavesTheMapsUnchanged)
{
    sectors_->mapExtent(100, 110);
    drive_->failWrites = true;
    EXPECT_ANY_THROW(sectors_->moveExtent(100, 500, 10));
    EXPECT_EQ(physical(0), Sectors(100, 10));
    EXPECT_EQ(nextInUse(0), Sectors(100, 10));
    drive_->failWrites = false;
    // The bad sector lies in the source range 100..109, not in the target, so this failure comes
    // from the source side.
    drive_->badSectors.insert(105);
    EXPECT_ANY_THROW(sectors_->moveExtent(100, 500, 10));
    EXPECT_EQ(physical(0), Sectors(100, 10));
}

} // namespace
} // namespace Tovra::Testing
