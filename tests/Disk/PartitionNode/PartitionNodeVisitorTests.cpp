#include "Disk/PartitionNode/PartitionNodeVisitor.h"

#include "Disk/BlockDevice/BlockDeviceDisk.h"
#include "Disk/BlockDevice/BlockDeviceSingleExtent.h"
#include "Disk/VirtualDisk/DiskDriveVirtual.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBiosDisk.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBiosPartitionContainerAuxiliary.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBiosPartitionContainerExtended.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBiosPartitionContainerMaster.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBiosSuperdiskDisk.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBootRecord.h"
#include "Disk/PartitionNode/Gpt/PartitionNodeGptDisk.h"
#include "Disk/PartitionNode/Gpt/PartitionNodeGptMetadata.h"
#include "Disk/PartitionNode/Gpt/PartitionNodeGptPartition.h"
#include "Disk/PartitionNode/Gpt/PartitionNodeGptPartitionContainer.h"
#include "Disk/PartitionNode/NodeHelpers.h"
#include "Disk/PartitionNode/PartitionNodeDisk.h"
#include "Disk/PartitionNode/PartitionNodeFreeSpace.h"
#include "Disk/PartitionNode/PartitionNodeGeneric.h"
#include "DiskTestDoubles.h"
#include "DiskTestSupport.h"
#include "PartitionNode/GraphTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace Tovra::Disk {
namespace {

// Records every call that reaches the three generic handlers.
class RecordingVisitor : public PartitionNodeVisitor {
public:
    bool handlePartitionNodePre(PartitionNode& node) override
    {
        calls += std::string("pre:") + formatName(node.getFormat()) + " ";
        return descend;
    }
    void handlePartitionNodePost(PartitionNode& node) override
    {
        calls += std::string("post:") + formatName(node.getFormat()) + " ";
    }
    void handlePartitionNode(PartitionNode& node) override
    {
        calls += std::string("leaf:") + formatName(node.getFormat()) + " ";
    }

    std::string calls;
    bool descend = true;
};

class RemovingVisitor : public PartitionNodeVisitor {
public:
    explicit RemovingVisitor(PartitionNode& root) : mRoot(root) {}
    void handlePartitionNodeGeneric(PartitionNodeGeneric& node) override
    {
        ++generics;
        (void)node;
        mRoot.deleteChild(1);
    }
    int generics = 0;

private:
    PartitionNode& mRoot;
};

class CountingObserver : public PartitionNode::Observer {
public:
    void notifyAddedChild(const PartitionNodePtr&) override { ++added; }
    void notifyDeletedChild(const PartitionNodePtr& child) override
    {
        ++deleted;
        deletedWasStillThere = child != nullptr;
    }
    int added = 0;
    int deleted = 0;
    bool deletedWasStillThere = false;
};

class VisitorTest : public ::testing::Test {
protected:
    VisitorTest()
    {
        auto drive = std::make_shared<DiskDriveVirtual>(std::make_unique<DiskTest::MemoryTestDisk>(1000), 0,
                                                        std::string("M"), std::string("S"));
        device = std::make_shared<BlockDeviceDisk>(Corvane::CorvaneMgr::getStaticHandle(), drive);
        root = std::make_shared<PartitionNodeDisk>(device);
    }

    PartitionNodePtr generic(std::int64_t start, std::int64_t count, const std::string& name = {})
    {
        auto node = std::make_shared<PartitionNodeGeneric>(makeWindow(device, start, count), PartitionNodeRole::Volume,
                                                           PartitionNodeFormat::Ntfs, false, false, false, name);
        node->allowRemoval(true);
        return node;
    }

    DiskTest::LiveSettings live;
    BlockDeviceRef device;
    std::shared_ptr<PartitionNodeDisk> root;
};

TEST_F(VisitorTest, ContainersGetPreAndPostAndLeavesFallBackToTheGenericHandler)
{
    root->addChild(generic(100, 100));
    root->addChild(std::make_shared<PartitionNodeBiosSuperdiskDisk>(makeWindow(device, 300, 100)));
    RecordingVisitor visitor;
    root->accept(visitor);
    EXPECT_EQ(visitor.calls, "pre:Disk leaf:Unformatted leaf:Ntfs leaf:Unformatted pre:BiosSuperdisk leaf:Unknown "
                             "post:BiosSuperdisk leaf:Unformatted post:Disk ");
    RecordingVisitor shallow;
    shallow.descend = false;
    root->accept(shallow);
    EXPECT_EQ(shallow.calls, "pre:Disk post:Disk ");
}

// Which node reaches the three generic handlers, by address: '>' pre, '<'
// post, '.' a leaf.
class AddressVisitor : public PartitionNodeVisitor {
public:
    bool handlePartitionNodePre(PartitionNode& node) override
    {
        seen.emplace_back('>', &node);
        return true;
    }
    void handlePartitionNodePost(PartitionNode& node) override { seen.emplace_back('<', &node); }
    void handlePartitionNode(PartitionNode& node) override { seen.emplace_back('.', &node); }

