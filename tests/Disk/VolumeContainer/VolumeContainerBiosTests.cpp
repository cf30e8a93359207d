#include "Disk/VolumeContainer/VolumeContainerBios.h"

#include "Disk/PartitionNode/Bios/PartitionNodeBiosDisk.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBiosPartitionContainer.h"
#include "Disk/VolumeContainer/VolumeContainerMessages.h"
#include "Disk/VolumeProperties/VolumeProperties.h"
#include "Disk/VolumeProperties/VolumePropertiesBios.h"
#include "Disk/VolumeProperties/VolumePropertyIds.h"
#include "VolumeContainer/VolumeContainerFixture.h"

#include <gtest/gtest.h>

namespace Tovra::Disk {
namespace {

using Utilities::Property;
using Utilities::PropertySet;
using VolumeTest::messageOf;
using VolumeTest::sfdiskDump;

constexpr const char* kLayout =
    "label: dos\\n2048,2048,c,*\\n4096,2048,83\\n6144,24576,5\\n,2048,83\\n,2048,7\\n,4096,b\\n";

class VolumeContainerBiosTest : public VolumeTest::ContainerFixture {
protected:
    std::filesystem::path source(const std::string& name = "src.img")
    {
        const auto image = folder.image(name, 16 << 20);
        GraphTest::sfdisk(image, kLayout);
        return image;
    }
    std::filesystem::path blank(const std::string& name, std::uint64_t bytes)
    {
        const auto image = folder.image(name, bytes);
        GraphTest::sfdisk(image, "label: dos\\n");
        return image;
    }
    std::shared_ptr<VolumeContainerBios> open(const std::filesystem::path& image)
    {
        roots.push_back(reload(image));
        return std::make_shared<VolumeContainerBios>(events, roots.back()->getChild(0));
    }
    std::vector<PartitionNodePtr> roots;
};

std::u16string id(const PartitionNodePtr& node, VolumeIdKind kind) { return node->getVolumeId(kind); }

TEST_F(VolumeContainerBiosTest, VolumesIdsAndNumbers)
{
    const auto container = open(source());
    const VolumeList volumes = container->getVolumes(-1);
    ASSERT_EQ(volumes.size(), 5u);
    EXPECT_EQ(container->getVolumeContainerId(), u"1:");
    EXPECT_TRUE(container->getVolumes(5).empty());
    EXPECT_EQ(container->getVolumes(0).size(), 5u);
    // Collected depth first: two primaries, the logicals in chain order, and
    // the primary in slot 3 behind the extended partition (sfdisk puts it there).
    const char16_t* volumeIds[] = {u"1:1", u"1:2", u"1:3", u"1:4", u"1:5"};
    const char16_t* arcIds[] = {u"1", u"2", u"4", u"5", u"3"};
    const char16_t* orderIds[] = {u"0", u"1", u"2", u"3", u"4"};
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        EXPECT_EQ(id(volumes[i], VolumeIdKind::VolumeId), volumeIds[i]) << i;
        EXPECT_EQ(id(volumes[i], VolumeIdKind::ContainerId), u"1:") << i;
        EXPECT_EQ(id(volumes[i], VolumeIdKind::ArcId), arcIds[i]) << i;
        EXPECT_EQ(id(volumes[i], VolumeIdKind::PartitionOrderId), orderIds[i]) << i;
    }
    EXPECT_EQ(container->getVolume(0, 1, false), volumes[1]); // table slot 1
    EXPECT_EQ(container->getVolume(0, 3, false), volumes[3]); // a logical: by its position
    EXPECT_EQ(container->getVolume(0, 5, true), nullptr);
    EXPECT_EQ(container->getCapacity(), (16 << 20) - 512);
    EXPECT_TRUE(container->containsDisk(0));
    EXPECT_FALSE(container->containsDisk(1));
    EXPECT_EQ(container->findVolumeOnDisk(0, 2048), volumes[0]);
}

TEST_F(VolumeContainerBiosTest, DescriptionsRecreateTheLayoutOnABlankDiskOfTheSameAndALargerSize)
{
    const auto from = source();
    const auto container = open(from);
    const PropertySetList sets = container->createAllVolumePropertySets();
    ASSERT_EQ(sets.size(), 7u); // two primaries, the extended, logical, link, logical, the last primary
    for (std::uint64_t size : {std::uint64_t{16} << 20, std::uint64_t{64} << 20}) {
        const auto to = blank("dst" + std::to_string(size) + ".img", size);
        const auto target = open(to);
        for (const PropertySet& set : sets) {
            ASSERT_NE(target->createVolume(set), nullptr);
        }
        EXPECT_EQ(sfdiskDump(to), sfdiskDump(from)) << size;
        int code = 0;
        GraphTest::run("sfdisk --verify '" + to.string() + "'", &code);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(target->getVolumes(-1).size(), 5u);
        EXPECT_EQ(id(target->getVolumes(-1).back(), VolumeIdKind::VolumeId), target->getVolumeContainerId() + u"5");
    }
}

TEST_F(VolumeContainerBiosTest, FindAndDeleteByDescription)
{
    const auto image = source();
    const auto container = open(image);
    const PropertySetList sets = container->createAllVolumePropertySets();
    EXPECT_EQ(container->findVolume(sets[0]), container->getVolumes(-1)[0]);
    std::unique_ptr<PartitionReference> where;
    EXPECT_FALSE(container->findPartitionNode(sets[0], nullptr));
    EXPECT_TRUE(container->findPartitionNode(sets[0], &where));

    // Two equal logicals of 2048 sectors: a set without start or slot matches both.
    VolumeProperties vague;
    vague.setMinimumSize(2048 * 512);
    vague.setMaximumSize(2048 * 512);
    vague.setRole(2);
    vague.setRoleFormatMatchingType(1);
    PropertySet vagueSet;
    vague.write(vagueSet);
    EXPECT_EQ(container->findVolume(vagueSet), nullptr);
    EXPECT_EQ(messageOf([&] { container->delectVolume(vagueSet); }), MULTIPLE_VOLUMES_FOUND_TO_DELETE_VOLUME);
    PropertySet nothing;
    VolumeProperties none;
    none.setStart(3);
    none.write(nothing);
    EXPECT_EQ(messageOf([&] { container->delectVolume(nothing); }), NO_MATCHING_VOLUME_FOUND_TO_DELETE_VOLUME);

    // The second logical: its partition and its link go.
    container->delectVolume(sets[5]);
    EXPECT_EQ(container->getVolumes(-1).size(), 4u);
    const std::string dump = sfdiskDump(image);
    EXPECT_EQ(dump.find("type=b"), std::string::npos) << dump;
    EXPECT_NE(dump.find("type=7"), std::string::npos) << dump;
    int code = 0;
    GraphTest::run("sfdisk --verify '" + image.string() + "'", &code);
    EXPECT_EQ(code, 0);

    // The extended partition: its logicals first, then its slot.
    container->delectVolume(sets[2]);
    EXPECT_EQ(container->getVolumes(-1).size(), 3u);
    const std::string after = sfdiskDump(image);
    EXPECT_EQ(after.find("type=5"), std::string::npos) << after;
    EXPECT_EQ(after.find("type=7"), std::string::npos) << after;
    EXPECT_EQ(id(container->getVolumes(-1)[2], VolumeIdKind::VolumeId), u"1:3");
}

TEST_F(VolumeContainerBiosTest, RequestsWithoutStartsGoIntoFreeSpaceOnCylinders)
{
    const auto image = blank("empty.img", 64 << 20);
    const auto container = open(image);
    VolumeProperties p;
    p.setMinimumSize(8 << 20);
    p.setMaximumSize(8 << 20);
    p.setRole(2);
    p.setFormat(static_cast<std::uint32_t>(PartitionNodeFormat::Fat32));
    p.setNotifyOs(false);
    PropertySet set;
    p.write(set);
    const PartitionNodePtr first = container->createVolume(set);
    ASSERT_NE(first, nullptr);
    // An untyped volume on an empty disk becomes a primary partition one track in.
    EXPECT_NE(sfdiskDump(image).find("start=          63, size=       16384"), std::string::npos) << sfdiskDump(image);
    // An untyped one on a disk with a partition goes into a new extended partition.
    const PartitionNodePtr second = container->createVolume(set);
    ASSERT_NE(second, nullptr);
    const std::string dump = sfdiskDump(image);
    EXPECT_NE(dump.find("type=5"), std::string::npos) << dump;
    EXPECT_EQ(VolumePropertiesBios(*second, 0).getVolumeType(), 2u);
    int code = 0;
    GraphTest::run("sfdisk --verify '" + image.string() + "'", &code);
    EXPECT_EQ(code, 0);

    VolumeProperties huge;
    huge.setMinimumSize(std::uint64_t{1} << 30);
    huge.setMaximumSize(std::uint64_t{1} << 30);
    PropertySet hugeSet;
    huge.write(hugeSet);
    EXPECT_EQ(messageOf([&] { container->createVolume(hugeSet); }), NO_FREE_SPACE_BIG_ENOUGH_AVAILABLE_TO_CREATE_VOLUME);
}

TEST_F(VolumeContainerBiosTest, FullMasterBootRecordHasNoPrimarySlot)
{
    const auto image = folder.image("full.img", 32 << 20);
    GraphTest::sfdisk(image, "label: dos\\n2048,2048,83\\n4096,2048,83\\n6144,2048,83\\n8192,2048,83\\n");
    const auto container = open(image);
    VolumeProperties p;
    p.setMinimumSize(1 << 20);
    p.setMaximumSize(1 << 20);
    PropertySet set;
    p.write(set);
    VolumePropertiesBios bios;
    bios.setVolumeType(1);
    bios.write(set);
    EXPECT_EQ(messageOf([&] { container->createVolume(set); }), NO_FREE_PRIMARY_MBR_SLOT_AVAILABLE_TO_CREATE_VOLUME);
}

TEST_F(VolumeContainerBiosTest, ApplyingASystemIdChangesOnlyThatPartition)
{
    const auto image = source();
    const auto container = open(image);
    const auto disk = std::dynamic_pointer_cast<PartitionNodeBiosDisk>(roots.back()->getChild(0));
    const PartitionNodePtr extended = disk->getContainer()->getChild(3);
    PropertySet set;
    VolumePropertiesBios bios;
    bios.setSystemId(0x0f);
    bios.write(set);
    container->applyVolumeProperties(extended, set);
    const std::string dump = sfdiskDump(image);
    EXPECT_NE(dump.find("type=f\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("type=83"), std::string::npos) << dump;

    PropertySet described = container->createVolumePropertySet(extended);
    ASSERT_TRUE(described.contains(PID_PARENT_BOOT_RECORD_SLOT_NUMBER));
    container->removeUnrequiredVolumeProperties(described);
    EXPECT_FALSE(described.contains(PID_PARENT_BOOT_RECORD_SLOT_NUMBER));
    EXPECT_FALSE(described.contains(PID_PARENT_BOOT_RECORD_SECTOR_OFFSET));
    EXPECT_TRUE(described.contains(PID_BOOT_RECORD_SECTOR_OFFSET));
}

} // namespace
} // namespace Tovra::Disk

namespace Tovra::Disk {
namespace {

PropertySet request(std::uint32_t type, std::uint64_t bytes, std::uint32_t role = 2, std::uint64_t maximum = 0)
{
    VolumeProperties p;
    p.setMinimumSize(bytes);
    p.setPreferredSize(bytes);
    if (maximum != 0) {
        p.setMaximumSize(maximum);
    }
    p.setRole(role);
    p.setNotifyOs(false);
    PropertySet set;
    p.write(set);
    if (type != 0) {
        VolumePropertiesBios bios;
        bios.setVolumeType(type);
        bios.write(set);
    }
    return set;
}

TEST_F(VolumeContainerBiosTest, BatchWithStartsIsCreatedInInputOrder)
{
    const auto from = source();
    const PropertySetList sets = open(from)->createAllVolumePropertySets();
    const auto to = blank("batch.img", 16 << 20);
    const auto target = open(to);
    const VolumeList made = target->createVolumes(sets);
    ASSERT_EQ(made.size(), sets.size());
    for (const PartitionNodePtr& node : made) {
        EXPECT_NE(node, nullptr);
    }
    EXPECT_EQ(sfdiskDump(to), sfdiskDump(from));
}

TEST_F(VolumeContainerBiosTest, BatchWithoutStartsIsLaidOutOnCylinders)
{
    const auto image = blank("layout.img", 64 << 20);
    const auto container = open(image);
    const std::uint64_t mib = 1 << 20;
    // Types 2, 0, 1, 2: the primary first, then the two logicals, then the untyped one.
    const VolumeList made =
        container->createVolumes({request(2, 8 * mib), request(0, 8 * mib), request(1, 8 * mib), request(2, 8 * mib)});
    ASSERT_EQ(made.size(), 4u);
    for (const PartitionNodePtr& node : made) {
        ASSERT_NE(node, nullptr);
    }
    EXPECT_EQ(VolumePropertiesBios(*made[2], 0).getVolumeType(), 1u);
    EXPECT_EQ(VolumePropertiesBios(*made[0], 0).getVolumeType(), 2u);
    EXPECT_EQ(VolumePropertiesBios(*made[3], 0).getVolumeType(), 2u);
    // The first one placed starts one track into cylinder 0; sizes are whole
    // cylinders (8 MiB and its track need two of 16065 sectors), logicals one
    // track into their own cylinder, the extended partition on cylinders.
    const std::string dump = sfdiskDump(image);
    EXPECT_NE(dump.find("IMG1 : start=          63, size=       32067"), std::string::npos) << dump;
    EXPECT_NE(dump.find("IMG2 : start=       32130, size=       64260, type=5"), std::string::npos) << dump;
    EXPECT_NE(dump.find("IMG5 : start=       32193, size=       32067"), std::string::npos) << dump;
    EXPECT_NE(dump.find("IMG6 : start=       64323, size=       32067"), std::string::npos) << dump;
    EXPECT_NE(dump.find("IMG3 : start=       96390, size=       32130"), std::string::npos) << dump;
    int code = 0;
    GraphTest::run("sfdisk --verify '" + image.string() + "'", &code);
    EXPECT_EQ(code, 0) << dump;
}

} // namespace
} // namespace Tovra::Disk
