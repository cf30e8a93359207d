// Cluster chains and the free-cluster server: the chain shapes of the edge
// cases, and damaged FATs (cycles, links past the end, cross-links) that
// give status 40 or leave the other file alone, never a hang.
#include "FatTestGraph.h"

#include "Core/ByteOrder.h"

#include <gtest/gtest.h>

namespace {

using namespace FatTest;

// A FAT16 volume of one-sector clusters, with links written into both FAT
// copies before the graph is built.
class FatChain : public Fat16Volume {
protected:
    // Edits the raw image, so it has to run before a FatGraph is built on bytes_. Both copies get
    // the same value, which keeps them from disagreeing with each other.
    void link(std::uint32_t cluster, std::uint32_t value)
    {
        const Fs::FatBpb bpb(bytes_.data());
        for (std::uint32_t copy = 0; copy < bpb.getFatCount(); ++copy) {
            // The offset is in bytes and assumes 512-byte sectors. An entry takes two bytes, so
            // the entry of cluster 9 lies 18 bytes into each copy.
            const std::size_t fat = (bpb.getReservedSectorCount() + copy * bpb.getSectorsPerFat()) * 512;
            Tovra::Core::storeLittleEndian16(&bytes_[fat + cluster * 2], static_cast<std::uint16_t>(value));
        }
    }
    // Links each cluster to the next and ends the last with 0xFFFF: {2, 3, 4} writes 2 -> 3, 3 ->
    // 4 and 4 -> 0xFFFF. The list needs at least one cluster, because the loop looks one element
    // ahead.
    void chain(std::initializer_list<std::uint32_t> clusters)
    {
        const auto* c = clusters.begin();
        for (; c + 1 != clusters.end(); ++c)
            link(*c, c[1]);
        link(*c, 0xFFFF);
    }
    // Gives each extent as its position in the chain and its cluster number. The chain counts
    // clusters from 0 at the first data cluster, which the FAT numbers 2, hence the + 2.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> extents(const Fs::FatClusterChain& c)
    {
        std::vector<std::pair<std::uint64_t, std::uint32_t>> out;
        for (std::size_t i = 0; i < c.getExtentCount(); ++i)
            out.emplace_back(c.getExtentStart(i), c.getExtentFirstCluster(i) + 2);
        return out;
    }
};

TEST_F(FatChain, ShapesOfLoadLengthenShortenFreeAndMove)
{
    // Clusters 2 to 4 and 9 to 10 are two contiguous runs, so five clusters make two extents, at
    // positions 0 and 3.
    chain({2, 3, 4, 9, 10});
    link(30, 0xFFFF);
    chain({20, 21, 22, 23});
    FatGraph g(bytes_);
    const std::uint32_t free = g.freeClusters->getFreeClusterCount();
    auto c = g.chains->loadChain(2);
    // Loading does not walk the chain to its end; populate does.
    EXPECT_FALSE(c->isComplete());
    c->populate(Fs::FatClusterChain::kWholeChain);
    EXPECT_EQ(extents(*c), (std::vector<std::pair<std::uint64_t, std::uint32_t>>{{0, 2}, {3, 9}}));
    std::uint64_t remaining = 0;
    // Position 4 is the last cluster of the extent 9 to 10. The remaining count includes the
    // cluster itself, so it is 1 and not 0.
    EXPECT_EQ(c->getClusterAt(4, &remaining), 10u);
    EXPECT_EQ(remaining, 1u);
    auto single = g.chains->loadChain(30);
    single->populate(Fs::FatClusterChain::kWholeChain);
    EXPECT_TRUE(single->isComplete());
    EXPECT_EQ(single->getKnownLength(), 1u);

    // Shortening writes the new end before freeing the cluster behind it.
    c->shorten(3);
    EXPECT_EQ(g.tableSet->getEntry(4), 0xFFFFu);
    EXPECT_EQ(g.tableSet->getEntry(9), 0u);
    EXPECT_EQ(g.tableSet->getEntry(10), 0u);
    c->shorten(2);
    EXPECT_EQ(g.tableSet->getEntry(3), 0xFFFFu);
    // Going from five clusters to two has given back 4, 9 and 10.
    EXPECT_EQ(g.freeClusters->getFreeClusterCount(), free + 3);
    // A free run right behind the end extends the last extent.
    c->lengthen(4);
    // The argument is the new length, not the number to add: from two clusters to four takes 4 and
    // 5, and the free count drops by 2.
    EXPECT_EQ(c->getExtentCount(), 1u);
    EXPECT_EQ(c->getClusterAt(3), 5u);
    EXPECT_EQ(g.freeClusters->getFreeClusterCount(), free + 1);
    c->freeClusterChain();
    EXPECT_EQ(g.freeClusters->getFreeClusterCount(), free + 5);

    auto moved = g.chains->loadChain(20);
    // Positions 1 and 2, clusters 21 and 22, go to 40 and 41. The link into the run (20 -> 40) and
    // the one out of it (41 -> 23) have to be rewritten too, and the old clusters become free.
    moved->moveClusters(1, 40, 2);
    EXPECT_EQ(extents(*moved), (std::vector<std::pair<std::uint64_t, std::uint32_t>>{{0, 20}, {1, 40}, {3, 23}}));
    EXPECT_EQ(g.tableSet->getEntry(20), 40u);
    EXPECT_EQ(g.tableSet->getEntry(40), 41u);
    EXPECT_EQ(g.tableSet->getEntry(41), 23u);
    EXPECT_EQ(g.tableSet->getEntry(21), 0u);
    EXPECT_EQ(g.tableSet->getEntry(22), 0u);
}

// Damaged chains fail with status 40 and change nothing on the volume.
TEST_F(FatChain, DamagedChainsAreStatus40AndTouchNothing)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> links;
        std::uint32_t first;
    };
    // Each row breaks a chain in another way. 0xFFF0 is neither a data cluster nor an end mark,
    // and 0xFFF7 marks a bad cluster. In the row with the free cluster, entry 3 is 0, so the chain
    // stops without an end mark.
    const Case cases[] = {
        {"cycle", {{2, 3}, {3, 4}, {4, 2}}, 2},
        {"self link", {{5, 5}}, 5},
        {"link past the data area", {{2, 3}, {3, 0xFFF0}}, 2},
        {"link into a free cluster", {{2, 3}}, 2},
        {"link to entry 1", {{2, 1}}, 2},
        {"bad cluster inside", {{2, 0xFFF7}}, 2},
    };
    for (const Case& c : cases) {
        // SetUp runs again ahead of each row's links, so that the damage of one row is not mixed
        // with that of the next.
        SetUp();
        for (const auto& [cluster, value] : c.links)
            link(cluster, value);
        const std::vector<std::uint8_t> before = bytes_;
        FatGraph g(bytes_);
        EXPECT_EQ(statusOf([&] { g.chains->loadChain(c.first)->populate(Fs::FatClusterChain::kWholeChain); }), 40)
            << c.name;
        EXPECT_EQ(statusOf([&] { g.streams->deleteStream(c.first); }), 40) << c.name;
        // Keeping just the first cluster is refused as well, so the rest of the chain has to be
        // checked before the new end is written.
        EXPECT_EQ(statusOf([&] { g.chains->loadChain(c.first)->shorten(1); }), 40) << c.name;
        EXPECT_EQ(statusOf([&] { g.streams->getClusterStream(c.first)->getClusterStream()->getLength(); }), 40)
            << c.name;
        // Changes still held by the graph would be missed without the flush.
        g.flush();
        EXPECT_EQ(g.bytes(), before) << c.name;
    }
    FatGraph g(bytes_);
    // Data clusters are numbered 2 to clusters + 1, so 0, 1 and clusters + 2 lie just outside on
    // either side, and 0xFFF8 is an end mark. loadChain refuses these starts at once, with no
    // populate needed.
    for (std::uint32_t first : {0u, 1u, g.clusters + 2, 0xFFF8u})
        EXPECT_EQ(statusOf([&] { g.chains->loadChain(first); }), 40) << first;
}

