/*
 * Checks the cluster map, which keeps used clusters as a linked list of runs in ascending order.
 * While the clusters just below the ceiling are free, the list ends in a zero-length closing run
 * at the ceiling. The tests take, record, release or protect runs and then compare the whole list,
 * so an unwanted split, merge or leftover node shows. The later tests also cover the node pool,
 * the consistency check, the printed listing and the diagnostic switch.
 */
#include "EngineErrorFixture.h"

#include "tovra/src/core/base/MessageIds/NtfsMessageIds.h"
#include "tovra/src/core/drivers/Ntfs/ClusterMap/ClusterMap.h"
#include "tovra/src/core/drivers/Ntfs/Context/NtfsDriverContext.h"
#include "tovra/src/core/run/RunOptions/NtfsEngineState.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace Tovra;
using namespace Tovra::Ntfs;

namespace {

using Runs = std::vector<std::pair<std::int64_t, std::int64_t>>;

// Owns one driver context and one map for a test. The destructor cleans the map whatever the test
// did, so cleanupClusterMap has to accept a map that was already cleaned or whose last init was
// refused.
class ClusterMapTest : public Tovra::Testing::EngineErrorFixture {
protected:
    ClusterMapTest() : driver(nullptr, nullptr) {}
    ~ClusterMapTest() override { cleanupClusterMap(driver, &map); }

    // A failed ASSERT here returns from this helper only; the calling test goes on.
    void init(std::int64_t clusters) { ASSERT_TRUE(initClusterMap(driver, nullptr, &map, clusters, false)); }
    // Records the runs at their own places.
    void record(const Runs& runs)
    {
        // The last argument asks for the floor to be put back, so recording leaves later searches
        // starting where they did before.
        for (const auto& [start, length] : runs)
            ASSERT_TRUE(getClusterRunAt(driver, &map, start, length, true)) << start;
    }
    Runs runs() const
    {
        Runs out;
        // The closing run is copied too, which is why expected lists contain entries such as {100,
        // 0}.
        for (const ClusterRun* run = map.root; run != nullptr; run = run->next)
            out.emplace_back(run->start, run->length);
        return out;
    }

