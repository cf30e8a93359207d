#include "Disk/PartitionNode/PartitionExtentCollection.h"

#include "Disk/BlockDevice/BlockDeviceSingleExtent.h"
#include "Disk/PartitionNode/NodeHelpers.h"
#include "Disk/PartitionNode/PartitionNodeDisk.h"
#include "Disk/PartitionNode/PartitionNodeGeneric.h"
#include "Disk/VolumeMove/BlockDeviceVolumeMove.h"
#include "DiskTestDoubles.h"
#include "PartitionNode/GraphTestSupport.h"

#include <gtest/gtest.h>

namespace Tovra::Disk {
namespace {

using R = PartitionNodeRole;
using F = PartitionNodeFormat;

class ExtentCollectionTest : public ::testing::Test {
protected:
    ExtentCollectionTest()
    {
        auto drive = std::make_shared<DiskDriveVirtual>(std::make_unique<DiskTest::MemoryTestDisk>(1000), 0,
                                                        std::string("M"), std::string("S"));
        live.addFixedDrive(drive);
        device = std::make_shared<BlockDeviceDisk>(Corvane::CorvaneMgr::getStaticHandle(), drive);
        collection = std::make_unique<PartitionExtentCollection>(device);
    }

    PartitionNodePtr partition(std::int64_t start, std::int64_t count)
    {
        return std::make_shared<PartitionNodeGeneric>(makeWindow(device, start, count), R::Volume, F::Ntfs, false,
                                                      false, false, std::string());
    }

    std::string text() const
    {
        std::string out;
        for (std::uint64_t i = 0; i < collection->getNodeCount(); ++i) {
            const PartitionNodePtr node = collection->getNode(i);
            out += (i > 0 ? " " : "") + std::string(node->isUnallocated() ? "free" : "part") + "["
                   + std::to_string(node->getStart()) + "," + std::to_string(node->getEnd()) + ")";
        }
        return out;
    }

