/*
 * Loads, repairs and edits GPT disks, with sgdisk as the independent judge: it lays out the images
 * that are loaded, and it verifies and prints those changed through the graph. Most loading tests
 * start from basicDisk(), spoil a part of it and compare the tree with the one of the whole disk.
 * Blocks given to the container count from the first usable block, 34 on these disks, while sgdisk
 * and the header fields use absolute blocks. Edits run in a scope of their own, so that the graph
 * is gone before the image is read again.
 */
#include "Disk/PartitionNode/Gpt/PartitionNodeGptDisk.h"

#include "Disk/PartitionNode/DiskFormatProperties.h"
#include "Disk/PartitionNode/Gpt/GptPartitionType.h"
#include "Disk/PartitionNode/Gpt/PartitionNodeGptPartition.h"
#include "Disk/PartitionNode/Gpt/PartitionNodeGptPartitionContainer.h"
#include "Disk/PartitionNode/Walk/PartitionTableChecks.h"
#include "Disk/PartitionNode/PartitionNodeDisk.h"
#include "PartitionNode/GraphTestSupport.h"

#include <gtest/gtest.h>

namespace Tovra::Disk {
namespace {

using GraphTest::treeText;

class GptDiskTest : public GraphTest::GraphFixture {
protected:
    // Null when the first child is not a GPT disk; the tests use that to tell that no GPT was
    // accepted.
    std::shared_ptr<PartitionNodeGptDisk> gptOf(const PartitionNodePtr& root)
    {
        return std::dynamic_pointer_cast<PartitionNodeGptDisk>(root->getChild(0));
    }

    // A disk of 8 MiB with three partitions made by sgdisk.
    std::filesystem::path basicDisk(const std::string& name = "gpt.img")
    {
        const auto image = folder.image(name, 8 << 20);
        int code = 0;
        // With 512-byte blocks the partitions are 2048 to 4095, 4096 to 8191 and 8192 to 16350,
        // the last usable block. 33 blocks remain behind them for the backup array and header.
        GraphTest::sgdisk(image,
                          "-U 11111111-2222-3333-4444-555555555555 -n 1:2048:+1M -t 1:ef00 -c 1:EFI "
                          "-n 2:0:+2M -t 2:0700 -c 2:data -n 3:0:0 -t 3:8300",
                          &code);
        EXPECT_EQ(code, 0);
        return image;
    }