// Two chains share a tail: freeing or shortening one never frees the
// other's clusters.
TEST_F(FatChain, CrossLinkedChainsKeepTheOtherFilesClusters)
{
    chain({10, 11, 12});
    link(20, 11);
    const std::vector<std::uint8_t> before = bytes_;
    {
        FatGraph g(bytes_);
        // Cluster 11 is also linked from 10, so freeing stops there and gives back cluster 20
        // alone.
        g.chains->loadChain(20)->freeClusterChain();
        EXPECT_EQ(g.tableSet->getEntry(20), 0u);
        EXPECT_EQ(g.tableSet->getEntry(10), 11u);
        EXPECT_EQ(g.tableSet->getEntry(11), 12u);
        EXPECT_EQ(g.tableSet->getEntry(12), 0xFFFFu);
    }
    {
        FatGraph g(bytes_);
        g.chains->loadChain(10)->freeClusterChain();
        EXPECT_EQ(g.tableSet->getEntry(10), 0u);
        // Entry 20 is linked again in this second graph, so what the first one freed did not reach
        // bytes_. Each block starts from the same cross-linked image.
        EXPECT_EQ(g.tableSet->getEntry(20), 11u);
        EXPECT_EQ(g.tableSet->getEntry(12), 0xFFFFu);
    }
    {
        FatGraph g(bytes_);
        // A length of 2 would write the end mark into 11 and cut 12 off the chain that starts at
        // 10. A length of 1 ends at 20, which no other chain uses.
        EXPECT_EQ(statusOf([&] { g.chains->loadChain(20)->shorten(2); }), 40);
        g.chains->loadChain(20)->shorten(1);
        EXPECT_EQ(g.tableSet->getEntry(20), 0xFFFFu);
        EXPECT_EQ(g.tableSet->getEntry(11), 12u);
        EXPECT_EQ(g.tableSet->getEntry(12), 0xFFFFu);
    }
    // A chain whose first cluster another chain links owns nothing.
    chain({30, 31});
    // Now 12 leads into 30, so the clusters from 30 on also belong to the chain that starts at 10.
    link(12, 30);
    FatGraph g(bytes_);
    g.chains->loadChain(30)->freeClusterChain();
    EXPECT_EQ(g.tableSet->getEntry(30), 31u);
}

