#include "Disk/PartitionNode/Bios/PartitionNodeBiosDisk.h"

#include "Disk/PartitionNode/DiskFormatProperties.h"
#include "Disk/DiskFormat/MbrBootCode.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBiosPartitionContainerExtended.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBiosPartitionContainerMaster.h"
#include "Disk/PartitionNode/PartitionNodeMessages.h"
#include "PartitionNode/GraphTestSupport.h"
#include "Utilities/Resources/XDisplayableError.h"

#include <gtest/gtest.h>

namespace Tovra::Disk {
namespace {

using R = PartitionNodeRole;
using F = PartitionNodeFormat;

class BiosDiskChangeTest : public GraphTest::GraphFixture {
protected:
    // A new MBR on the image through the root manager.
    std::shared_ptr<PartitionNodeBiosDisk> newMbr(const PartitionNodePtr& root, std::uint32_t ntId)
    {
        Utilities::PropertySet description;
        DiskFormatProperties properties;
        properties.setPartitionNodeFormat(static_cast<std::int32_t>(F::BiosDisk));
        properties.write(description);
        DiskFormatPropertiesBios bios;
        bios.setWindowsNtId(ntId);
        bios.write(description);
        return std::dynamic_pointer_cast<PartitionNodeBiosDisk>(mRoots.format(root, description));
    }

    // sfdisk -d without the image's name.
    static std::string dump(const std::filesystem::path& image)
    {
        std::string text = GraphTest::run("sfdisk -d '" + image.string() + "'");
        for (std::size_t at = text.find(image.string()); at != std::string::npos; at = text.find(image.string())) {
            text.replace(at, image.string().size(), "disk");
        }
        return text.substr(text.find("label-id"));
    }