    // Flips a bit of a block of the image.
    static void damage(const std::filesystem::path& image, std::uint64_t offset)
    {
        std::fstream f(image, std::ios::binary | std::ios::in | std::ios::out);
        f.seekg(static_cast<std::streamoff>(offset));
        char c = 0;
        f.read(&c, 1);
        // Flipping the lowest bit always changes the byte, whatever it was. A second call for the
        // same offset would undo the first.
        c ^= 1;
        // The read has moved the position on by one, and a stream needs a seek between reading and
        // writing.
        f.seekp(static_cast<std::streamoff>(offset));
        f.write(&c, 1);
    }
};

TEST_F(GptDiskTest, ADiskMadeBySgdiskLoadsWithItsPartitions)
{
    const PartitionNodePtr root = reload(basicDisk());
    // The data area starts at 34 and holds 16384 - 34 - 33 = 16317 blocks. The first partition is
    // at 2048 - 34 = 2014, and the last ends at 8158 + 8159 = 16317, so no free space follows it.
    EXPECT_EQ(treeText(*root),
              "Disk[0+16384]{GptDisk[0+16384]{BiosBootRecord[0+1] GuidPartitionTableHeader[1+1] "
              "GuidPartitionTable[2+32] GuidVolumeDataArea[34+16317]{Unformatted[0+2014] Fat[2014+2048] "
              "Unknown[4062+4096] Unknown[8158+8159]} GuidPartitionTable[16351+32] GuidPartitionTableHeader[16383+1]}}");
    const auto gpt = gptOf(root);
    EXPECT_EQ(gpt->getUniqueId(), "11111111-2222-3333-4444-555555555555");
    const auto& partitions = gpt->getContainer()->getGptPartitions();
    ASSERT_EQ(partitions.size(), 3u);
    EXPECT_EQ(partitions[0]->getRole(), PartitionNodeRole::EfiSystem);
    EXPECT_EQ(partitions[0]->getName(), u"EFI");
    EXPECT_EQ(partitions[1]->getRole(), PartitionNodeRole::Volume);
    EXPECT_EQ(partitions[2]->getRole(), PartitionNodeRole::LinuxVolume);
    // Slots count from 0, the partition numbers of sgdisk from 1.
    EXPECT_EQ(partitions[2]->getSlotNumber(), 2u);
    EXPECT_EQ(partitions[0]->getDescription(), "      1MB Disk 0 Offset       1MB       1MB Test disk SN1");
    EXPECT_TRUE(collectPartitionLoadErrors(*root).empty());
}

TEST_F(GptDiskTest, OtherEntryCountsAnd4096ByteSectors)
{
    const auto small = folder.image("entries.img", 4 << 20);
    GraphTest::sgdisk(small, "-S 64 -n 1:0:+1M -t 1:8200");
    const PartitionNodePtr root = reload(small);
    const auto gpt = gptOf(root);
    ASSERT_NE(gpt, nullptr);
    EXPECT_EQ(gpt->getPrimaryRecord()->getCount(), 64u);
    // 64 entries of 128 bytes are 8192 bytes or 16 blocks. With the MBR and the header ahead of
    // them the first usable block is 2 + 16 = 18, where 128 entries give 34.
    EXPECT_EQ(gpt->getPrimaryHeader()->getFirstUsableLba(), 18u);
    EXPECT_EQ(gpt->getContainer()->getGptPartitions().front()->getRole(), PartitionNodeRole::SwapPartition);

    // A loop device of 4096-byte sectors lets sgdisk lay out such a disk.
    const auto big = folder.image("sector4096.img", 16 << 20);
    int code = 0;
    // Attaching a loop device needs rights and kernel support that a build machine may lack. The
    // test is then skipped, but the part with 64 entries has already run.
    const std::string loop = GraphTest::run("losetup -f --show -b 4096 '" + big.string() + "'", &code);
    if (code != 0 || loop.empty()) {
        GTEST_SKIP() << "no loop device: " << loop;
    }
    // The output ends in a line break, which would split the commands below.
    const std::string device = loop.substr(0, loop.find('\n'));
    GraphTest::run("sgdisk -n 1:0:+4M -t 1:0700 -n 2:0:0 -t 2:8300 " + device + " && sync", &code);
    // Detached before the result of sgdisk is checked, so that a failure there does not leave the
    // loop device behind.
    GraphTest::run("losetup -d " + device);
    ASSERT_EQ(code, 0);
    // The block size has to be given: header and entries lie at multiples of it, so the same image
    // read with 512 would show no header in block 1.
    const PartitionNodePtr root4k = reload(big, 4096);
    const auto gpt4k = gptOf(root4k);
    ASSERT_NE(gpt4k, nullptr);
    // 128 entries take 16384 bytes, which is 4 blocks of 4096: 2 + 4 = 6.
    EXPECT_EQ(gpt4k->getPrimaryHeader()->getFirstUsableLba(), 6u);
    const auto& partitions = gpt4k->getContainer()->getGptPartitions();
    ASSERT_EQ(partitions.size(), 2u);
    // 4 MiB in 4096-byte blocks is 1024, and the start at 1 MiB is block 256.
    EXPECT_EQ(partitions[0]->getBlockCount(), 1024);
    EXPECT_EQ(partitions[0]->getBlockDevice()->getAbsoluteLba(0), 256u);
}

// The tree of an unharmed basicDisk(), expected wherever a load has to make good for the damage.
constexpr const char* kBasicTree =
    "Disk[0+16384]{GptDisk[0+16384]{BiosBootRecord[0+1] GuidPartitionTableHeader[1+1] "
    "GuidPartitionTable[2+32] GuidVolumeDataArea[34+16317]{Unformatted[0+2014] Fat[2014+2048] "
    "Unknown[4062+4096] Unknown[8158+8159]} GuidPartitionTable[16351+32] GuidPartitionTableHeader[16383+1]}}";

// A damaged backup is rebuilt from the primary in memory; a damaged primary
// is no GPT, though the backup is whole: a backup left behind by an earlier
// layout (the start wiped, a filesystem made over the whole disk) must not
// bring back partitions that are gone. Nothing is written either way.
TEST_F(GptDiskTest, ADamagedBackupIsRebuiltAndADamagedPrimaryIsNoGpt)
{
    // Byte 16 of a header is in its CRC field, so the other fields stay right and just the check
    // can fail. Byte 200 of an entry array falls in the name field of the second entry: the ranges
    // are intact, and the CRC of the array alone gives the damage away.
    struct Form {
        const char* name;
        std::vector<std::uint64_t> offsets;
        bool wipeStart;
        bool loads;
    };
    const Form forms[] = {
        {"backup header", {16383ull * 512 + 16}, false, true},
        {"primary header", {1ull * 512 + 16}, false, false},
        {"primary entries", {2ull * 512 + 200}, false, false},
        {"both headers", {1ull * 512 + 16, 16383ull * 512 + 16}, false, false},
        {"both entry arrays", {2ull * 512 + 200, 16351ull * 512 + 200}, false, false},
        {"start wiped, backup left", {}, true, false},
    };
    for (const Form& f : forms) {
        const auto image = basicDisk(std::string(f.name) + ".img");
        for (const std::uint64_t offset : f.offsets) {
            damage(image, offset);
        }
        if (f.wipeStart) {
            // 34 blocks are the MBR, the primary header and its 32 blocks of entries. The backup
            // at the end stays whole.
            const std::vector<char> zeros(34 * 512, 0);
            std::fstream(image, std::ios::binary | std::ios::in | std::ios::out).write(zeros.data(), 34 * 512);
        }
        // Read after the damage is done, so the comparison covers the load alone and shows that a
        // rebuilt backup stays in memory.
        const std::vector<std::uint8_t> before = GraphTest::readBytes(image, 0, 8 << 20);
        const PartitionNodePtr root = reload(image);
        EXPECT_EQ(GraphTest::readBytes(image, 0, 8 << 20), before) << f.name << ": the disk was written";
        const auto gpt = gptOf(root);
        if (!f.loads) {
            EXPECT_EQ(gpt, nullptr) << f.name;
            continue;
        }
        ASSERT_NE(gpt, nullptr) << f.name;
        EXPECT_EQ(treeText(*root), kBasicTree) << f.name;
        EXPECT_EQ(gpt->getContainer()->getGptPartitions().size(), 3u) << f.name;
        // Both headers in memory are whole copies of each other.
        const PartitionNodeGptDiskUpdate& update = gpt->getUpdate();
        // 92 bytes is the length of the header that its CRC covers.
        for (const auto& header : {update.primaryHeader, update.alternateHeader}) {
            EXPECT_EQ(header->computeCrc(92), header->getHeaderCrc()) << f.name;
            EXPECT_TRUE(Utilities::uuidEqual(header->getDiskGuid(), gpt->getPrimaryHeader()->getDiskGuid())) << f.name;
        }
        // The copies differ in where they point: the primary is at 1 and names 16383 as the other
        // one, and the backup array is 32 blocks ahead of the backup header, 16383 - 32 = 16351.
        EXPECT_EQ(update.primaryHeader->getMyLba(), 1u) << f.name;
        EXPECT_EQ(update.primaryHeader->getAlternateLba(), 16383u) << f.name;
        EXPECT_EQ(update.alternateHeader->getPartitionEntryLba(), 16351u) << f.name;
    }
}

TEST_F(GptDiskTest, WithoutTheCrcCheckABackupWithAWrongCrcIsTakenAsRead)
{
    const auto image = basicDisk();
    // The same damage as the backup header case above, where the header is rebuilt with a matching
    // CRC.
    damage(image, 16383ull * 512 + 16);
    // Has to be set before the load. The header is then kept as it was read, and the CRC still
    // does not fit afterwards.
    live.settings().setBool("Tovra::ForceNoGptCrcCheck", true);
    const auto gpt = gptOf(reload(image));
    ASSERT_NE(gpt, nullptr);
    const auto& alternate = gpt->getUpdate().alternateHeader;
    EXPECT_NE(alternate->computeCrc(92), alternate->getHeaderCrc());
}

TEST_F(GptDiskTest, AnAlternateArrayOverThePartitionsIsPutBehindThem)
{
    const auto image = basicDisk();
    GptHeader alternate(GraphTest::readBytes(image, 16383ull * 512, 96).data());
    // Block 4096 is the start of the second partition, so an array written there would destroy its
    // data.
    alternate.setPartitionEntryLba(4096);
    // With the CRC made to fit, the header passes the check, and the wrong place is the one thing
    // left to notice.
    alternate.updateCrc();
    std::fstream(image, std::ios::binary | std::ios::in | std::ios::out)
        .seekp(16383 * 512)
        .write(reinterpret_cast<const char*>(alternate.getImage()), 92);
    // The place has to be corrected in both modes, as it does not depend on the CRC check.
    for (const bool noCrcCheck : {false, true}) {
        live.settings().setBool("Tovra::ForceNoGptCrcCheck", noCrcCheck);
        const PartitionNodePtr root = reload(image);
        ASSERT_NE(gptOf(root), nullptr);
        EXPECT_EQ(treeText(*root), kBasicTree);
    }
}

TEST_F(GptDiskTest, ADiskCopiedToALargerOneKeepsTheRestAsFreeSpace)
{
    const auto image = basicDisk();
    // The backup header stays at block 16383, now the middle of the disk. The GPT node ends there,
    // and the 16384 blocks behind it become a second child of the root.
    std::filesystem::resize_file(image, 16 << 20);
    const PartitionNodePtr root = reload(image);
    ASSERT_NE(gptOf(root), nullptr);
    ASSERT_EQ(root->getChildCount(), 2u);
    EXPECT_EQ(GraphTest::treeText(*root->getChild(1)), "Unformatted[16384+16384]");
}

TEST_F(GptDiskTest, AHugeEntryCountIsNoGpt)
{
    const auto image = basicDisk();
    // 2^32 - 1 entries with header CRCs that fit them, in both copies.
    for (const std::uint64_t block : {1ull, 16383ull}) {
        GptHeader header(GraphTest::readBytes(image, block * 512, 96).data());
        // Entries of 128 bytes in this number would fill nearly 512 GiB on a disk of 8 MiB. As the
        // CRCs fit, the count itself has to be refused before an array of that size is read.
        header.setNumberOfPartitionEntries(0xFFFFFFFFu);
        header.updateCrc();
        std::fstream(image, std::ios::binary | std::ios::in | std::ios::out)
            .seekp(static_cast<std::streamoff>(block * 512))
            .write(reinterpret_cast<const char*>(header.getImage()), 92);
    }
    EXPECT_EQ(gptOf(reload(image)), nullptr);
}

TEST_F(GptDiskTest, APartitionUpToTheLastUsableBlock)
{
    const auto image = folder.image("last.img", 4 << 20);
    // -a 1 turns off the usual alignment, so the partition can begin right at block 34. The end 0
    // stands for the last usable block.
    GraphTest::sgdisk(image, "-a 1 -n 1:34:0 -t 1:8e00");
    const PartitionNodePtr root = reload(image);
    const auto gpt = gptOf(root);
    ASSERT_NE(gpt, nullptr);
    const auto& partitions = gpt->getContainer()->getGptPartitions();
    ASSERT_EQ(partitions.size(), 1u);
    EXPECT_EQ(partitions[0]->getBlockDevice()->getAbsoluteLba(0), 34u);
    // All blocks but the 34 at the start and the 33 at the end: 8125. One less would mean that the
    // last block, which is inclusive in the table, was not counted.
    EXPECT_EQ(partitions[0]->getBlockCount(), 8192 - 34 - 33);
    EXPECT_EQ(partitions[0]->getRole(), PartitionNodeRole::LvmPhysicalVolume);
}

TEST_F(GptDiskTest, OverlappingEntriesAreReportedAndNeverCut)
{
    const auto image = folder.image("overlap.img", 8 << 20);
    GraphTest::sgdisk(image, "-n 1:2048:4095 -n 2:6000:8191");
    // Entry 2 starts at 3072 now: it covers the end of entry 1.
    {
        const auto disk = reload(image);
        const auto gpt = gptOf(disk);
        // Slot 1 is the second partition. It now runs from 3072 to 8191 and shares 3072 to 4095
        // with the first.
        gpt->getPrimaryRecord()->setFirstLba(1, 3072);
        // Writes the changed table out, so that the next load finds the overlap on the disk.
        gpt->getUpdate().flush();
    }
    const PartitionNodePtr root = reload(image);
    const auto gpt = gptOf(root);
    const auto& partitions = gpt->getContainer()->getGptPartitions();
    ASSERT_EQ(partitions.size(), 1u);
    // The first partition keeps its 2048 blocks; cutting it at 3072 would leave 1024.
    EXPECT_EQ(partitions[0]->getBlockCount(), 2048);
    const auto errors = collectPartitionLoadErrors(*root);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].slot, 1u);
    const std::string verify = GraphTest::sgdisk(image, "-v");
    EXPECT_NE(verify.find("partitions 2 and 1 overlap"), std::string::npos) << verify;
}

