#include "Disk/TreeHelpers/FindFreeSpaceVisitor.h"

#include "Disk/PartitionNode/PartitionNodeDisk.h"
#include "Disk/TreeHelpers/TreeHelpers.h"
#include "Disk/VolumeProperties/VolumeProperties.h"
#include "PartitionNode/GraphTestSupport.h"

#include <gtest/gtest.h>

#include <optional>

namespace Tovra::Disk {
namespace {

using Utilities::PropertySet;

constexpr std::int64_t kBlock = 512;

struct Request {
    std::optional<std::int64_t> minimum{}, maximum{}, preferred{}, start{}, preferredStart{}; // blocks, extent 0
    std::optional<std::uint64_t> volumeMinimumBytes{}, volumeMaximumBytes{};
    std::uint32_t allocateType = 0;
    bool first = false, last = false, best = false, worst = false;

    PropertySet set() const
    {
        VolumeProperties p;
        p.addExtent();
        if (minimum) p.setExtentMinimumSize(0, *minimum * kBlock);
        if (maximum) p.setExtentMaximumSize(0, *maximum * kBlock);
        if (preferred) p.setExtentPreferredSize(0, *preferred * kBlock);
        if (start) p.setExtentStart(0, *start * kBlock);
        if (preferredStart) p.setExtentPreferredStart(0, *preferredStart * kBlock);
        if (volumeMinimumBytes) p.setMinimumSize(*volumeMinimumBytes);
        if (volumeMaximumBytes) p.setMaximumSize(*volumeMaximumBytes);
        p.setAllocateType(allocateType);
        p.setFindFirst(first);
        p.setFindLast(last);
        p.setFindBestFit(best);
        p.setFindWorstFit(worst);
        PropertySet s;
        p.write(s);
        return s;
    }
};

// Free regions of one root node on a 1 MiB image (its block 0 is block 0 of the disk).
class FreeSpaceTest : public GraphTest::GraphFixture {
protected:
    FreeSpaceTest() : disk(std::make_shared<PartitionNodeDisk>(GraphTest::openImage(folder.image("d.img", 1 << 20)))) {}

    std::vector<FreeSpaceCandidate> candidates(const Request& r,
                                               const std::vector<std::pair<std::int64_t, std::int64_t>>& regions)
    {
        FindFreeSpaceVisitor visitor(0, r.set(), kBlock);
        for (const auto& [a, b] : regions) {
            visitor.addFreeSpace(disk.get(), a, b, false, 0, false, r.allocateType, false, nullptr, 0, 0);
        }
        return visitor.getFreeSpaces();
    }

    // The chosen candidate as (start, size), or (-1, -1) when none.
    std::pair<std::int64_t, std::int64_t> choose(const Request& r,
                                                 const std::vector<std::pair<std::int64_t, std::int64_t>>& regions)
    {
        FindFreeSpaceVisitor visitor(0, r.set(), kBlock);
        FreeSpaceCandidate chosen;
        if (!visitor.selectFreeSpace(0, candidates(r, regions), r.set(), chosen)) {
            return {-1, -1};
        }
        return {chosen.start, chosen.size};
    }

