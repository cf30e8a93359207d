#include "Disk/DiskFormat/DiskFormat.h"

#include "Disk/DiskFormat/DiskFormatBios.h"
#include "Disk/PartitionNode/DiskFormatProperties.h"
#include "Disk/PartitionNode/DiskFormatPropertyIds.h"
#include "Disk/DiskFormat/MbrBootCode.h"
#include "Disk/Access/Nt/DiskDriveAccessNt.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBiosDisk.h"
#include "Disk/PartitionNode/Gpt/PartitionNodeGptDisk.h"
#include "Disk/PartitionNode/Gpt/PartitionNodeGptPartitionContainer.h"
#include "Disk/PartitionNode/PartitionNodeDisk.h"
#include "Disk/PartitionNode/PartitionNodeMessages.h"
#include "PartitionNode/GraphTestSupport.h"
#include "Platform/DiskIo.h"
#include "TestSupport/FileContent.h"
#include "Utilities/Resources/XDisplayableError.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace Tovra::Disk {
namespace {

using F = PartitionNodeFormat;
using Utilities::PropertySet;

// A virtual drive over an image that takes layouts and keeps the last one.
class LayoutTakingDrive : public DiskDriveVirtual {
public:
    using DiskDriveVirtual::DiskDriveVirtual;
    bool supportsNativeDiskLayout() override { return true; }
    bool setNativeDiskLayout(const PlainDiskLayout& layout) override
    {
        if (layout.style == PlainDiskLayout::Style::None) {
            return true;
        }
        auto table = std::make_shared<DriveLayout>(DiskDriveAccessNt::toDriveLayout(layout, 512));
        const std::shared_ptr<const DRIVE_LAYOUT_INFORMATION_EX> taken(
            table, reinterpret_cast<const DRIVE_LAYOUT_INFORMATION_EX*>(table->data()));
        (layout.style == PlainDiskLayout::Style::Gpt ? gpt : mbr) = taken;
        return true;
    }
    std::shared_ptr<const DRIVE_LAYOUT_INFORMATION_EX> mbr;
    std::shared_ptr<const DRIVE_LAYOUT_INFORMATION_EX> gpt;
};

class DiskFormatTest : public GraphTest::GraphFixture {
protected:
    static PropertySet describe(F format)
    {
        PropertySet set;
        DiskFormatProperties properties;
        properties.setPartitionNodeFormat(static_cast<std::int32_t>(format));
        properties.setNotifyOs(false);
        properties.write(set);
        return set;
    }

    DiskFormat& formatOf(F format)
    {
        DiskFormatRegistry& registry = getDiskFormatRegistry();
        for (std::size_t i = 0; i < registry.size(); ++i) {
            if (registry.get(i)->getNodeFormat() == format) {
                return *registry.get(i);
            }
        }
        throw std::runtime_error("no format");
    }
};

TEST_F(DiskFormatTest, TheRegistryListsTheFormatsByPriority)
{
    DiskFormatRegistry& registry = getDiskFormatRegistry();
    ASSERT_EQ(registry.size(), 4u);
    EXPECT_EQ(registry.get(0)->getNodeFormat(), F::GptDisk);
    EXPECT_EQ(registry.get(1)->getNodeFormat(), F::BiosDisk);
    EXPECT_EQ(registry.get(2)->getNodeFormat(), F::Unformatted);
    EXPECT_EQ(registry.get(3)->getNodeFormat(), F::Unknown);
    std::uint8_t code[512];
    std::uint32_t length = 445;
    EXPECT_FALSE(getDefaultMbrBootCode(code, length));
    EXPECT_EQ(length, 446u);
    length = 512;
    ASSERT_TRUE(getDefaultMbrBootCode(code, length));
    EXPECT_EQ(length, 446u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(code) + 3, 9), "TOVRAMBR1");
}