TEST_F(GptDiskTest, PartitionsMadeMovedResizedAndDeletedThroughTheGraphAsSgdiskReportsThem)
{
    const auto image = basicDisk();
    {
        const PartitionNodePtr root = reload(image);
        const auto container = gptOf(root)->getContainer();
        // Delete the data partition (child 2), grow the EFI partition into its room.
        ASSERT_TRUE(container->deleteChild(2));
        // The second argument is the new size, not the growth: 2048 + 3072 - 1 = 5119 is the new
        // last block.
        ASSERT_TRUE(container->expandChild(1, 3072));
        // 5086 is absolute block 34 + 5086 = 5120, directly behind the grown EFI partition.
        const PartitionNodePtr added = container->addChild(
            5086, 1000, PartitionNodeRole::SwapPartition, PartitionNodeFormat::LinuxSwap, false, 0);
        ASSERT_NE(added, nullptr);
        // The slot that the deleted partition left is used again, so sgdisk lists the new one as
        // number 2.
        EXPECT_EQ(added->getSlotNumber(), 1u);
        EXPECT_TRUE(added->setName(u"swap"));
        // Children are addressed by index, and free space counts as a child, so the index is
        // looked up from the node.
        const std::uint64_t swapIndex = container->getExtents().indexOf(*added);
        ASSERT_TRUE(container->truncateChild(swapIndex, 900));
        // Neither a new partition nor a move may take blocks of another one.
        EXPECT_EQ(container->addChild(5000, 200, PartitionNodeRole::Volume, PartitionNodeFormat::Ntfs, false, 0),
                  nullptr);
        // 5000 is absolute 5034, inside the EFI partition, which ends at 5119. A refused move must
        // leave the partition where it was.
        EXPECT_FALSE(container->moveChild(swapIndex, 5000, false));
        ASSERT_TRUE(container->moveChild(swapIndex, 5186, false));
        EXPECT_EQ(added->getBlockDevice()->getAbsoluteLba(0), 5220u);
        // Moves it back. The index is asked for again, since the first move opened a gap of 100
        // blocks ahead of the partition.
        ASSERT_TRUE(container->moveChild(container->getExtents().indexOf(*added), 5086, false));
    }
    // From here on sgdisk reads the image alone, so what the calls above did must have reached it.
    int code = 0;
    const std::string verify = GraphTest::sgdisk(image, "-v", &code);
    EXPECT_EQ(code, 0) << verify;
    EXPECT_NE(verify.find("No problems found"), std::string::npos) << verify;
    const std::string print = GraphTest::sgdisk(image, "-p");
    EXPECT_NE(print.find("   1            2048            5119   1.5 MiB     EF00  EFI"), std::string::npos) << print;
    // 900 blocks from 5120 end at 6019, which shows that the truncation and the move back are both
    // on the disk.
    EXPECT_NE(print.find("   2            5120            6019   450.0 KiB   8200  swap"), std::string::npos) << print;
    EXPECT_NE(print.find("   3            8192           16350   4.0 MiB     8300"), std::string::npos) << print;
}

