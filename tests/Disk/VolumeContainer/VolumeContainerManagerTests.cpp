#include "Disk/VolumeContainer/VolumeContainerManager.h"

#include "Disk/PartitionNode/DiskFormatProperties.h"
#include "Disk/PartitionNode/DiskFormatPropertyIds.h"
#include "Disk/VolumeContainer/VolumeContainerBiosSuperdisk.h"
#include "Disk/VolumeContainer/VolumeContainerFormat.h"
#include "Disk/VolumeContainer/VolumeContainerMessages.h"
#include "Disk/VolumeProperties/VolumeProperties.h"
#include "VolumeContainer/VolumeContainerFixture.h"

#include <gtest/gtest.h>

namespace Tovra::Disk {
namespace {

using Utilities::Property;
using Utilities::PropertySet;
using VolumeTest::messageOf;

class VolumeContainerManagerTest : public VolumeTest::ContainerFixture {
protected:
    std::filesystem::path mbr()
    {
        const auto image = folder.image("mbr.img", 16 << 20);
        GraphTest::sfdisk(image, "label: dos\\n2048,2048,83\\n6144,2048,7\\n");
        return image;
    }
    std::filesystem::path gpt()
    {
        const auto image = folder.image("gpt.img", 16 << 20);
        GraphTest::sgdisk(image, "-o -n 1:2048:+1M -n 2:0:+1M");
        return image;
    }
};

TEST_F(VolumeContainerManagerTest, ListsFindsAndOrdersAcrossDisks)
{
    const PartitionNodePtr gptRoot = reload(gpt()); // drive 0
    const PartitionNodePtr mbrRoot = reload(mbr()); // drive 1
    VolumeContainerManager manager(mRoots, events);
    EXPECT_STREQ(manager.getName(), "VolumeContainerManager");
    // The schemes are registered, and their managers built, in this order.
    std::vector<std::int32_t> registered;
    VolumeContainerFormatRegistry& formats = VolumeContainerFormatRegistry::instance();
    for (std::size_t i = 0; i < formats.size(); ++i) {
        registered.push_back(formats.get(i)->createManager(mRoots, events)->getFormat());
    }
    EXPECT_EQ(registered, (std::vector<std::int32_t>{13, 28, 31, 19, 34}));
    const VolumeContainerList all = manager.getVolumeContainers();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]->getPartitionNodeFormat(), PartitionNodeFormat::BiosDisk); // by format, not by disk
    EXPECT_EQ(all[1]->getPartitionNodeFormat(), PartitionNodeFormat::GptDisk);
    EXPECT_EQ(manager.findPrimaryContainer(0), all[1]);
    EXPECT_EQ(manager.findPrimaryContainer(1), all[0]);
    EXPECT_EQ(manager.findPrimaryContainer(7), nullptr);
    EXPECT_EQ(manager.findContainers(1), VolumeContainerList{all[0]});
    EXPECT_EQ(manager.findContainer(0), all[1]);
    EXPECT_EQ(manager.findVolumeContainer(u"2:"), all[0]);
    EXPECT_EQ(manager.findVolumeContainer(u"3:"), nullptr);
    EXPECT_EQ(manager.getVolumesCount(-1), 4u);
    // Disk 0's volumes first, then disk 1's, each by first block.
    EXPECT_EQ(manager.getVolume(-1, 0)->getVolumeId(VolumeIdKind::VolumeId), u"1:1");
    EXPECT_EQ(manager.getVolume(-1, 2)->getVolumeId(VolumeIdKind::VolumeId), u"2:1");
    EXPECT_EQ(manager.getVolume(-1, 4), nullptr);
    EXPECT_EQ(manager.findVolumeOnDisk(1, 6144), manager.getVolume(1, 1));

    std::uint64_t index = 99;
    EXPECT_TRUE(VolumeContainer::getVolumeIndex(manager, 1, 6144, index));
    EXPECT_EQ(index, 1u);

    manager.dismountDisk(mbrRoot);
    ASSERT_EQ(manager.getVolumeContainers().size(), 1u);
    EXPECT_EQ(manager.getVolumeContainers()[0], all[1]);
    manager.mountDisk(mbrRoot);
    EXPECT_EQ(manager.getVolumeContainers().size(), 2u);

