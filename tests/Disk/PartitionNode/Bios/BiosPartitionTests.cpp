/*
 * Changes the type of a single partition and looks at what its node reports and what reaches the
 * image. For BIOS tables a helper makes a disk with one partition of a given system id and returns
 * its node, on which hide, activate and setRoleAndFormat are called. The GPT test does the same
 * with a role and format, and then lets sgdisk read the type back from the image.
 */
#include "Disk/PartitionNode/Bios/PartitionNodeBiosPartition.h"

#include "Disk/PartitionNode/Bios/PartitionNodeBiosDisk.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBootRecord.h"
#include "Disk/PartitionNode/Gpt/GptPartitionType.h"
#include "Disk/PartitionNode/Gpt/PartitionNodeGptDisk.h"
#include "Disk/PartitionNode/Gpt/PartitionNodeGptPartition.h"
#include "Disk/PartitionNode/Gpt/PartitionNodeGptPartitionContainer.h"
#include "PartitionNode/GraphTestSupport.h"

#include <gtest/gtest.h>

namespace Tovra::Disk {
namespace {

using R = PartitionNodeRole;
using F = PartitionNodeFormat;

class PartitionTypeTest : public GraphTest::GraphFixture {
protected:
    // The primary partition of a disk whose one entry has the type.
    std::shared_ptr<PartitionNodeBiosPartition> primary(std::uint8_t type)
    {
        // A new file for each call, so that several types can be tried in one test without one
        // table meeting another.
        const auto image = folder.image("type" + std::to_string(mImages++) + ".img", 4 << 20);
        char script[64];
        // sfdisk reads the type as hex, hence %x without a prefix.
        std::snprintf(script, sizeof script, "label: dos\\n2048,2048,%x\\n", type);
        GraphTest::sfdisk(image, script);
        mRoot = reload(image);
        // Down through the BIOS disk and its data area, where child 0 is the gap before block
        // 2048. The cast gives null when the type loads as some other kind of node.
        return std::dynamic_pointer_cast<PartitionNodeBiosPartition>(mRoot->getChild(0)->getChild(1)->getChild(1));
    }

    // Keeps the graph of the latest image after primary() has returned, while the test works on
    // its node. The next call replaces it.
    PartitionNodePtr mRoot;
    // Number of the next image; the one made last is mImages - 1.
    int mImages = 0;
};

TEST_F(PartitionTypeTest, HidingActivatingAndTypesOfABiosPartition)
{
    struct Case {
        std::uint8_t type;
        bool hides;
        std::uint8_t hidden;
    };
    // Hiding adds 0x10 to the id: 0x0B becomes 0x1B and 0x06 becomes 0x16. For 0x07 it is refused
    // and the id stays, so unHide() has nothing to take back there.
    for (const Case c : {Case{0x07, false, 0x07}, Case{0x0B, true, 0x1B}, Case{0x06, true, 0x16}}) {
        const auto node = primary(c.type);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->hide(), c.hides);
        EXPECT_EQ(node->getSystemId(), c.hidden);
        EXPECT_EQ(node->isHidden(), c.hides);
        node->unHide();
        EXPECT_EQ(node->getSystemId(), c.type);
    }
    EXPECT_TRUE(primary(0x12)->isHidden());
    EXPECT_FALSE(primary(0xA0)->isHidden());

    const auto node = primary(0x83);
    // systemIdFromRoleAndFormat has no id for this pair, yet the call succeeds and the partition
    // gets 0x06.
    ASSERT_TRUE(node->setRoleAndFormat(R::Volume, F::Unformatted));
    EXPECT_EQ(node->getSystemId(), 0x06);
    ASSERT_TRUE(node->setRoleAndFormat(R::Volume, F::Ntfs));
    EXPECT_EQ(node->getSystemId(), 0x07);
    // Neither change of type has set the active flag.
    EXPECT_FALSE(node->isActive());
    ASSERT_TRUE(node->activate());
    EXPECT_TRUE(node->isActive());
    node->deActivate();
    EXPECT_FALSE(node->isActive());
    // Written at once.
    const auto image = folder.path() / ("type" + std::to_string(mImages - 1) + ".img");
    // The type is byte 4 of the first entry, byte 450 of the disk. The test never flushes, so the
    // setter itself must have written it.
    EXPECT_EQ(GraphTest::readBytes(image, 446 + 4, 1)[0], 0x07);
}

TEST_F(PartitionTypeTest, AGptPartitionTakesTheTypeOfItsRoleAndFormat)
{
    const auto image = folder.image("gpt.img", 4 << 20);
    GraphTest::sgdisk(image, "-n 1:2048:+1M -t 1:8300");
    const PartitionNodePtr root = reload(image);
    const auto gpt = std::dynamic_pointer_cast<PartitionNodeGptDisk>(root->getChild(0));
    ASSERT_NE(gpt, nullptr);
    const auto partition = gpt->getContainer()->getGptPartitions().front();
    EXPECT_EQ(partition->getRole(), R::LinuxVolume);
    // The Linux role is given but does not last: the type stored for this pair reads back as an
    // ordinary volume.
    ASSERT_TRUE(partition->setRoleAndFormat(R::LinuxVolume, F::Ext2));
    EXPECT_EQ(partition->getRole(), R::Volume) << "written as basic data";
    ASSERT_TRUE(partition->setRoleAndFormat(R::Volume, F::DynamicDiskData));
    EXPECT_EQ(partition->getFormat(), F::DynamicDiskData);
    // sgdisk reads the image on its own, so the new type must be on the disk and not just in the
    // node.
    const std::string info = GraphTest::sgdisk(image, "-i 1");
    EXPECT_NE(info.find("(Windows LDM data)"), std::string::npos) << info;
}

} // namespace
} // namespace Tovra::Disk
