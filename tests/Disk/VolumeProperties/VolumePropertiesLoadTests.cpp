#include "Disk/VolumeProperties/VolumeProperties.h"
#include "Disk/VolumeProperties/VolumePropertiesBios.h"
#include "Disk/VolumeProperties/VolumePropertiesGpt.h"

#include "Disk/PartitionNode/Bios/PartitionNodeBiosDisk.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBiosPartitionContainer.h"
#include "Disk/PartitionNode/Gpt/PartitionNodeGptPartition.h"
#include "Disk/VolumeProperties/VolumePropertyIds.h"
#include "PartitionNode/GraphTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace Tovra::Disk {
namespace {

using Utilities::PropertySet;

PartitionNodePtr findNode(const PartitionNodePtr& node, const std::function<bool(const PartitionNode&)>& wanted)
{
    if (wanted(*node)) {
        return node;
    }
    for (std::uint64_t i = 0; i < node->getChildCount(); ++i) {
        if (PartitionNodePtr hit = findNode(node->getChild(i), wanted)) {
            return hit;
        }
    }
    return nullptr;
}

class VolumePropertiesLoadTest : public GraphTest::GraphFixture {
protected:
    PartitionNodePtr mbrDisk()
    {
        const auto image = folder.image("mbr.img", 16 << 20);
        GraphTest::sfdisk(image, "label: dos\\n2048,2048,c,*\\n4096,,5\\n,2048,83\\n,2048,7\\n");
        return reload(image);
    }
};

TEST_F(VolumePropertiesLoadTest, BiosPartsOfPrimaryExtendedLogicalAndLink)
{
    const PartitionNodePtr root = mbrDisk();
    const auto disk = std::dynamic_pointer_cast<PartitionNodeBiosDisk>(root->getChild(0));
    ASSERT_NE(disk, nullptr);
    const auto master = disk->getContainer();
    const PartitionNodePtr primary = master->getChild(1);
    const auto extended = std::dynamic_pointer_cast<PartitionNodeBiosDisk>(master->getChild(2));
    ASSERT_NE(extended, nullptr);
    const auto chain = extended->getContainer();
    const PartitionNodePtr logical = chain->getChild(1);
    const auto link = std::dynamic_pointer_cast<PartitionNodeBiosDisk>(chain->getChild(2));
    ASSERT_NE(link, nullptr);
    const PartitionNodePtr second = link->getContainer()->getChild(1);

    struct Expect {
        const char* what;
        PartitionNodePtr node;
        std::uint32_t type;
        std::uint8_t systemId;
        std::uint64_t slot;
        std::int64_t parent;
        std::int64_t ownSector; // -1: none
    };
    const Expect cases[] = {
        {"primary", primary, 1, 0x0c, 0, 0, -1},     {"extended", extended, 1, 0x05, 1, 0, 4096},
        {"logical", logical, 2, 0x83, 0, 4096, -1},  {"link", link, 2, 0x05, 1, 4096, 8192},
        {"second logical", second, 2, 0x07, 0, 8192, -1},
    };
    for (const Expect& c : cases) {
        const VolumePropertiesBios p(*c.node, 0);
        ASSERT_TRUE(p.isValidBiosPartition()) << c.what;
        EXPECT_EQ(p.getVolumeType(), c.type) << c.what;
        EXPECT_EQ(p.getSystemId(), c.systemId) << c.what;
        EXPECT_EQ(p.getSlotNumber(), c.slot) << c.what;
        EXPECT_EQ(p.getParentBootRecordSector(), c.parent) << c.what;
        EXPECT_EQ(p.isBootRecordSectorAvailable(), c.ownSector >= 0) << c.what;
        if (c.ownSector >= 0) {
            EXPECT_EQ(p.getBootRecordSector(), c.ownSector) << c.what;
        }
        EXPECT_FALSE(p.isStartChsMaxedOut()) << c.what;
        EXPECT_FALSE(p.isEndChsMaxedOut()) << c.what;
        EXPECT_TRUE(p.matchRealVolume(VolumePropertiesBios(*c.node, 0))) << c.what;
    }

    PropertySet set;
    VolumePropertiesBios(*logical, 0).write(set);
    EXPECT_EQ(set[PID_VOLUME_TYPE].getUInt32(), 2u);
    EXPECT_FALSE(set.contains(PID_BOOT_RECORD_SECTOR_OFFSET));
    EXPECT_TRUE(set.contains(PID_START_CHS));
    EXPECT_EQ(VolumePropertiesBios(*logical, 63).getParentBootRecordSector(), 4096 - 63);

    EXPECT_FALSE(VolumePropertiesBios(*master->getChild(0), 0).isValidBiosPartition()); // free space
    EXPECT_FALSE(VolumePropertiesBios(*disk, 0).isValidBiosPartition());                 // the whole disk
    EXPECT_FALSE(VolumePropertiesBios(*master->getChild(0), 0).matchRealVolume(VolumePropertiesBios()));
}

TEST_F(VolumePropertiesLoadTest, GeneralLoadFormWrittenAndReadMatchesItsNode)
{
    const PartitionNodePtr root = mbrDisk();
    const auto master = std::dynamic_pointer_cast<PartitionNodeBiosDisk>(root->getChild(0))->getContainer();
    const PartitionNodePtr primary = master->getChild(1);
    const VolumeExtent extent{u"1:", 2047 * 512, 2048 * 512};
    const VolumeProperties real(*primary, {extent}, true, false);
    EXPECT_EQ(real.getMinimumSize(), 1048576u);
    EXPECT_EQ(real.getMaximumSize(), 1048576u);
    EXPECT_EQ(real.getOriginalSize(), 1048576u);
    EXPECT_EQ(real.getBytesPerBlock(), 512u);
    EXPECT_EQ(real.getStart(), 2047u * 512);
    EXPECT_FALSE(real.isPreferredSizeAvailable());
    EXPECT_TRUE(real.isActive());
    EXPECT_EQ(real.getSlotNumber(), 0u);
    EXPECT_EQ(real.getFormat(), static_cast<std::uint32_t>(PartitionNodeFormat::Fat32));

    PropertySet set;
    real.write(set);
    for (std::uint32_t absent : {PID_VOLUME_SIZE_MINIMUM_PERCENT, PID_VOLUME_SIZE_PREFERRED, PID_ALLOCATE_TYPE,
                                 PID_VOLUME_ALIGNMENT, PID_VOLUME_START_PREFERRED}) {
        EXPECT_FALSE(set.contains(absent));
    }
    EXPECT_TRUE(set.contains(PID_NAME)); // also an empty one
    ASSERT_EQ(set[PID_EXTENT].getCount(), 1u);
    EXPECT_EQ(set[PID_EXTENT].getPropertySet(0)[PID_EXTENT_OWNER_ID].getUcs2String(), u"1:");
    EXPECT_TRUE(VolumeProperties(set).matchRealVolume(real));

    const PartitionNodePtr logical =
        std::dynamic_pointer_cast<PartitionNodeBiosDisk>(master->getChild(2))->getContainer()->getChild(1);
    EXPECT_FALSE(VolumeProperties(*logical, {}, true, false).isSlotNumberAvailable());
    EXPECT_FALSE(VolumeProperties(set).matchRealVolume(VolumeProperties(*logical, {}, true, false)));
}

TEST_F(VolumePropertiesLoadTest, GptPartOfAPartitionMadeBySgdisk)
{
    const auto image = folder.image("gpt.img", 16 << 20);
    int code = 0;
    const std::string out = GraphTest::sgdisk(
        image, "-n 1:2048:+1M -t 1:ef00 -c 1:EFI -u 1:01020304-0506-0708-090a-0b0c0d0e0f10 -A 1:set:0 -n 2:0:+2M",
        &code);
    ASSERT_EQ(code, 0) << out;
    const PartitionNodePtr root = reload(image);
    const PartitionNodePtr efi = findNode(root, [](const PartitionNode& n) {
        const auto* p = dynamic_cast<const PartitionNodeGptPartition*>(&n);
        return p != nullptr && p->getSlotIndex() == 0;
    });
    ASSERT_NE(efi, nullptr);
    const VolumePropertiesGpt p(*efi);
    ASSERT_TRUE(p.isValid());
    EXPECT_EQ(Utilities::uuidToString(p.getType()), "c12a7328-f81f-11d2-ba4b-00a0c93ec93b");
    EXPECT_EQ(Utilities::uuidToString(p.getId()), "01020304-0506-0708-090a-0b0c0d0e0f10");
    EXPECT_EQ(p.getName(), u"EFI");
    EXPECT_EQ(p.getAttributes(), 1u);
    VolumePropertiesGpt again(*efi);
    EXPECT_TRUE(p.matchRealVolume(again));
    again.setName(u"other");
    EXPECT_FALSE(p.matchRealVolume(again));
    EXPECT_FALSE(VolumePropertiesBios(*efi, 0).isValidBiosPartition());
    EXPECT_FALSE(VolumePropertiesGpt(*root).isValid());
}

} // namespace
} // namespace Tovra::Disk