    NtfsDriverContext driver;
    ClusterMap map;
};

TEST_F(ClusterMapTest, FreshMapTakesEverythingOnce)
{
    init(100);
    EXPECT_EQ(runs(), (Runs{{100, 0}}));
    EXPECT_EQ(map.nodesInUse, 1u);
    std::int64_t start = -1;
    EXPECT_TRUE(getClusterRun(driver, &map, 100, start));
    EXPECT_EQ(start, 0);
    EXPECT_EQ(runs(), (Runs{{0, 100}}));
    // The taken run reaches the ceiling, so no closing run is needed and the count stays at one
    // node.
    EXPECT_EQ(map.nodesInUse, 1u);
    EXPECT_FALSE(getClusterRun(driver, &map, 1, start));
    EXPECT_EQ(runs(), (Runs{{0, 100}}));
}

TEST_F(ClusterMapTest, SearchesFirstFitFromTheFloorAndMerges)
{
    init(100);
    // Leaves the gaps 10 to 19 and 30 to 99. The larger holds 70 clusters, so a request for 71
    // misses by one.
    record({{0, 10}, {20, 10}});
    std::int64_t start = -1;
    // Too large for any gap: nothing changes.
    const std::uint32_t nodes = map.nodesInUse;
    EXPECT_FALSE(getClusterRun(driver, &map, 71, start));
    EXPECT_EQ(map.nodesInUse, nodes);
    EXPECT_EQ(runs(), (Runs{{0, 10}, {20, 10}, {100, 0}}));
    // The gap is filled and the three pieces merge.
    EXPECT_TRUE(getClusterRun(driver, &map, 10, start));
    EXPECT_EQ(start, 10);
    EXPECT_EQ(runs(), (Runs{{0, 30}, {100, 0}}));
    // A floor inside a used run: the search starts at its end.
    ASSERT_TRUE(setClusterFloor(driver, &map, 5));
    EXPECT_TRUE(getClusterRun(driver, &map, 5, start));
    EXPECT_EQ(start, 30);
    EXPECT_EQ(driver.getErrorCount(), 0);
}

TEST_F(ClusterMapTest, RecordingAtAnExplicitCluster)
{
    init(100);
    // The second run ends at 20 + 80 = 100, the ceiling, so the list has no closing run.
    record({{0, 10}, {20, 80}});
    EXPECT_EQ(runs(), (Runs{{0, 10}, {20, 80}}));
    EXPECT_TRUE(getClusterRunAt(driver, &map, 12, 4, true));
    EXPECT_EQ(runs(), (Runs{{0, 10}, {12, 4}, {20, 80}}));
    EXPECT_EQ(getClusterFloor(driver, &map), 0);
    // Cluster 8 is taken: refused, and without the restore flag the floor stays.
    EXPECT_FALSE(getClusterRunAt(driver, &map, 8, 1, false));
    EXPECT_EQ(getClusterFloor(driver, &map), 8);
    // Clusters 14 and 15 belong to the run at 12. The free gap is 16 to 19, so four clusters from
    // 16 fit and a fifth would meet the run at 20. Identifying only asks: the list below is
    // unchanged.
    EXPECT_FALSE(identifyClusterRunAt(driver, &map, 14, 2, true));
    EXPECT_TRUE(identifyClusterRunAt(driver, &map, 16, 4, true));
    EXPECT_FALSE(identifyClusterRunAt(driver, &map, 16, 5, true));
    EXPECT_EQ(runs(), (Runs{{0, 10}, {12, 4}, {20, 80}}));
}

TEST_F(ClusterMapTest, ReleasingPieces)
{
    struct Case {
        std::int64_t start;
        std::int64_t count;
        bool result;
        Runs after;
    };
    // Each case starts from {0, 10}, {30, 10}, {60, 40}. Releasing 3 at 32 cuts the run 30 to 39
    // into 30 to 31 and 35 to 39; 6 at 35 is refused because cluster 40 is already free.
    const Case cases[] = {
        // The whole last run: a closing run at the ceiling.
        {60, 40, true, {{0, 10}, {30, 10}, {100, 0}}},
        // Its last clusters: shorter, and a closing run.
        {90, 10, true, {{0, 10}, {30, 10}, {60, 30}, {100, 0}}},
        {0, 10, true, {{30, 10}, {60, 40}}},
        {0, 4, true, {{4, 6}, {30, 10}, {60, 40}}},
        {32, 3, true, {{0, 10}, {30, 2}, {35, 5}, {60, 40}}},
        // Spanning a gap or two runs, or free clusters: refused.
        {5, 30, false, {{0, 10}, {30, 10}, {60, 40}}},
        {12, 3, false, {{0, 10}, {30, 10}, {60, 40}}},
        {35, 6, false, {{0, 10}, {30, 10}, {60, 40}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << "+" << c.count);
        cleanupClusterMap(driver, &map);
        init(100);
        record({{0, 10}, {30, 10}, {60, 40}});
        EXPECT_EQ(releaseClusterRunPrim(driver, &map, c.start, c.count), c.result);
        EXPECT_EQ(runs(), c.after);
    }
}

TEST_F(ClusterMapTest, FloorAndProtectedRun)
{
    init(100);
    // The floor must be a cluster of the map: 99 is the last one, 100 is the ceiling.
    EXPECT_FALSE(setClusterFloor(driver, &map, 100));
    EXPECT_TRUE(setClusterFloor(driver, &map, 99));
    // Back to 0, since a floor of 99 would leave no room for the 20 clusters protected below.
    ASSERT_TRUE(setClusterFloor(driver, &map, 0));

    // Nonzero values show that a release with nothing protected succeeds and still writes both
    // outputs.
    std::int64_t start = 7;
    std::int64_t length = 7;
    EXPECT_TRUE(releaseProtectedClusters(driver, &map, &start, &length));
    EXPECT_EQ(start, 0);
    EXPECT_EQ(length, 0);

    std::int64_t first = -1;
    EXPECT_TRUE(protectClusters(driver, &map, first, 20));
    EXPECT_EQ(first, 0);
    std::int64_t second = -1;
    // One protected run at a time: refused although 80 clusters are free, and accepted again once
    // the first is released.
    EXPECT_FALSE(protectClusters(driver, &map, second, 5));
    EXPECT_TRUE(releaseProtectedClusters(driver, &map, &start, &length));
    EXPECT_EQ(start, 0);
    EXPECT_EQ(length, 20);
    EXPECT_EQ(runs(), (Runs{{100, 0}}));
    EXPECT_TRUE(protectClusters(driver, &map, second, 5));
}

TEST_F(ClusterMapTest, PoolGrowsByBlocksAndCleanupKeepsTheFlag)
{
    ASSERT_TRUE(initClusterMap(driver, nullptr, &map, 10000, true));
    // Every other cluster: more runs than one block of nodes holds.
    for (std::int64_t c = 0; c < 1000; c += 2)
        ASSERT_TRUE(getClusterRunAt(driver, &map, c, 1, true));
    // 500 runs that never touch, at 0, 2 and so on to 998, plus the closing run.
    EXPECT_EQ(map.nodesInUse, 501u);
    ASSERT_NE(map.nodeBlocks, nullptr);
    EXPECT_NE(map.nodeBlocks->previous, nullptr);
    cleanupClusterMap(driver, &map);
    EXPECT_EQ(map.root, nullptr);
    EXPECT_EQ(map.nodeBlocks, nullptr);
    EXPECT_EQ(map.nodesInUse, 0u);
    EXPECT_EQ(map.ceiling, 0);
    EXPECT_EQ(map.readOnly, 1);
    EXPECT_FALSE(initClusterMap(driver, nullptr, &map, 0, false));
    EXPECT_FALSE(initClusterMap(driver, nullptr, nullptr, 10, false));
}

TEST_F(ClusterMapTest, MergeableRunsAreReportedAndListed)
{
    init(50);
    record({{0, 5}, {10, 5}});
    checkClusterRuns(driver, &map);
    EXPECT_EQ(driver.getErrorCount(), 0);
    // Releasing never merges, so touching runs can only be made by hand.
    map.root->length = 10;
    checkClusterRuns(driver, &map);
    EXPECT_EQ(driver.getLastErrorId(), static_cast<int>(ERROR_2_CONTIGUOUS_MERGEABLE_BLOCKS_ENCOUNTERED));
    map.root->length = 5;

    std::ostringstream out;
    DisplayClusterRuns(driver, &map, out);
    // Next is start plus length, and Gap is the distance from there to the following run: 10 - 5 =
    // 5, then 50 - 15 = 35.
    EXPECT_EQ(out.str(), "\n\t\t---------------------------------------------------\n"
                         "\t\tCluster Allocation Map\n"
                         "\t\t---------------------------------------------------\n"
                         "\t\tStart: 0 Length: 5 Next: 5\n"
                         "\t\t\t\t\t\t\tGap: 5\n"
                         "\t\tStart: 10 Length: 5 Next: 15\n"
                         "\t\t\t\t\t\t\tGap: 35\n"
                         "\t\tStart: 50 Length: 0 Next: 50\n"
                         "\n");
}

// -NTD (the option it clears): every run taken checks the map, and a broken
// precondition is the internal error instead of a quiet false.
TEST_F(ClusterMapTest, DiagnosticCheckingFollowsTheSwitch)
{
    // The options outlive this test, so a destructor resets the switch even when an ASSERT returns
    // early.
    struct Restore {
        ~Restore() { ntfsEngineOptions().ntfsSkipInternalChecks = true; }
    } restore;
    for (const bool checked : {false, true}) {
        SCOPED_TRACE(checked ? "-NTD" : "without -NTD");
        // Set before the context is constructed, because diagnosticsOff is expected to hold the
        // setting from then on.
        ntfsEngineOptions().ntfsSkipInternalChecks = !checked;
        NtfsDriverContext context(nullptr, nullptr);
        EXPECT_EQ(context.values.diagnosticsOff, checked ? 0 : 1);
        ClusterMap made;
        ASSERT_TRUE(initClusterMap(context, nullptr, &made, 50, false));
        ASSERT_TRUE(getClusterRunAt(context, &made, 0, 5, true));
        ASSERT_TRUE(getClusterRunAt(context, &made, 10, 5, true));
        made.root->length = 10; // touching runs, as no taking makes them
        ASSERT_TRUE(getClusterRunAt(context, &made, 30, 5, true));
        // The run at 30 is taken either way; with checking on, the touching pair elsewhere in the
        // map is reported as well.
        EXPECT_EQ(context.getLastErrorId(),
                  checked ? static_cast<int>(ERROR_2_CONTIGUOUS_MERGEABLE_BLOCKS_ENCOUNTERED) : 0);
        made.root->length = 5;
        cleanupClusterMap(context, &made);

        std::string raised;
        try {
            EXPECT_FALSE(initClusterMap(context, nullptr, &made, 0, false));
        } catch (const Tovra::GError& error) {
            raised = error.getText();
        }
        // rfind with position 0 tests for a prefix: 0 when the text begins with it, npos
        // otherwise, as for the empty text when nothing was thrown.
        EXPECT_EQ(raised.rfind("Assertion failed: noClusters, file ", 0), checked ? 0u : std::string::npos) << raised;
    }
}

} // namespace