    static PartitionNodePtr childWithRole(const PartitionNode& node, PartitionNodeRole role)
    {
        for (std::uint64_t i = 0; i < node.getChildCount(); ++i) {
            if (node.getChild(i)->getRole() == role) {
                return node.getChild(i);
            }
        }
        return {};
    }
};

TEST_F(BiosDiskChangeTest, ANewTableMatchesWhatSfdiskWritesForTheSameLayout)
{
    const auto image = folder.image("graph.img", 64 << 20);
    const PartitionNodePtr root = reload(image);
    const auto disk = newMbr(root, 0x11223344);
    ASSERT_NE(disk, nullptr);
    const auto master = disk->getContainer();
    ASSERT_NE(master->addChild(2047, 8192, R::Volume, F::Ntfs, false, 0), nullptr);
    const auto extended =
        std::dynamic_pointer_cast<PartitionNodeBiosDisk>(master->addChild(10239, 120832, R::VolumeContainer,
                                                                          F::BiosExtended, false, 0));
    ASSERT_NE(extended, nullptr);
    ASSERT_NE(extended->getContainer()->addChild(2047, 4096, R::LinuxVolume, F::Ext2, false, 0), nullptr);

    const auto reference = folder.image("sfdisk.img", 64 << 20);
    GraphTest::sfdisk(reference, "label: dos\\nlabel-id: 0x11223344\\n2048,8192,7\\n10240,,5\\n12288,4096,83\\n");
    // The table, the signature and the disk id; the EBR of the extended partition.
    EXPECT_EQ(GraphTest::readBytes(image, 440, 72), GraphTest::readBytes(reference, 440, 72));
    EXPECT_EQ(GraphTest::readBytes(image, 10240 * 512 + 446, 66), GraphTest::readBytes(reference, 10240 * 512 + 446, 66));
    EXPECT_EQ(dump(image), dump(reference));
    int code = 0;
    const std::string verify = GraphTest::run("sfdisk --verify '" + image.string() + "'", &code);
    EXPECT_EQ(code, 0) << verify;
    // The built-in code is in front of the table.
    EXPECT_EQ(GraphTest::readBytes(image, 0, 12), std::vector<std::uint8_t>(getBuiltInMbrBootCode(),
                                                                              getBuiltInMbrBootCode() + 12));
}

TEST_F(BiosDiskChangeTest, ResizedMovedAddedAndDeletedPartitionsAsSfdiskReportsThem)
{
    const auto image = folder.image("edit.img", 64 << 20);
    GraphTest::sfdisk(image, "label: dos\\nlabel-id: 0x0badcafe\\n2048,8192,7,*\\n10240,,5\\n12288,4096,83\\n"
                             "18432,4096,b\\n");
    {
        const PartitionNodePtr root = reload(image);
        const auto disk = std::dynamic_pointer_cast<PartitionNodeBiosDisk>(root->getChild(0));
        const auto master = disk->getContainer();
        // Shrink the first partition, then move it up.
        ASSERT_TRUE(master->truncateChild(1, 4096));
        ASSERT_TRUE(master->moveChild(1, 4095, false));
        // A new primary in the freed room, in the first free slot (2).
        const PartitionNodePtr primary = master->addChild(2047, 2048, R::Volume, F::Fat32, false, 0);
        ASSERT_NE(primary, nullptr);
        EXPECT_EQ(primary->getSlotNumber(), 2u);
        EXPECT_TRUE(primary->hide());
        EXPECT_TRUE(primary->activate());

        const auto extended =
            std::dynamic_pointer_cast<PartitionNodeBiosDisk>(childWithRole(*master, R::VolumeContainer));
        ASSERT_NE(extended, nullptr);
        const auto chain = std::dynamic_pointer_cast<PartitionNodeBiosPartitionContainerExtended>(
            extended->getContainer());
        ASSERT_EQ(chain->getChain().size(), 1u);
        // Grow the first logical drive, delete the second and add a new link.
        const std::uint64_t logical = chain->getExtents().indexOf(*chain->getLogicalPartition());
        const std::shared_ptr<PartitionNodeBiosDisk> second = chain->getChain().front();
        EXPECT_FALSE(chain->deleteChild(chain->getExtents().indexOf(*second))) << "it still holds a partition";
        const auto inner = second->getContainer();
        ASSERT_TRUE(inner->deleteChild(1));
        ASSERT_TRUE(chain->deleteChild(chain->getExtents().indexOf(*second)));
        ASSERT_TRUE(chain->expandChild(logical, 8192));
        const PartitionNodePtr link = chain->addChild(12287, 8192, R::VolumeContainer, F::BiosExtended, false, 0);
        ASSERT_NE(link, nullptr);
        const auto linkDisk = std::dynamic_pointer_cast<PartitionNodeBiosDisk>(link);
        ASSERT_NE(linkDisk->getContainer()->addChild(2047, 4096, R::Volume, F::Ntfs, false, 0), nullptr);
    }
    int code = 0;
    const std::string verify = GraphTest::run("sfdisk --verify '" + image.string() + "'", &code);
    EXPECT_EQ(code, 0) << verify;
    const std::string text = dump(image);
    EXPECT_NE(text.find("start=        4096, size=        4096, type=7\n"), std::string::npos) << text;
    EXPECT_NE(text.find("start=        2048, size=        2048, type=1b, bootable\n"), std::string::npos) << text;
    EXPECT_NE(text.find("start=       12288, size=        8192, type=83\n"), std::string::npos) << text;
    EXPECT_NE(text.find("start=       24576, size=        4096, type=7\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("type=b\n"), std::string::npos) << text;
    // The first partition lost its active mark when its entry was rewritten.
    EXPECT_EQ(text.find("type=7, bootable"), std::string::npos) << text;
    // Reloaded, the graph shows the same.
    const PartitionNodePtr again = reload(image);
    const PartitionNodePtr extended = childWithRole(*again->getChild(0)->getChild(1), R::VolumeContainer);
    ASSERT_NE(extended, nullptr);
    EXPECT_EQ(GraphTest::treeText(*extended->getChild(1)),
              "BiosDataArea[1+120831]{Unformatted[0+2047] Ext2[2047+8192] Unformatted[10239+2048] "
              "BiosExtended[12287+8192]{BiosBootRecord[0+1] BiosDataArea[1+8191]{Unformatted[0+2047] "
              "InstallableFileSystem[2047+4096] Unformatted[6143+2048]}} Unformatted[20479+100352]}");
}

TEST_F(BiosDiskChangeTest, OnBlocksOf4096BytesARecordFillsItsBlock)
{
    const auto image = folder.image("big-sectors.img", 32 << 20);
    std::fstream(image, std::ios::binary | std::ios::in | std::ios::out).write(std::string(4096, '\x77').data(), 4096);
    const auto disk = newMbr(reload(image, 4096), 0x01020304);
    ASSERT_NE(disk, nullptr);
    ASSERT_NE(disk->getContainer()->addChild(255, 1024, R::Volume, F::Ntfs, false, 0), nullptr);
    const std::vector<std::uint8_t> block = GraphTest::readBytes(image, 0, 4096);
    EXPECT_EQ(block[510], 0x55);
    EXPECT_TRUE(std::all_of(block.begin() + 512, block.end(), [](std::uint8_t b) { return b == 0; }));
    // The partition at block 256 of 4096 bytes: 2048 sectors of 512 in sfdisk's terms.
    const PartitionNodePtr root = reload(image, 4096);
    const PartitionNodePtr master = root->getChild(0)->getChild(1);
    EXPECT_EQ(GraphTest::treeText(*master), "BiosDataArea[1+8191]{Unformatted[0+255] InstallableFileSystem[255+1024] "
                                            "Unformatted[1279+6912]}");
}

TEST_F(BiosDiskChangeTest, SlotsAndLimitsOfTheContainers)
{
    const auto image = folder.image("slots.img", 64 << 20);
    const auto disk = newMbr(reload(image), 1);
    const auto master = disk->getContainer();
    for (std::int64_t i = 0; i < 4; ++i) {
        ASSERT_NE(master->addChild(2047 + i * 4096, 2048, R::Volume, F::Ntfs, false, 0), nullptr);
    }
    EXPECT_EQ(master->addChild(30000, 2048, R::Volume, F::Ntfs, false, 0), nullptr) << "a fifth partition";
    ASSERT_TRUE(master->deleteChild(5)); // the partition in slot 2
    EXPECT_EQ(master->addChild(30000, 2048, R::Volume, F::Ntfs, true, 4), nullptr);
    const PartitionNodePtr again = master->addChild(30000, 2048, R::Volume, F::Ntfs, false, 0);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->getSlotNumber(), 2u);
    // A partition that would overlap another is refused, nothing written.
    EXPECT_EQ(master->addChild(3000, 4096, R::Volume, F::Ntfs, true, 2), nullptr);
}

TEST_F(BiosDiskChangeTest, APartitionBeyondWhatAnEntryHoldsIsRefusedNeverCut)
{
    // A sparse image of 3 TiB: a partition from 2^32 sectors does not fit an entry.
    const auto image = folder.image("huge.img", 3ull << 40);
    const auto disk = newMbr(reload(image), 7);
    const auto master = disk->getContainer();
    EXPECT_EQ(master->addChild(0xFFFFFFFFll, 2048, R::Volume, F::Ntfs, false, 0), nullptr);
    EXPECT_EQ(master->addChild(2047, 0x100000000ll, R::Volume, F::Ntfs, false, 0), nullptr);
    const PartitionNodePtr near = master->addChild(2047, 0xFFFFF000ll, R::Volume, F::Ntfs, false, 0);
    ASSERT_NE(near, nullptr);
    EXPECT_FALSE(master->expandChild(master->getExtents().indexOf(*near), 0x100000000ll));
    EXPECT_EQ(near->getBlockCount(), 0xFFFFF000ll);
}

} // namespace
} // namespace Tovra::Disk