// The table in the program is its assembly source as binutils assembles it,
// and the code leaves the virtual boot partition mark and the disk
// signature to the boot record.
TEST_F(DiskFormatTest, TheBuiltInBootCodeIsItsAssembledSource)
{
    const char* root = std::getenv("TOVRA_TEST_SOURCE_DIR");
    if (root == nullptr || std::system("command -v as >/dev/null && command -v ld >/dev/null") != 0)
        GTEST_SKIP() << "binutils or the source folder is not there";
    const std::filesystem::path bin = folder.path() / "mbr.bin";
    const std::string command =
        std::string("'") + root + "/tools/assemble-boot-code' --check --bin '" + bin.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<std::uint8_t> assembled = TestSupport::fileContent<std::vector<std::uint8_t>>(bin);
    ASSERT_EQ(assembled.size(), kMbrBootCodeSize);
    EXPECT_EQ(assembled, std::vector<std::uint8_t>(getBuiltInMbrBootCode(), getBuiltInMbrBootCode() + kMbrBootCodeSize));
    EXPECT_EQ(std::vector<std::uint8_t>(assembled.begin() + 429, assembled.end()), std::vector<std::uint8_t>(17, 0));
}

TEST_F(DiskFormatTest, TheBiosDescriptionRoundTripsBootCodeIdsAndExtraSectors)
{
    const auto image = folder.image("mbr.img", 8 << 20);
    const PartitionNodePtr root = reload(image);
    PropertySet set = describe(F::BiosDisk);
    DiskFormatPropertiesBios bios;
    std::vector<std::uint8_t> code(446, 0x90);
    bios.setBootCode(code.data(), code.size());
    bios.setWindowsNtId(0xCAFEF00D);
    const std::vector<std::uint8_t> extra(100, 0x42);
    bios.addBootCode(3, extra.data(), extra.size());
    bios.write(set);
    const PartitionNodePtr disk = mRoots.format(root, set);
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(GraphTest::readBytes(image, 0, 4), std::vector<std::uint8_t>(4, 0x90));
    EXPECT_EQ(GraphTest::readBytes(image, 440, 4), (std::vector<std::uint8_t>{0x0D, 0xF0, 0xFE, 0xCA}));
    const std::vector<std::uint8_t> sector3 = GraphTest::readBytes(image, 3 * 512, 512);
    EXPECT_EQ(sector3[99], 0x42);
    EXPECT_EQ(sector3[100], 0x00) << "padded to a block";

    PropertySet captured;
    formatOf(F::BiosDisk).createDiskPropertySet(captured, disk);
    const DiskFormatProperties common(captured);
    EXPECT_EQ(common.getStartByte(), 0);
    EXPECT_EQ(common.getByteCount(), 8 << 20);
    EXPECT_EQ(common.getPartitionNodeFormat(), 13);
    const DiskFormatPropertiesBios read(captured);
    EXPECT_EQ(read.getBootCodeLength(), 446);
    EXPECT_EQ(read.getWindowsNtId(), 0xCAFEF00Du);
    EXPECT_FALSE(read.isNtIdPreserved());
}