    DiskTest::LiveSettings live;
    BlockDeviceRef device;
    std::unique_ptr<PartitionExtentCollection> collection;
};

TEST_F(ExtentCollectionTest, InsertionTilesTheRangeWithFreeSpace)
{
    EXPECT_EQ(text(), "free[0,1000)");
    ASSERT_TRUE(collection->insertNode(partition(100, 100)));
    EXPECT_EQ(text(), "free[0,100) part[100,200) free[200,1000)");
    ASSERT_TRUE(collection->insertNode(partition(200, 50)));
    EXPECT_EQ(text(), "free[0,100) part[100,200) part[200,250) free[250,1000)");
}

TEST_F(ExtentCollectionTest, PermissionsDecideWhatAnInsertionMayTake)
{
    const PartitionNodePtr first = partition(100, 100);
    ASSERT_TRUE(collection->insertNode(first));
    EXPECT_FALSE(collection->insertNode(partition(50, 100))) << "over its beginning";
    EXPECT_FALSE(collection->insertNode(partition(50, 300))) << "over all of it";
    EXPECT_FALSE(collection->insertNode(partition(120, 20))) << "inside it";
    EXPECT_EQ(text(), "free[0,100) part[100,200) free[200,1000)");
    // The end of a plain node gives way: the collection cuts it back.
    ASSERT_TRUE(collection->insertNode(partition(150, 100)));
    EXPECT_EQ(text(), "free[0,100) part[100,150) part[150,250) free[250,1000)");
    EXPECT_EQ(collection->overlappingNodes(140, 160).size(), 2u);
    EXPECT_TRUE(collection->overlappingNodes(300, 400).empty());
}

TEST_F(ExtentCollectionTest, DeleteTruncateAndExpandMergeTheFreeSpace)
{
    const PartitionNodePtr a = partition(100, 100);
    const PartitionNodePtr b = partition(200, 100);
    ASSERT_TRUE(collection->insertNode(a));
    ASSERT_TRUE(collection->insertNode(b));
    EXPECT_FALSE(collection->deleteNode(1)) << "removal not allowed";
    a->allowRemoval(true);
    a->allowResize(true);
    ASSERT_TRUE(collection->truncateChild(1, 40));
    EXPECT_EQ(text(), "free[0,100) part[100,140) free[140,200) part[200,300) free[300,1000)");
    ASSERT_TRUE(collection->expandChild(1, 100));
    EXPECT_EQ(text(), "free[0,100) part[100,200) part[200,300) free[300,1000)");
    EXPECT_FALSE(collection->expandChild(1, 150)) << "the neighbour does not give way";
    ASSERT_TRUE(collection->deleteNode(1));
    EXPECT_EQ(text(), "free[0,200) part[200,300) free[300,1000)");
    b->allowResize(true);
    ASSERT_TRUE(collection->truncateChild(1, 50));
    EXPECT_EQ(text(), "free[0,200) part[200,250) free[250,1000)");
}

TEST_F(ExtentCollectionTest, MovesKeepTheTilingAndRefuseOtherPartitions)
{
    const PartitionNodePtr a = partition(100, 100);
    ASSERT_TRUE(collection->insertNode(a));
    a->allowResize(true);
    ASSERT_TRUE(collection->moveChild(1, 150, false));
    EXPECT_EQ(text(), "free[0,150) part[150,250) free[250,1000)");
    ASSERT_TRUE(collection->moveChild(1, 200, true));
    EXPECT_EQ(text(), "free[0,200) part[200,250) free[250,1000)");
    ASSERT_TRUE(collection->moveChild(1, 0, false));
    EXPECT_EQ(text(), "part[0,50) free[50,1000)");
    ASSERT_TRUE(collection->insertNode(partition(60, 10)));
    EXPECT_FALSE(collection->moveChild(0, 40, false));
    EXPECT_EQ(text(), "part[0,50) free[50,60) part[60,70) free[70,1000)");
}

TEST_F(ExtentCollectionTest, AMovedChildReadsThroughTheMovingDeviceAndAChildThatCannotMoveStays)
{
    const PartitionNodePtr a = partition(100, 100);
    ASSERT_TRUE(collection->insertNode(a));
    ASSERT_TRUE(collection->moveChild(1, 150, false));
    auto* moving = dynamic_cast<BlockDeviceVolumeMove*>(a->getBlockDevice().get());
    ASSERT_NE(moving, nullptr);
    a->setBlockDevice(moving->finishMove());
    EXPECT_EQ(dynamic_cast<BlockDeviceVolumeMove*>(a->getBlockDevice().get()), nullptr);
    EXPECT_EQ(a->getStart(), 150);

    // A drive that is none of the disk manager's: its data cannot move.
    auto drive = std::make_shared<DiskDriveVirtual>(std::make_unique<DiskTest::MemoryTestDisk>(1000), 77,
                                                    std::string("M"), std::string("S"));
    const BlockDeviceRef loose = std::make_shared<BlockDeviceDisk>(Corvane::CorvaneMgr::getStaticHandle(), drive);
    PartitionExtentCollection other(loose);
    const PartitionNodePtr b = std::make_shared<PartitionNodeGeneric>(makeWindow(loose, 100, 100), R::Volume, F::Ntfs,
                                                                      false, false, false, std::string());
    ASSERT_TRUE(other.insertNode(b));
    EXPECT_FALSE(other.moveChild(1, 150, false));
    EXPECT_EQ(b->getStart(), 100);
}

TEST_F(ExtentCollectionTest, TheRangeItselfShrinksAndGrows)
{
    ASSERT_TRUE(collection->truncateExtent(800));
    EXPECT_EQ(text(), "free[0,800)");
    collection->extendExtent(1000);
    EXPECT_EQ(text(), "free[0,1000)");
    ASSERT_TRUE(collection->insertNode(partition(700, 200)));
    // A plain node's end gives way (the containers ask before they shrink).
    ASSERT_TRUE(collection->truncateExtent(800));
    EXPECT_EQ(text(), "free[0,700) part[700,800)");
}

} // namespace
} // namespace Tovra::Disk
