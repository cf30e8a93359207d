#include "Disk/VolumeContainer/VolumeContainerGpt.h"

#include "Disk/VolumeContainer/VolumeContainerMessages.h"
#include "Disk/VolumeProperties/VolumeProperties.h"
#include "Disk/VolumeProperties/VolumePropertiesGpt.h"
#include "Disk/VolumeProperties/VolumePropertyIds.h"
#include "VolumeContainer/VolumeContainerFixture.h"

#include <gtest/gtest.h>

namespace Tovra::Disk {
namespace {

using Utilities::PropertySet;
using VolumeTest::messageOf;
using VolumeTest::sgdiskTable;

class VolumeContainerGptTest : public VolumeTest::ContainerFixture {
protected:
    std::filesystem::path gptImage(const std::string& name, std::uint64_t bytes, const std::string& arguments)
    {
        const auto image = folder.image(name, bytes);
        int code = 0;
        const std::string out = GraphTest::sgdisk(image, "-o " + arguments, &code);
        EXPECT_EQ(code, 0) << out;
        return image;
    }
    std::shared_ptr<VolumeContainerGpt> open(const std::filesystem::path& image)
    {
        roots.push_back(reload(image));
        return std::make_shared<VolumeContainerGpt>(events, roots.back()->getChild(0));
    }
    std::vector<PartitionNodePtr> roots;
};

TEST_F(VolumeContainerGptTest, DescriptionsRecreateEntriesOnBlankDisks)
{
    const auto from = gptImage("src.img", 32 << 20,
                               "-n 1:2048:+1M -t 1:ef00 -c 1:EFI -n 2:0:+4M -t 2:0c01 -n 5:0:+8M -t 5:0700 -c 5:Data "
                               "-A 5:set:62");
    const auto container = open(from);
    const VolumeList volumes = container->getVolumes(-1);
    ASSERT_EQ(volumes.size(), 3u);
    // Entries 1, 2 and 5.
    EXPECT_EQ(volumes[2]->getVolumeId(VolumeIdKind::ArcId), u"3");
    EXPECT_EQ(volumes[2]->getVolumeId(VolumeIdKind::PartitionOrderId), u"2");
    EXPECT_EQ(volumes[2]->getVolumeId(VolumeIdKind::VolumeId), u"1:3");

    const PropertySetList sets = container->createAllVolumePropertySets();
    ASSERT_EQ(sets.size(), 3u);
    for (std::uint64_t size : {std::uint64_t{32} << 20, std::uint64_t{96} << 20}) {
        const auto to = gptImage("dst" + std::to_string(size) + ".img", size, "");
        const auto target = open(to);
        for (const PropertySet& set : sets) {
            ASSERT_NE(target->createVolume(set), nullptr);
        }
        EXPECT_EQ(sgdiskTable(to), sgdiskTable(from)) << size;
        for (int entry : {1, 2, 5}) {
            const std::string argument = "-i " + std::to_string(entry);
            EXPECT_EQ(GraphTest::sgdisk(to, argument), GraphTest::sgdisk(from, argument)) << entry;
        }
        int code = 0;
        GraphTest::sgdisk(to, "-v", &code);
        EXPECT_EQ(code, 0);
    }
}

TEST_F(VolumeContainerGptTest, CreateWithoutAStartAndDelete)
{
    const auto image = gptImage("g.img", 32 << 20, "-n 1:2048:+1M");
    const auto container = open(image);
    VolumeProperties p;
    p.setMinimumSize(2 << 20);
    p.setMaximumSize(2 << 20);
    p.setRole(static_cast<std::uint32_t>(PartitionNodeRole::SwapPartition));
    p.setNotifyOs(false);
    PropertySet set;
    p.write(set);
    VolumePropertiesGpt g;
    g.setName(u"swap space");
    g.write(set);
    const PartitionNodePtr node = container->createVolume(set);
    ASSERT_NE(node, nullptr);
    const std::string table = sgdiskTable(image);
    EXPECT_NE(table.find("8200  swap space"), std::string::npos) << table;
    EXPECT_EQ(container->getVolumes(-1).size(), 2u);

    const PropertySet described = container->createVolumePropertySet(node);
    EXPECT_EQ(container->findVolume(described), node);
    PropertySet otherId = described;
    otherId.erase(PID_PARTITION_ID);
    EXPECT_EQ(container->findVolume(otherId), node);
    container->delectVolume(described);
    EXPECT_EQ(container->getVolumes(-1).size(), 1u);
    EXPECT_EQ(sgdiskTable(image).find("swap space"), std::string::npos);
    EXPECT_EQ(messageOf([&] { container->delectVolume(described); }), NO_MATCHING_VOLUME_FOUND_TO_DELETE_VOLUME);

    VolumeProperties huge;
    huge.setMinimumSize(std::uint64_t{1} << 30);
    PropertySet hugeSet;
    huge.write(hugeSet);
    EXPECT_EQ(messageOf([&] { container->createVolume(hugeSet); }),
              NO_FREE_SPACE_BIG_ENOUGH_AVAILABLE_TO_CREATE_VOLUME);

    // Free space fits, but the entry asked for is taken: an internal error
    // named by its expression, and the table stays as it was.
    VolumeProperties taken;
    taken.setMinimumSize(1 << 20);
    taken.setMaximumSize(1 << 20);
    taken.setSlotNumber(0);
    PropertySet takenSet;
    taken.write(takenSet);
    const std::string before = sgdiskTable(image);
    AssertCapture capture;
    EXPECT_THROW(container->createVolume(takenSet), Core::XAssert);
    EXPECT_EQ(capture.expression, "child");
    EXPECT_EQ(sgdiskTable(image), before);
}

TEST_F(VolumeContainerGptTest, TwoEqualPartitionsAreNoMatch)
{
    const auto image = gptImage("two.img", 32 << 20, "-n 1:2048:+1M -n 2:0:+1M");
    const auto container = open(image);
    VolumeProperties p;
    p.setMinimumSize(1 << 20);
    p.setMaximumSize(1 << 20);
    p.setRole(2);
    p.setRoleFormatMatchingType(1);
    PropertySet set;
    p.write(set);
    EXPECT_EQ(container->findVolume(set), nullptr);
    EXPECT_FALSE(container->findPartitionNode(set, nullptr));
    EXPECT_EQ(messageOf([&] { container->delectVolume(set); }), MULTIPLE_VOLUMES_FOUND_TO_DELETE_VOLUME);
}

} // namespace
} // namespace Tovra::Disk