TEST_F(DiskFormatTest, ApplyingADescriptionPreservesOrClearsTheDiskIds)
{
    const auto image = folder.image("apply.img", 8 << 20);
    GraphTest::sfdisk(image, "label: dos\\nlabel-id: 0x12345678\\n2048,4096,83\\n");
    const PartitionNodePtr root = reload(image);
    const PartitionNodePtr disk = root->getChild(0);
    PropertySet set = describe(F::BiosDisk);
    DiskFormatPropertiesBios bios;
    bios.preserveNtId();
    bios.write(set);
    formatOf(F::BiosDisk).applyDiskPropertySet(disk, set);
    EXPECT_EQ(GraphTest::readBytes(image, 440, 4), (std::vector<std::uint8_t>{0x78, 0x56, 0x34, 0x12}));
    EXPECT_EQ(GraphTest::readBytes(image, 0, 3), std::vector<std::uint8_t>(getBuiltInMbrBootCode(),
                                                                             getBuiltInMbrBootCode() + 3));
    const std::string dump = GraphTest::run("sfdisk -d '" + image.string() + "'");
    EXPECT_NE(dump.find("size=        4096, type=83"), std::string::npos) << "the table stays";

    PropertySet clear = describe(F::BiosDisk);
    DiskFormatPropertiesBios none;
    none.write(clear);
    formatOf(F::BiosDisk).applyDiskPropertySet(disk, clear);
    EXPECT_EQ(GraphTest::readBytes(image, 440, 4), std::vector<std::uint8_t>(4, 0));

    PropertySet tooLong = describe(F::BiosDisk);
    DiskFormatPropertiesBios big;
    const std::vector<std::uint8_t> extra(600, 1);
    big.addBootCode(5, extra.data(), extra.size());
    big.write(tooLong);
    try {
        formatOf(F::BiosDisk).applyDiskPropertySet(disk, tooLong);
        FAIL() << "wrote a 600-byte boot sector";
    } catch (const Utilities::XDisplayableError& e) {
        EXPECT_EQ(e.getMessageId(), ERROR_DISK_DESCRIPTION_DAMAGED);
    }
}

TEST_F(DiskFormatTest, TheCapturedBootCodeIsTheMastersEvenWithLogicalDrives)
{
    const auto image = folder.image("capture.img", 16 << 20);
    GraphTest::sfdisk(image, "label: dos\\nlabel-id: 0x0a0b0c0d\\n2048,,5\\n,4096,83\\n,4096,83\\n");
    std::fstream(image, std::ios::binary | std::ios::in | std::ios::out).write("\xEB\x3C\x90", 3);
    const PartitionNodePtr root = reload(image);
    PropertySet captured;
    formatOf(F::BiosDisk).createDiskPropertySet(captured, root->getChild(0));
    const DiskFormatPropertiesBios bios(captured);
    EXPECT_EQ(bios.getWindowsNtId(), 0x0a0b0c0du);
    ASSERT_TRUE(bios.isBootCodeAvailable());
    EXPECT_EQ(bios.getBootCode()[0], 0xEB);
}

TEST_F(DiskFormatTest, GptFormatSlotsGuidAndTheOperatingSystemsLayout)
{
    const auto image = folder.image("gpt.img", 8 << 20);
    auto drive = std::make_shared<LayoutTakingDrive>(std::make_unique<GraphTest::ImageTestDisk>(image, 512), 0,
                                                     std::string("L"), std::string("S"));
    const PartitionNodePtr root = load(std::make_shared<BlockDeviceDisk>(Corvane::CorvaneMgr::getStaticHandle(), drive));
    PropertySet set = describe(F::GptDisk);
    DiskFormatPropertiesGpt gpt;
    gpt.setGptSlotCount(0);
    gpt.setGptUuid(Utilities::uuidFromString("00000000-1111-2222-3333-444444444444"));
    gpt.write(set);
    DiskFormatProperties clear(set);
    clear.setClearSignature(true);
    clear.write(set);
    const auto disk = std::dynamic_pointer_cast<PartitionNodeGptDisk>(mRoots.format(root, set));
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(disk->getPrimaryRecord()->getCount(), 128u);
    EXPECT_NE(disk->getUniqueId(), "00000000-1111-2222-3333-444444444444") << "a new GUID under clear signature";

    PropertySet captured;
    formatOf(F::GptDisk).createDiskPropertySet(captured, disk);
    EXPECT_EQ(DiskFormatPropertiesGpt(captured).getGptSlotCount(), 128u);

    disk->getContainer()->addChild(2014, 2048, PartitionNodeRole::Volume, F::Ntfs, false, 0);
    PropertySet apply = describe(F::GptDisk);
    DiskFormatProperties notify(apply);
    notify.setNotifyOs(true);
    notify.write(apply);
    gpt.write(apply);
    formatOf(F::GptDisk).applyDiskPropertySet(disk, apply);
    EXPECT_EQ(disk->getUniqueId(), "00000000-1111-2222-3333-444444444444");
    ASSERT_NE(drive->gpt, nullptr);
    EXPECT_EQ(drive->gpt->PartitionCount, 1u);
    EXPECT_EQ(drive->gpt->PartitionEntry[0].StartingOffset.QuadPart, 2048 * 512);
    int code = 0;
    const std::string verify = GraphTest::sgdisk(image, "-v", &code);
    EXPECT_NE(verify.find("No problems found"), std::string::npos) << verify;
}