    std::shared_ptr<PartitionNodeDisk> disk;
};

TEST_F(FreeSpaceTest, SelectionTable)
{
    const std::vector<std::pair<std::int64_t, std::int64_t>> three = {{0, 100}, {200, 250}, {300, 380}};
    struct Case {
        const char* what;
        Request request;
        std::vector<std::pair<std::int64_t, std::int64_t>> regions;
        std::pair<std::int64_t, std::int64_t> expected;
    };
    Request best{.maximum = 40};
    best.best = true;
    Request worst{.maximum = 40};
    worst.worst = true;
    Request last{.maximum = 40};
    last.last = true;
    Request firstAndLast{.maximum = 40};
    firstAndLast.first = firstAndLast.last = true;
    Request atEnd{.maximum = 40};
    atEnd.allocateType = 1;
    const Case cases[] = {
        {"no free space", {.maximum = 40}, {}, {-1, -1}},
        {"default takes the first in disk order", {.maximum = 40}, three, {0, 40}},
        {"best fit takes the 50-block region", best, three, {200, 40}},
        {"worst fit takes the 100-block region", worst, three, {0, 40}},
        {"last takes the last found", last, three, {300, 40}},
        {"first and last: last keeps the one left", firstAndLast, three, {0, 40}},
        {"allocate type 1 anchors at the region's end", atEnd, three, {60, 40}},
        {"region below the minimum", {.minimum = 60, .maximum = 60}, {{0, 50}}, {-1, -1}},
        {"a smaller region takes what it has", {.minimum = 10, .maximum = 60}, {{0, 50}}, {0, 50}},
        {"fixed start inside", {.minimum = 20, .maximum = 20, .start = 210}, three, {210, 20}},
        {"fixed start outside every region", {.minimum = 20, .maximum = 20, .start = 150}, three, {-1, -1}},
        {"preferred start inside a region", {.maximum = 20, .preferredStart = 320}, three, {320, 20}},
        {"preferred start near a region's end is pulled in", {.minimum = 30, .maximum = 30, .preferredStart = 370},
         three, {350, 30}},
        {"preferred start behind a region anchors at its end", {.maximum = 20, .preferredStart = 150}, {{0, 100}},
         {80, 20}},
        {"preferred size: 70 beats 50, 60 stays, first of them wins", {.maximum = 100, .preferred = 60},
         {{0, 50}, {100, 170}, {200, 260}}, {100, 60}},
        {"volume minimum of 30 blocks over an extent maximum of 20",
         {.maximum = 20, .volumeMinimumBytes = 15360}, {{0, 40}}, {0, 30}},
        {"volume minimum above what is available keeps the extent size",
         {.maximum = 20, .volumeMinimumBytes = 15360}, {{0, 25}}, {0, 20}},
        {"volume maximum below the extent size", {.maximum = 40, .volumeMaximumBytes = 10 * 512}, {{0, 100}},
         {0, 10}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(choose(c.request, c.regions), c.expected) << c.what;
    }
}

TEST_F(FreeSpaceTest, PreferredSizeKeepsTheCandidatesThatReachIt)
{
    const Request r{.maximum = 100, .preferred = 60};
    const auto found = candidates(r, {{0, 50}, {100, 170}, {200, 260}});
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].size, 50);
    EXPECT_EQ(found[1].size, 60); // capped at the preferred size
    Request bestFit = r;
    bestFit.best = true;
    // 170-100 leaves 10, 260-200 leaves 0: the exact region wins.
    EXPECT_EQ(choose(bestFit, {{0, 50}, {100, 170}, {200, 260}}), (std::pair<std::int64_t, std::int64_t>{200, 60}));
}

TEST_F(FreeSpaceTest, WalkCollectsTheFreeSpaceNodes)
{
    const Request r{.maximum = 100};
    FindFreeSpaceVisitor visitor(0, r.set(), kBlock);
    disk->accept(visitor);
    ASSERT_EQ(visitor.getFreeSpaces().size(), 1u);
    const FreeSpaceCandidate& c = visitor.getFreeSpaces()[0];
    EXPECT_EQ(c.container, disk.get());
    EXPECT_EQ(c.start, 0);
    EXPECT_EQ(c.size, 100);
    EXPECT_EQ(c.regionSize, 2048);
    EXPECT_EQ(c.containerBase, 0);
    disk->accept(visitor); // a second walk adds to the first
    EXPECT_EQ(visitor.getFreeSpaces().size(), 2u);
}

TEST_F(FreeSpaceTest, TreeHelpersFindNodesAndParents)
{
    std::uint64_t index = 99;
    EXPECT_EQ(findParentNode(disk, disk, index), nullptr);
    EXPECT_EQ(index, 99u);
    const PartitionNodePtr free = disk->getChild(0);
    EXPECT_EQ(findParentNode(disk, free, index), disk);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(findFirstNodeFormatInChildNodes(disk, PartitionNodeFormat::Disk), disk);
    EXPECT_FALSE(findNodeFormatInChildNodes(disk, PartitionNodeFormat::Ntfs));
    EXPECT_EQ(findFirstNodeFormatInChildNodes(nullptr, PartitionNodeFormat::Disk), nullptr);
}

} // namespace
} // namespace Tovra::Disk

namespace Tovra::Disk {
namespace {

// A container whose listed children refuse to be deleted.
class StubbornContainer : public PartitionNode {
public:
    PartitionNodeRole getRole() const override { return PartitionNodeRole::VolumeContainer; }
    PartitionNodeFormat getFormat() const override { return PartitionNodeFormat::BiosExtended; }
    std::shared_ptr<BlockDevice> getBlockDevice() const override { return nullptr; }
    bool isContainer() const override { return true; }
    std::uint64_t getChildCount() const override { return children.size(); }
    PartitionNodePtr getChild(std::uint64_t i) const override { return children[i]; }
    bool prepareDeleteChild(std::uint64_t i) override { return !refused[i]; }
    void doDeleteChild(std::uint64_t i) override
    {
        children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
        refused.erase(refused.begin() + static_cast<std::ptrdiff_t>(i));
    }
    std::vector<PartitionNodePtr> children;
    std::vector<bool> refused;
};

class Leaf : public PartitionNode {
public:
    explicit Leaf(PartitionNodeRole role) : mRole(role) {}
    PartitionNodeRole getRole() const override { return mRole; }
    PartitionNodeFormat getFormat() const override { return PartitionNodeFormat::Ntfs; }
    std::shared_ptr<BlockDevice> getBlockDevice() const override { return nullptr; }

private:
    PartitionNodeRole mRole;
};

TEST(DeleteAllContainerChildrenTest, AVolumeThatStaysIsReported)
{
    auto container = std::make_shared<StubbornContainer>();
    container->children = {std::make_shared<Leaf>(PartitionNodeRole::Volume),
                           std::make_shared<Leaf>(PartitionNodeRole::VolumeManagement),
                           std::make_shared<Leaf>(PartitionNodeRole::Volume)};
    container->refused = {true, false, false};
    EXPECT_FALSE(deleteAllContainerChildren(container, true)); // goes on, but reports the one that stays
    ASSERT_EQ(container->children.size(), 2u);                 // the second volume went, the metadata stays
    EXPECT_EQ(container->children[1]->getRole(), PartitionNodeRole::VolumeManagement);

    container->refused = {false, false};
    EXPECT_TRUE(deleteAllContainerChildren(container, false));
    EXPECT_EQ(container->children.size(), 1u);

    auto first = std::make_shared<StubbornContainer>();
    first->children = {std::make_shared<Leaf>(PartitionNodeRole::Volume),
                       std::make_shared<Leaf>(PartitionNodeRole::Volume)};
    first->refused = {true, false};
    EXPECT_FALSE(deleteAllContainerChildren(first, false)); // stops at the first refusal
    EXPECT_EQ(first->children.size(), 2u);
}

} // namespace
} // namespace Tovra::Disk