    manager.prepareForExternalFormat();
    EXPECT_TRUE(manager.getVolumeContainers().empty());
    manager.postExternalFormat();
    EXPECT_EQ(manager.getVolumeContainers().size(), 2u);
}

TEST_F(VolumeContainerManagerTest, CreateFormatsABlankDisk)
{
    const auto image = folder.image("blank.img", 16 << 20);
    const PartitionNodePtr root = reload(image);
    VolumeContainerManager manager(mRoots, events);
    EXPECT_TRUE(manager.getVolumeContainers().empty());

    PropertySet none;
    EXPECT_EQ(manager.create(root, none), nullptr);
    PropertySet disk;
    disk.insert(Property(PID_PARTITION_NODE_FORMAT, std::int32_t{0}));
    EXPECT_EQ(manager.create(root, disk), nullptr);

    DiskFormatProperties format;
    format.setPartitionNodeFormat(static_cast<std::int32_t>(PartitionNodeFormat::BiosDisk));
    PropertySet set;
    format.write(set);
    DiskFormatPropertiesBios bios;
    bios.preserveNtId();
    bios.write(set);
    const VolumeContainerPtr container = manager.create(root, set);
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->getPartitionNodeFormat(), PartitionNodeFormat::BiosDisk);
    const std::string dump = VolumeTest::sfdiskDump(image);
    EXPECT_NE(dump.find("label: dos"), std::string::npos) << dump;
    EXPECT_NE(GraphTest::run("sfdisk -d '" + image.string() + "'").find("label-id: 0x00000000"), std::string::npos);

    VolumeProperties p;
    p.setMinimumSize(4 << 20);
    p.setMaximumSize(4 << 20);
    p.setNotifyOs(false);
    PropertySet volume;
    p.write(volume);
    ASSERT_NE(container->createVolume(volume), nullptr);
    EXPECT_EQ(manager.getVolumesCount(0), 1u);
}

TEST_F(VolumeContainerManagerTest, SuperdiskHasItsOneVolume)
{
    const auto image = folder.image("fat.img", 8 << 20);
    int code = 0;
    GraphTest::run("mkfs.vfat -I '" + image.string() + "'", &code);
    if (code != 0) {
        GTEST_SKIP() << "mkfs.vfat is not available";
    }
    reload(image);
    VolumeContainerManager manager(mRoots, events);
    const VolumeContainerList all = manager.getVolumeContainers();
    ASSERT_EQ(all.size(), 1u);
    const VolumeContainerPtr superdisk = all[0];
    EXPECT_EQ(superdisk->getPartitionNodeFormat(), PartitionNodeFormat::BiosSuperdisk);
    ASSERT_EQ(superdisk->getVolumes(-1).size(), 1u);
    const PartitionNodePtr volume = superdisk->getVolumes(-1)[0];
    const PropertySet set = superdisk->createVolumePropertySet(volume);
    EXPECT_EQ(superdisk->createVolume(set), volume);
    VolumeProperties other(set);
    other.setFormat(static_cast<std::uint32_t>(PartitionNodeFormat::Ntfs));
    other.hide();
    PropertySet otherSet;
    other.write(otherSet);
    EXPECT_EQ(superdisk->createVolume(otherSet), volume);
    VolumeProperties smaller(set);
    smaller.setMaximumSize(1 << 20);
    PropertySet smallerSet;
    smaller.write(smallerSet);
    EXPECT_EQ(messageOf([&] { superdisk->createVolume(smallerSet); }), INVALID_SUPERDISK_VOLUME);
    EXPECT_EQ(messageOf([&] { superdisk->createVolumes({}); }), FEATURE_NOT_IMPLEMENTED);
    EXPECT_EQ(messageOf([&] { superdisk->delectVolume(set); }), FEATURE_NOT_IMPLEMENTED);
    EXPECT_EQ(messageOf([&] { superdisk->updateVolume(set, set, nullptr); }), FEATURE_NOT_IMPLEMENTED);
}

} // namespace
} // namespace Tovra::Disk
