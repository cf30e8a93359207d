/*
 * Empties regions of a mounted FAT12 volume and checks that the files in the way come through
 * whole. The fixture builds an image with a gap at the start and data behind it; each test
 * describes regions in clusters, converted to 512-byte blocks, and hands them to makeSpace. That
 * works through the list in order, moves data out and fills each region with a placeholder file,
 * whose name it leaves in the region. Cluster chains are compared while the volume is mounted; the
 * image is checked from outside only after unmount.
 */
#include "Proprietary/FatImageFixture.h"

#include "Filesystem/FreeSpace/DefragFile.h"
#include "Filesystem/FreeSpace/LfoSpaceMaker.h"
#include "Filesystem/Lfo/LfoOpenModes.h"
#include "Filesystem/Proprietary/ProprietaryLfoDirectoryEntry.h"

#include <gmock/gmock.h>

#include <sstream>

using namespace FilesystemTest;
using namespace Tovra::Filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

TEST(DefragFileFitting, EveryAvoidedExtentAndTheReservedZoneAreCutTogether)
{
    // The last two numbers are start and length: taking 10-19 and 50-59 out of 0-99 leaves 0-9,
    // 20-49 and 60-99.
    const ClusterExtent run{0, 0, 100};
    const std::vector<ClusterExtent> avoid{{0, 10, 10}, {0, 50, 10}};
    EXPECT_THAT(DefragFile::freePieces(run, avoid, std::nullopt),
                ElementsAre(ClusterExtent{0, 0, 10}, ClusterExtent{0, 20, 30}, ClusterExtent{0, 60, 40}));
    // The reserved zone is cut as well; avoided extents outside the run and
    // empty ones change nothing.
    EXPECT_THAT(DefragFile::freePieces(run, {{0, 50, 10}, {0, 200, 5}, {0, 30, 0}}, ClusterExtent{0, 0, 25}),
                ElementsAre(ClusterExtent{0, 25, 25}, ClusterExtent{0, 60, 40}));
    // A run that is covered completely gives no pieces, not one of length zero.
    EXPECT_TRUE(DefragFile::freePieces(run, {{0, 0, 100}}, std::nullopt).empty());
    EXPECT_THAT(DefragFile::freePieces({0, 40, 20}, avoid, std::nullopt),
                ElementsAre(ClusterExtent{0, 40, 10}));
}

TEST(DefragFileNames, PlaceholderNamesAreEightCharactersOfClock)
{
    // The name takes the leading five hex digits of the time, so 5F5E10AB gives 5F5E1. Shorter
    // values are not padded, as the next case shows.
    EXPECT_EQ(DefragFile::placeholderName(0x5f5e10ab), u"TOV5F5E1.DAT");
    EXPECT_EQ(DefragFile::placeholderName(0xab), u"TOVAB.DAT");
    EXPECT_EQ(DefragFile::placeholderName(static_cast<std::time_t>(-1)), u"TOVFFFFF.DAT");
}