TEST_F(GptDiskTest, ANewGptOnABlankImagePassesSgdisk)
{
    const auto image = folder.image("blank.img", 8 << 20);
    const PartitionNodePtr root = reload(image);
    Utilities::PropertySet description;
    DiskFormatProperties properties;
    properties.setPartitionNodeFormat(static_cast<std::int32_t>(PartitionNodeFormat::GptDisk));
    properties.write(description);
    DiskFormatPropertiesGpt gpt;
    gpt.setGptUuid(Utilities::uuidFromString("01234567-89ab-cdef-0123-456789abcdef"));
    gpt.write(description);
    // Formats through the same property set that a caller would fill: the common part picks the
    // GPT, the GPT part brings the disk's UUID.
    const PartitionNodePtr node = mRoots.format(root, description);
    ASSERT_NE(node, nullptr);
    const auto disk = std::dynamic_pointer_cast<PartitionNodeGptDisk>(node);
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(treeText(*disk),
              "GptDisk[0+16384]{BiosBootRecord[0+1] GuidPartitionTableHeader[1+1] GuidPartitionTable[2+32] "
              "GuidVolumeDataArea[34+16317]{Unformatted[0+16317]} GuidPartitionTable[16351+32] "
              "GuidPartitionTableHeader[16383+1]}");
    // 2014 is absolute 2048, and 4096 blocks from there end at 6143, the numbers sgdisk prints
    // below.
    ASSERT_NE(disk->getContainer()->addChild(2014, 4096, PartitionNodeRole::Volume, PartitionNodeFormat::Ntfs,
                                             false, 0),
              nullptr);
    int code = 0;
    const std::string verify = GraphTest::sgdisk(image, "-v", &code);
    EXPECT_EQ(code, 0) << verify;
    EXPECT_NE(verify.find("No problems found"), std::string::npos) << verify;
    const std::string print = GraphTest::sgdisk(image, "-p");
    EXPECT_NE(print.find("Disk identifier (GUID): 01234567-89AB-CDEF-0123-456789ABCDEF"), std::string::npos) << print;
    EXPECT_NE(print.find("   1            2048            6143   2.0 MiB     0700"), std::string::npos) << print;
    // The F6h blocks at the start of the new partition.
    EXPECT_EQ(GraphTest::readBytes(image, 2048ull * 512, 1)[0], 0xF6);
    // Block 6 of the partition, so the fill reaches past its first block.
    EXPECT_EQ(GraphTest::readBytes(image, 2054ull * 512, 1)[0], 0xF6);
}

} // namespace
} // namespace Tovra::Disk
