// Cluster streams, the fixed root region and the cluster-stream server with
// its proxies: one open object per first cluster, closed when the last
// proxy goes, closed proxies raising status 16; the read-only guard.
#include "FatTestGraph.h"

#include <gtest/gtest.h>

namespace {

using namespace FatTest;

using FatStreams = Fat16Volume;

TEST_F(FatStreams, ClusterStreamRunsAndGrowth)
{
    FatGraph& g = *graph_;
    // Clusters 10, 11, 12, 20, 21: two requests, the second 3 clusters on.
    g.freeClusters->setClustersUsed(10, 3);
    // This replaces the end mark of the chain 10, 11, 12 with a link to 20, joining it to the run
    // marked next.
    g.tableSet->setEntry(12, 20);
    g.freeClusters->setClustersUsed(20, 2);
    auto stream = g.streams->getClusterStream(10);
    Fs::FatClusterStream& s = *stream->getClusterStream();
    std::vector<std::uint8_t> buffer(5 * 512);
    // Building the chain read the table too. After this the log must hold just the two data
    // requests, so the lookups have to come from chunks already cached.
    g.device->reads.clear();
    EXPECT_EQ(s.readAt(0, buffer.data(), 5, false), 5u);
    const std::uint64_t data = g.bpb.getFirstDataSector();
    ASSERT_EQ(g.device->reads.size(), 2u);
    // Clusters are one sector here and numbering starts at 2: cluster 10 is data + 8 and cluster
    // 20 is data + 18. Adjacent clusters merge into one request.
    EXPECT_EQ(g.device->reads[0], (DiskTest::CountingDevice::Range{data + 8, 3}));
    EXPECT_EQ(g.device->reads[1], (DiskTest::CountingDevice::Range{data + 18, 2}));
    EXPECT_EQ(s.readAt(3, buffer.data(), 4, false), 2u) << "two clusters before the end";
    // Three clusters at index 6 of a five-cluster chain lengthen it to 9.
    EXPECT_EQ(s.writeAt(6, buffer.data(), 3, false), 3u);
    EXPECT_EQ(s.getLength(), 9u);
    // Cutting from the tail keeps clusters 10 and 11, so the stream's first cluster, which is also
    // its key in the server, stays the same.
    EXPECT_EQ(s.setLength(2), 2u);
    EXPECT_EQ(s.getFirstCluster(), 10u);

    std::vector<Fs::FatIoRequest> deferred;
    g.device->writes.clear();
    // Clusters 10 and 11 are adjacent, so one request is queued for the caller to issue; the
    // device sees nothing yet.
    EXPECT_EQ(s.deferredWriteAt(0, buffer.data(), 2, false, deferred), 2u);
    EXPECT_EQ(deferred.size(), 1u);
    EXPECT_TRUE(g.device->writes.empty());

    // No free cluster left: create is status 26, a write falls short.
    std::uint32_t found = 0;
    // Each pass takes one free run until 0 reports that none is left. The run's first cluster is
    // worked out as the hint minus the run's length, which relies on the hint resting just past
    // the run found.
    while (g.freeClusters->getFreeClusters(0xFFFF, found) != 0)
        g.freeClusters->setClustersUsed(g.freeClusters->getNextFreeHint() - found, found);
    EXPECT_EQ(statusOf([&] { g.streams->createStream(); }), 26);
    // The chain has two clusters, so index 2 needs growth from the start, and with no free cluster
    // nothing is written. A full volume shows up in the returned count, not as an error.
    EXPECT_EQ(s.writeAt(2, buffer.data(), 3, false), 0u);
    g.guard.setReadOnly(true);
    // Cluster 0 exists and needs no allocation, yet the write is refused; so is the shrink to one
    // cluster below.
    EXPECT_EQ(statusOf([&] { s.writeAt(0, buffer.data(), 1, false); }), 20);
    EXPECT_EQ(statusOf([&] { s.setLength(1); }), 20);
    EXPECT_EQ(statusOf([&] { g.streams->createStream(); }), 20);
    EXPECT_EQ(statusOf([&] { g.streams->deleteStream(10); }), 20);
}

TEST_F(FatStreams, RootRegionNeverChangesSize)
{
    FatGraph& g = *graph_;
    auto root = g.streams->getStream(0);
    Fs::FatDirectoryStream& r = *root->get();
    // The length is counted in sectors: 512 root entries of 32 bytes fill 32 sectors.
    EXPECT_EQ(r.getLength(), 32u);
    EXPECT_EQ(r.getFirstCluster(), 0u);
    std::vector<std::uint8_t> buffer(4 * 512);
    g.device->reads.clear();
    EXPECT_EQ(r.readAt(30, buffer.data(), 4, false), 2u);
    // The region lies directly before the data area, so index 30 is first data sector - 32 + 30,
    // or 2 before it. The request for four sectors is cut to the two that remain.
    EXPECT_EQ(g.device->reads.at(0), (DiskTest::CountingDevice::Range{g.bpb.getFirstDataSector() - 2, 2}));
    EXPECT_EQ(r.readAt(32, buffer.data(), 1, false), 0u);
    // A resize is ignored without an error, and the unchanged length is returned.
    EXPECT_EQ(r.setLength(64), 32u);
    EXPECT_EQ(r.getClusterChain(), nullptr);
    g.guard.setReadOnly(true);
    // Index 40 lies past the end, where there is nothing to write, but the read-only refusal still
    // comes.
    EXPECT_EQ(statusOf([&] { r.writeAt(40, buffer.data(), 1, false); }), 20);
}

TEST_F(FatStreams, OneOpenStreamPerFirstClusterAndClosedProxies)
{
    FatGraph& g = *graph_;
    auto a = g.streams->createStream();
    auto b = g.streams->createStream();
    // The number is kept because the stream is looked up and deleted by it later, when the proxy
    // can no longer be asked.
    const std::uint32_t first = a->getClusterStream()->getFirstCluster();
    EXPECT_NE(first, b->getClusterStream()->getFirstCluster());
    EXPECT_EQ(g.streams->getOpenStreamCount(), 2u);
    {
        auto again = g.streams->getClusterStream(first);
        EXPECT_NE(again.get(), a.get()) << "a new proxy";
        EXPECT_EQ(again->getClusterStream(), a->getClusterStream()) << "over one stream";
        // Copying a handle shares the same proxy and raises its count to 2, unlike another lookup,
        // which makes a new proxy.
        Fs::CountedPtr<Fs::FatClusterStreamProxy> base = again;
        EXPECT_EQ(again.useCount(), 2);
    }
    EXPECT_EQ(g.streams->getOpenStreamCount(), 2u) << "a's proxy still holds it";
    // This was the sole handle on b's proxy, so its stream closes and the count drops from 2 to 1.
    b = {};
    EXPECT_EQ(g.streams->getOpenStreamCount(), 1u);

    // Deleting an open stream frees its chain; its proxies raise status 16.
    const std::uint32_t free = g.freeClusters->getFreeClusterCount();
    g.streams->deleteStream(first);
    // A newly created stream owns one cluster, hence exactly one more is free.
    EXPECT_EQ(g.freeClusters->getFreeClusterCount(), free + 1);
    EXPECT_EQ(statusOf([&] { a->get(); }), 16);
    EXPECT_EQ(statusOf([&] { a->getClusterStream(); }), 16);
    // The proxy outlives its deleted stream, so releasing it now must not disturb the server.
    a = {};
    EXPECT_EQ(g.streams->getOpenStreamCount(), 0u);

    // The root region stays open whatever its proxies do; close closes all.
    auto root = g.streams->getStream(0);
    root = {};
    auto kept = g.streams->createStream();
    // The server files the open stream under its new first cluster; a lookup of 500 then has to
    // find the object that kept already holds instead of opening a second one.
    g.streams->streamMoved(kept->getClusterStream()->getFirstCluster(), 500);
    EXPECT_EQ(g.streams->getClusterStream(500)->getClusterStream(), kept->getClusterStream());
    g.streams->close();
    EXPECT_EQ(g.streams->getOpenStreamCount(), 0u);
    EXPECT_EQ(statusOf([&] { kept->get(); }), 16);
    // A closed server refuses new lookups with 12, even of the root, while proxies handed out
    // earlier raise 16.
    EXPECT_EQ(statusOf([&] { g.streams->getStream(0); }), 12);
}

TEST(XFatError, DescribesTheStatusAndTheReadOnlyGuardRefuses)
{
    try {
        Fs::raiseFatError(TOVRA_HERE, 40, "Bad cluster chain");
    } catch (const Fs::XFatError& error) {
        std::ostringstream out;
        error.describe(out);
        // Searching backwards from position 0 can match at the very start alone, so this tests for
        // a prefix.
        EXPECT_EQ(out.str().rfind("An error occurred on a FAT filesystem\nFilesystem error (40): ", 0), 0u)
            << out.str();
        EXPECT_NE(out.str().find("Corrupt meta data: Bad cluster chain"), std::string::npos) << out.str();
        // The clone belongs to the caller. The cast to a reference throws if the copy lost its
        // concrete type, so it checks that as well as the status.
        const std::unique_ptr<Tovra::Core::GeneralException> copy(error.clone());
        EXPECT_EQ(dynamic_cast<Fs::XFatError&>(*copy).getStatus().code(), 40);
    }
    Fs::FatReadOnlyEnforcer guard;
    EXPECT_EQ(statusOf([&] { Fs::FatReadOnlyEnforcer::check(guard.flag()); }), 0);
    // A null flag counts as writable, so a caller without a guard passes the check.
    EXPECT_EQ(statusOf([&] { Fs::FatReadOnlyEnforcer::check(nullptr); }), 0);
    guard.setReadOnly(true);
    EXPECT_EQ(statusOf([&] { Fs::FatReadOnlyEnforcer::check(guard.flag()); }), 20);
}

} // namespace