class SpaceMakerTest : public FatImageTest {
protected:
    void SetUp() override
    {
        makeFat("-F 12 -s 4 -n TOVRA");
        // A skip inside makeFat returns only from makeFat, so SetUp has to stop by itself.
        if (IsSkipped())
            return;
        // A cluster is 4 sectors of 512 bytes, so this file takes 400 clusters, B.BIN 701 with the
        // last one partly filled, and C.TXT 300.
        put("/A.BIN", std::string(400 * 2048, 'a'));
        makeDirectory("/DIR");
        put("/B.BIN", pattern(700 * 2048 + 100));
        put("/DIR/C.TXT", pattern(300 * 2048));
        // The first file goes: free space at the start, data behind it.
        ASSERT_TRUE(run("MTOOLS_SKIP_CHECK=1 mdel -i '" + image + "' ::/A.BIN"));
        // Mounted only now, because mdel changes the image from outside and a mounted volume could
        // hold older data.
        fs = mount();
        ASSERT_TRUE(fs);
    }
    // Each cluster starts 11 letters after the one before it (2048 * 7 + 1 = 14337, which is 11
    // modulo 26), so clusters put back in the wrong order change the content. The pattern repeats
    // after 26 clusters.
    static std::string pattern(std::size_t size)
    {
        std::string data(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            data[i] = static_cast<char>('A' + (i * 7 + i / 2048) % 26);
        return data;
    }
    std::vector<std::int64_t> chainOf(const PathComponents& path) { return clustersOf(fs, path); }
    // Clusters (from the first data cluster) of the file in [first, end).
    std::size_t inside(const PathComponents& path, std::int64_t first, std::int64_t end)
    {
        std::size_t count = 0;
        for (std::int64_t n : chainOf(path))
            count += (n >= first && n < end) ? 1 : 0;
        return count;
    }
    std::int64_t clusterCount() { return static_cast<std::int64_t>(engine().getTotalDataClusters()); }
    // Turns clusters into blocks: region(100, 400) starts at block 400 and is 1600 blocks long.
    // The factor must match the 4 passed to makeSpace.
    ResizeExtent region(std::int64_t firstCluster, std::int64_t clusters)
    {
        ResizeExtent extent;
        extent.start = firstCluster * 4;
        extent.length = clusters * 4;
        return extent;
    }

    std::shared_ptr<ProprietaryLfoFilesystem> fs;
    std::ostringstream console;
};

TEST_F(SpaceMakerTest, EmptiesARegionAndReservesItWithAPlaceholder)
{
    // B.BIN starts before the region and ends inside the next one; C.TXT
    // lies behind it.
    const std::int64_t bFirst = chainOf({u"B.BIN"}).front();
    const std::int64_t first = bFirst + 500;
    // Without data of both files in the region, the test could pass without a move.
    ASSERT_GT(inside({u"B.BIN"}, first, first + 400), 0u);
    ASSERT_GT(inside({u"DIR", u"C.TXT"}, first, first + 400), 0u);
    std::vector<ResizeExtent> regions{region(first, 400), region(first + 400, 100)};
    LfoSpaceMaker maker(console);
    ASSERT_TRUE(maker.makeSpace(fs, regions, 4, 512));
    // Sizes are whole megabytes rounded down: 400 clusters are 800 KiB and print as 0MB. Each line
    // ends in a carriage return, and success adds one more.
    EXPECT_EQ(console.str(), "Creating 0MB of free space at offset " + std::to_string(first * 4 * 512 / 1048576)
                                 + "MB\rCreating 0MB of free space at offset "
                                 + std::to_string((first + 400) * 4 * 512 / 1048576) + "MB\r\r");
    ASSERT_FALSE(regions[0].name.empty());
    ASSERT_FALSE(regions[1].name.empty());
    EXPECT_NE(regions[0].name, regions[1].name);

    // Nothing was moved into the second region while the first was emptied.
    for (const PathComponents& path : {PathComponents{u"B.BIN"}, PathComponents{u"DIR", u"C.TXT"}})
        EXPECT_EQ(inside(path, first, first + 500), 0u);
    // The part of B.BIN ahead of the region stays in place, so its chain still begins at the same
    // cluster.
    EXPECT_EQ(chainOf({u"B.BIN"}).front(), bFirst);
    const auto placeholder = chainOf({regions[0].name});
    // The placeholder must fill the region exactly, from its first cluster to first + 399, or
    // other files could be written into the rest.
    ASSERT_EQ(placeholder.size(), 400u);
    EXPECT_EQ(placeholder.front(), first);
    EXPECT_EQ(placeholder.back(), first + 399);
    EXPECT_EQ(fs->getDirectoryEntry({regions[0].name})->getSize(), 400 * 2048);

    unmount();
    EXPECT_TRUE(fsckClean());
    EXPECT_TRUE(get("/B.BIN") == pattern(700 * 2048 + 100));
    EXPECT_TRUE(get("/DIR/C.TXT") == pattern(300 * 2048));
}

TEST_F(SpaceMakerTest, MovedFoldersAndTheirFilesStayWhole)
{
    // The folder's own cluster and its file's clusters leave the region.
    const std::int64_t dirCluster = chainOf({u"DIR"}).front();
    std::vector<ResizeExtent> regions{region(dirCluster, 1), region(chainOf({u"DIR", u"C.TXT"}).front(), 20)};
    LfoSpaceMaker maker(console);
    ASSERT_TRUE(maker.makeSpace(fs, regions, 4, 512));
    EXPECT_NE(chainOf({u"DIR"}).front(), dirCluster);
    fs->flush();
    unmount();
    EXPECT_TRUE(fsckClean());
    EXPECT_TRUE(get("/DIR/C.TXT") == pattern(300 * 2048));
}

TEST_F(SpaceMakerTest, StopsAtTheFirstRegionThatCannotBeEmptied)
{
    // The second region holds more data than the rest of the volume has room.
    const std::int64_t tail = clusterCount() - 10;
    // Outside the second region lie 30 clusters, 10 of them taken by the first placeholder,
    // against 1002 clusters of data. The third region is small and shows that nothing is tried
    // after a failure.
    std::vector<ResizeExtent> regions{region(tail, 10), region(0, tail - 20), region(tail - 20, 10)};
    LfoSpaceMaker maker(console);
    EXPECT_FALSE(maker.makeSpace(fs, regions, 4, 512));
    // A region finished before the failure keeps its placeholder; an empty name marks those not
    // made.
    EXPECT_FALSE(regions[0].name.empty());
    EXPECT_TRUE(regions[1].name.empty());
    EXPECT_TRUE(regions[2].name.empty());
    EXPECT_THAT(console.str(), HasSubstr("MB of free space at offset 0MB\n"));
    EXPECT_THAT(console.str(), HasSubstr("Failed to create "));
    EXPECT_EQ(console.str().back(), '\n');
    fs->flush();
    unmount();
    EXPECT_TRUE(fsckClean());
    EXPECT_TRUE(get("/B.BIN") == pattern(700 * 2048 + 100));
}

TEST_F(SpaceMakerTest, AnEmptyListTouchesNothing)
{
    std::vector<ResizeExtent> regions;
    LfoSpaceMaker maker(console);
    EXPECT_TRUE(maker.makeSpace(fs, regions, 4, 512));
    EXPECT_EQ(console.str(), "\r");
    // A region without data needs no move.
    std::vector<ResizeExtent> free{region(0, 50)};
    EXPECT_TRUE(maker.makeSpace(fs, free, 4, 512));
    EXPECT_EQ(chainOf({free[0].name}).size(), 50u);
}

TEST_F(SpaceMakerTest, AVolumeWithoutRoomFailsTheRegion)
{
    // Region covering all data and all free space: nowhere to go.
    std::vector<ResizeExtent> regions{region(0, clusterCount())};
    LfoSpaceMaker maker(console);
    EXPECT_FALSE(maker.makeSpace(fs, regions, 4, 512));
    EXPECT_TRUE(regions[0].name.empty());
    // A failed attempt must also leave a consistent volume with its file contents unchanged.
    unmount();
    EXPECT_TRUE(fsckClean());
    EXPECT_TRUE(get("/B.BIN") == pattern(700 * 2048 + 100));
}

} // namespace