TEST_F(DiskFormatTest, TheOverlayRecordIsNeverTheOperatingSystemsMbr)
{
    const auto image = folder.image("overlay.img", 8 << 20);
    GraphTest::sfdisk(image, "label: dos\\nlabel-id: 0x44444444\\n4096,4096,7\\n");
    // Block 1 takes the real table; block 0 becomes a disk-overlay record.
    const std::vector<std::uint8_t> table = GraphTest::readBytes(image, 0, 512);
    std::vector<std::uint8_t> overlay(512, 0);
    overlay[446 + 2] = 1;
    overlay[446 + 4] = 0x55;
    overlay[446 + 6] = 1;
    overlay[510] = 0x55;
    overlay[511] = 0xAA;
    {
        std::fstream f(image, std::ios::binary | std::ios::in | std::ios::out);
        f.write(reinterpret_cast<const char*>(overlay.data()), 512);
        f.write(reinterpret_cast<const char*>(table.data()), 512);
    }
    auto drive = std::make_shared<LayoutTakingDrive>(std::make_unique<GraphTest::ImageTestDisk>(image, 512), 0,
                                                     std::string("L"), std::string("S"));
    const PartitionNodePtr root = load(std::make_shared<BlockDeviceDisk>(Corvane::CorvaneMgr::getStaticHandle(), drive));
    const auto disk = std::dynamic_pointer_cast<PartitionNodeBiosDisk>(root->getChild(0));
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(disk->getChildCount(), 3u);
    EXPECT_EQ(disk->getReservedBlockCount(), 2);
    ASSERT_TRUE(disk->updateNativeDiskLayout());
    ASSERT_NE(drive->mbr, nullptr);
    EXPECT_EQ(drive->mbr->PartitionCount, 4u);
    EXPECT_EQ(drive->mbr->Mbr.Signature, 0x44444444u);
    EXPECT_EQ(drive->mbr->PartitionEntry[0].Mbr.PartitionType, 0x07);
}

TEST_F(DiskFormatTest, TheRootManagerClearsAnAreaAndReloadsAfterAnOutsideTool)
{
    const auto image = folder.image("manager.img", 8 << 20);
    GraphTest::sfdisk(image, "label: dos\\n2048,2048,83\\n4096,2048,83\\n");
    const BlockDeviceRef device = GraphTest::openImage(image);
    const PartitionNodePtr root = load(device);
    EXPECT_EQ(load(device), root);
    EXPECT_EQ(mRoots.getRootNode(device), root);
    mRoots.prepareForExternalFormat(root, false);
    EXPECT_EQ(GraphTest::treeText(*root), "Disk[0+16384]{Unformatted[0+16384]}");
    int code = 0;
    GraphTest::sgdisk(image, "--zap-all", &code);
    GraphTest::sgdisk(image, "-n 1:2048:+1M", &code);
    ASSERT_EQ(code, 0);
    mRoots.postExternalFormat(root);
    EXPECT_EQ(root->getChild(0)->getFormat(), F::GptDisk);
    mRoots.removeRootNode(device);
    EXPECT_EQ(mRoots.getRootNode(device), nullptr);
    EXPECT_TRUE(mRoots.getRootNodes().empty());
    EXPECT_EQ(mRoots.format(root, describe(F::GptDisk)), nullptr) << "a root it does not hold";
}

} // namespace
} // namespace Tovra::Disk