// A chain that runs into a cluster a directory entry names (another
// file's first) keeps off it as off a cluster another chain links.
TEST_F(FatChain, AChainRunningIntoAFilesFirstClusterLeavesThatFile)
{
    // 40 is the start of the chain under test and must not count against it, 42 is the start of
    // another file inside it, and 7 has no part in it.
    struct Named : Fs::FatNamedClusters {
        std::vector<std::uint32_t> getNamedClusters() override { return {40, 42, 7}; }
    } named;
    chain({40, 41, 42, 43});
    FatGraph g(bytes_);
    // Builds the chain directly so that it can be given the named clusters, and anew on each call
    // so that it reads the current table. The chain gets a pointer to named, which has to outlive
    // it.
    const auto load = [&] {
        return std::make_shared<Fs::FatClusterChain>(*g.tableSet, *g.freeClusters, *g.classifier, g.guard.flag(),
                                                     40u, &named);
    };
    EXPECT_EQ(statusOf([&] { load()->shorten(3); }), 40) << "a kept cluster is another file's";
    EXPECT_EQ(g.tableSet->getEntry(42), 43u);
    // Frees 41 and stops at 42, which stays the intact start of the other file.
    load()->shorten(1);
    EXPECT_EQ(g.tableSet->getEntry(40), 0xFFFFu);
    EXPECT_EQ(g.tableSet->getEntry(41), 0u);
    EXPECT_EQ(g.tableSet->getEntry(42), 43u);
    EXPECT_EQ(g.tableSet->getEntry(43), 0xFFFFu);
    // Puts back the links that shorten cut, so that freeing meets the same chain of four.
    g.tableSet->setEntry(40, 41);
    g.tableSet->setEntry(41, 42);
    load()->freeClusterChain();
    EXPECT_EQ(g.tableSet->getEntry(40), 0u);
    EXPECT_EQ(g.tableSet->getEntry(41), 0u);
    EXPECT_EQ(g.tableSet->getEntry(42), 43u);
    EXPECT_EQ(g.tableSet->getEntry(43), 0xFFFFu);
}

TEST_F(FatChain, FreeClusterServerRunsAndCounts)
{
    FatGraph g(bytes_);
    const std::uint32_t free = g.freeClusters->getFreeClusterCount();
    EXPECT_EQ(free, g.clusters) << "an empty volume";
    // With nothing allocated the used count is already 2, so used and free together make clusters
    // + 2, the number of FAT entries including the two ahead of cluster 2.
    EXPECT_EQ(g.freeClusters->getUsedClusterCount(), 2u);
    // Marking a run used also links it into a chain with an end mark.
    g.freeClusters->setClustersUsed(10, 3);
    EXPECT_EQ(g.tableSet->getEntry(10), 11u);
    EXPECT_EQ(g.tableSet->getEntry(11), 12u);
    EXPECT_EQ(g.tableSet->getEntry(12), 0xFFFFu);
    g.freeClusters->setClustersUsed(2, 5);
    std::uint32_t found = 0;
    // Five clusters are asked for, but just 7, 8 and 9 are free before the run at 10. The call
    // gives that shorter run, so a caller has to look at found. It also takes the clusters: 3 + 5
    // + 3 = 11 are gone from the free count.
    EXPECT_EQ(g.freeClusters->getFreeClusters(5, found), 7u);
    EXPECT_EQ(found, 3u) << "the run up to cluster 10";
    EXPECT_EQ(g.freeClusters->getFreeClusterCount(), free - 11);
    // Status 20 is the read-only refusal, apart from the 40 of a damaged chain.
    g.guard.setReadOnly(true);
    EXPECT_EQ(statusOf([&] { g.freeClusters->setClustersFree(2, 1); }), 20);
    EXPECT_EQ(statusOf([&] { g.chains->loadChain(2)->lengthen(9); }), 20);
}

} // namespace