    std::vector<std::pair<char, const PartitionNode*>> seen;
};

void walkByHand(const PartitionNode& node, std::vector<std::pair<char, const PartitionNode*>>& out,
                std::vector<const PartitionNode*>& all)
{
    all.push_back(&node);
    if (!node.isContainer()) {
        out.emplace_back('.', &node);
        return;
    }
    out.emplace_back('>', &node);
    for (std::uint64_t i = 0; i < node.getChildCount(); ++i)
        if (const PartitionNodePtr child = node.getChild(i))
            walkByHand(*child, out, all);
    out.emplace_back('<', &node);
}

template <class Kind>
bool isKind(const PartitionNode* node)
{
    return dynamic_cast<const Kind*>(node) != nullptr;
}

class LoadedGraphVisitorTest : public GraphTest::GraphFixture {};

// Each kind's handlers fall back through the kinds it is made of to the
// generic ones, which get the node itself.
TEST_F(LoadedGraphVisitorTest, EveryKindOfBiosAndGptNodeFallsBackToTheGenericHandlersAsItself)
{
    const auto mbr = folder.image("mbr.img", 16 << 20);
    GraphTest::sfdisk(mbr, "label: dos\\n2048,2048,c\\n4096,16384,5\\n6144,4096,83\\n12288,4096,83\\n");
    const auto gpt = folder.image("gpt.img", 8 << 20);
    GraphTest::sgdisk(gpt, "-o -n 1:2048:+1M -t 1:8300");
    std::vector<const PartitionNode*> all;
    for (const PartitionNodePtr& root : {reload(mbr), reload(gpt)}) {
        ASSERT_NE(root, nullptr);
        AddressVisitor visitor;
        root->accept(visitor);
        std::vector<std::pair<char, const PartitionNode*>> expected;
        walkByHand(*root, expected, all);
        EXPECT_EQ(visitor.seen, expected) << GraphTest::treeText(*root);
    }
    const std::vector<std::pair<const char*, std::function<bool(const PartitionNode*)>>> kinds = {
        {"BIOS disk", isKind<PartitionNodeBiosDisk>},
        {"master container", isKind<PartitionNodeBiosPartitionContainerMaster>},
        {"extended container", isKind<PartitionNodeBiosPartitionContainerExtended>},
        {"auxiliary container", isKind<PartitionNodeBiosPartitionContainerAuxiliary>},
        {"boot record", isKind<PartitionNodeBootRecord>},
        {"GPT disk", isKind<PartitionNodeGptDisk>},
        {"GPT header", isKind<PartitionNodeGptHeader>},
        {"GPT record", isKind<PartitionNodeGptRecord>},
        {"GPT container", isKind<PartitionNodeGptPartitionContainer>},
        {"GPT partition", isKind<PartitionNodeGptPartition>},
    };
    for (const auto& [name, is] : kinds)
        EXPECT_TRUE(std::any_of(all.begin(), all.end(), is)) << "no " << name << " in the graphs walked";
}

TEST_F(VisitorTest, AWalkSeesChildrenRemovedOnTheWay)
{
    root->addChild(generic(100, 100));
    root->addChild(generic(300, 100));
    RemovingVisitor visitor(*root);
    root->accept(visitor);
    EXPECT_EQ(visitor.generics, 1) << "the second partition went before its turn";
}

TEST_F(VisitorTest, ObserversHearOfChangesOncePerRegistration)
{
    CountingObserver observer;
    observer.observe(*root);
    observer.observe(*root);
    root->addChild(generic(100, 100));
    EXPECT_EQ(observer.added, 2);
    observer.unobserve(*root);
    ASSERT_TRUE(root->deleteChild(1));
    EXPECT_EQ(observer.deleted, 1);
    EXPECT_TRUE(observer.deletedWasStillThere);
    EXPECT_TRUE(observer.isObserving(*root));
    {
        CountingObserver gone;
        gone.observe(*root);
    }
    root->addChild(generic(500, 10));
    EXPECT_EQ(observer.added, 3);

    // A node that goes first leaves its observer nothing to detach from.
    CountingObserver outlives;
    {
        const PartitionNodePtr replaced = generic(600, 10);
        outlives.observe(*replaced);
        EXPECT_TRUE(outlives.isObserving(*replaced));
    }
}

TEST_F(VisitorTest, VolumeIdsStoredAndComputed)
{
    const PartitionNodePtr node = generic(100, 2048, "DATA");
    node->setVolumeId(u"1:2", VolumeIdKind::VolumeId);
    node->setVolumeId(u"x", VolumeIdKind::DeviceParentPath);
    VolumeIdList ids{u"old"};
    EXPECT_EQ(node->getVolumeId(VolumeIdKind::VolumeId, ids), u"1:2");
    EXPECT_EQ(ids.size(), 2u);
    node->setVolumeId(VolumeIdList{u"1:2:", u"2:1:"}, VolumeIdKind::DiskIds);
    EXPECT_EQ(node->getVolumeId(VolumeIdKind::DiskIds, ids), u"1:2:");
    EXPECT_EQ(ids, (VolumeIdList{u"1:2:", u"2:1:"}));
    EXPECT_EQ(node->getVolumeId(VolumeIdKind::DeviceParentPath), node->getBlockDevice()->getName());
    EXPECT_EQ(node->getVolumeId(static_cast<VolumeIdKind>(9), ids), u"");
    EXPECT_EQ(node->getDescription(), "      1MB DATA");
}

TEST_F(VisitorTest, MovingANodeWithoutKeepingTheEndKeepsItsLength)
{
    const PartitionNodePtr node = generic(100, 50);
    node->setStart(300, false);
    EXPECT_EQ(node->getStart(), 300);
    EXPECT_EQ(node->getBlockCount(), 50);
    node->setStart(320, true);
    EXPECT_EQ(node->getBlockCount(), 30);
    EXPECT_FALSE(node->deleteChild(0));
    auto free = std::make_shared<PartitionNodeFreeSpace>(device, 100, 100);
    const PartitionNodePtr copy = free->createCopy();
    EXPECT_EQ(copy->getStart(), 100);
    EXPECT_EQ(copy->getBlockCount(), 100);
}

} // namespace
} // namespace Tovra::Disk
