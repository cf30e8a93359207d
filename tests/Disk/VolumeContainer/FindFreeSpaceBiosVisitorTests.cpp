#include "Disk/VolumeContainer/FindFreeSpaceBiosVisitor.h"

#include "Disk/VolumeContainer/VolumeContainerBios.h"
#include "Disk/VolumeProperties/VolumeProperties.h"
#include "Disk/VolumeProperties/VolumePropertiesBios.h"
#include "Disk/VolumeProperties/VolumePropertyIds.h"
#include "VolumeContainer/VolumeContainerFixture.h"

#include <gtest/gtest.h>

namespace Tovra::Disk {
namespace {

using Utilities::Property;
using Utilities::PropertySet;
using VolumeTest::sfdiskDump;

PropertySet withAlignment(std::optional<std::int64_t> alignment, std::uint32_t role = 2)
{
    VolumeProperties p;
    p.setRole(role);
    if (alignment) {
        p.setAlignment(static_cast<std::uint64_t>(*alignment));
    }
    PropertySet set;
    p.write(set);
    return set;
}

TEST(FindFreeSpaceBiosVisitorTest, RoundingTable)
{
    struct Case {
        std::optional<std::int64_t> alignment;
        bool container;
        std::int64_t start, lower;
        std::int64_t expectedStart;
        std::int64_t end, upper;
        std::int64_t expectedEnd;
    };
    // 63 sectors per track, 16065 per cylinder.
    const Case cases[] = {
        {std::nullopt, false, 1, 1, 63, 100, 100000, 16065},       // a partition one track in
        {std::nullopt, true, 1, 1, 16065, 16064, 16065, 16065},    // an extended partition on cylinder 1
        {std::nullopt, false, 20000, 20000, 32130, 40000, 40000, 32130},
        {std::nullopt, false, 16100, 16100, 16128, 16200, 50000, 32130},
        {std::int64_t{2048}, false, 1, 1, 2048, 3000, 100000, 4096},
        {std::int64_t{2048}, false, 4096, 4096, 4096, 5000, 5000, 4096},
        {std::int64_t{0}, false, 777, 1, 777, 12345, 99999, 12345},
    };
    for (const Case& c : cases) {
        FindFreeSpaceBiosVisitor visitor(63, 16065, withAlignment(c.alignment, c.container ? 7 : 2), 512);
        EXPECT_EQ(visitor.roundStart(c.start, c.lower, visitor.offsetVolumeStart()), c.expectedStart)
            << c.start << " alignment " << c.alignment.value_or(-1);
        EXPECT_EQ(visitor.roundEnd(c.end, c.upper), c.expectedEnd) << c.end;
    }
    FindFreeSpaceBiosVisitor cylinders(63, 16065, withAlignment(std::nullopt), 512);
    EXPECT_EQ(cylinders.adjustPreferredSize(20000), 20000 - 16065 + 1);
    EXPECT_EQ(cylinders.adjustPreferredSize(100), 100);
}

class BiosFreeSpaceTest : public VolumeTest::ContainerFixture {
protected:
    std::shared_ptr<VolumeContainerBios> open(const std::string& script, std::uint64_t bytes = 16 << 20)
    {
        image = folder.image("f.img", bytes);
        GraphTest::sfdisk(image, script);
        roots.push_back(reload(image));
        return std::make_shared<VolumeContainerBios>(events, roots.back()->getChild(0));
    }
    static PropertySet logical(std::uint64_t blocks, std::int64_t alignment = 2048, std::uint32_t type = 2)
    {
        VolumeProperties p;
        p.setMinimumSize(blocks * 512);
        p.setMaximumSize(blocks * 512);
        p.setAlignment(static_cast<std::uint64_t>(alignment));
        p.setNotifyOs(false);
        PropertySet set;
        p.write(set);
        VolumePropertiesBios bios;
        bios.setVolumeType(type);
        bios.write(set);
        return set;
    }
    std::filesystem::path image;
    std::vector<PartitionNodePtr> roots;
};

TEST_F(BiosFreeSpaceTest, ALogicalVolumeOnADiskWithoutExtendedPartitionBringsOne)
{
    const auto container = open("label: dos\\n2048,2048,83\\n");
    ASSERT_NE(container->createVolume(logical(4096)), nullptr);
    const std::string dump = sfdiskDump(image);
    EXPECT_NE(dump.find("type=5"), std::string::npos) << dump;
    EXPECT_NE(dump.find("IMG5 : start=        6144, size=        4096"), std::string::npos) << dump;
    int code = 0;
    GraphTest::run("sfdisk --verify '" + image.string() + "'", &code);
    EXPECT_EQ(code, 0) << dump;
}

TEST_F(BiosFreeSpaceTest, TheExtendedPartitionGrowsForALogicalVolume)
{
    // The extended partition ends in free space and free space follows it.
    const auto container = open("label: dos\\n2048,2048,83\\n4096,6144,5\\n");
    ASSERT_NE(container->createVolume(logical(8192)), nullptr);
    const std::string dump = sfdiskDump(image);
    EXPECT_EQ(dump.find("start=        4096, size=        6144, type=5"), std::string::npos) << dump;
    int code = 0;
    GraphTest::run("sfdisk --verify '" + image.string() + "'", &code);
    EXPECT_EQ(code, 0) << dump;
    EXPECT_EQ(container->getVolumes(-1).size(), 2u);
}

TEST_F(BiosFreeSpaceTest, AUsedWantedSlotCollectsNothing)
{
    const auto container = open("label: dos\\n2048,2048,83\\n");
    PropertySet set = logical(2048, 2048, 1);
    VolumePropertiesBios bios(set);
    bios.setSlotNumber(0);
    bios.write(set);
    EXPECT_EQ(VolumeTest::messageOf([&] { container->createVolume(set); }),
              0x50102u); // no free space big enough
    bios.setSlotNumber(2);
    bios.write(set);
    const PartitionNodePtr node = container->createVolume(set);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getSlotNumber(), 2u);
}

} // namespace
} // namespace Tovra::Disk
