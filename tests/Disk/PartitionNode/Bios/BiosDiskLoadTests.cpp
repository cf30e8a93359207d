/*
 * Loads small disk images and compares the node tree built from them, written as text, with the
 * tree expected. The images get their content from sfdisk, from the mkfs tools or from table
 * entries written byte by byte; reload() then returns the root, and its child 0 is the node made
 * for whatever was found at the start of the disk. In the tree text Name[start+count] is in blocks
 * and the start counts from the parent, so an absolute block is the sum of the starts on the way
 * down. The boot file tests must install their path lookup before the disk is opened. The damaged
 * tables are judged by the collected load errors as well, since an entry that cannot be placed is
 * missing from the tree.
 */
#include "Disk/PartitionNode/Bios/PartitionNodeBiosDisk.h"

#include "Disk/PartitionNode/Bios/PartitionNodeBiosPartition.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBiosPartitionContainerExtended.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBiosPartitionContainerMaster.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBootRecord.h"
#include "Disk/PartitionNode/Bios/MbrBootFile.h"
#include "Core/Ucs2.h"
#include "Disk/BlockDevice/BlockDeviceSingleExtent.h"
#include "Disk/PartitionNode/NodeHelpers.h"
#include "Disk/PartitionNode/Walk/PartitionTableChecks.h"
#include "Disk/PartitionNode/PartitionNodeMessages.h"
#include "PartitionNode/GraphTestSupport.h"
#include "Utilities/Resources/XDisplayableError.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace Tovra::Disk {
namespace {

using GraphTest::treeText;

class BiosDiskLoadTest : public GraphTest::GraphFixture {};

TEST_F(BiosDiskLoadTest, PrimariesExtendedAndLogicalDrivesMadeBySfdisk)
{
    const auto image = folder.image("chain.img", 16 << 20);
    // The second line gives no size, so the extended partition runs to the end of the disk: 32768
    // - 4096 = 28672 blocks. The four lines after it become logical drives, and the last of them,
    // again without a size, takes what is left.
    GraphTest::sfdisk(image, "label: dos\\nlabel-id: 0x1a2b3c4d\\n2048,2048,c,*\\n4096,,5\\n,2048,83\\n,2048,7\\n"
                            ",2048,b\\n,,82\\n");
    const PartitionNodePtr root = reload(image);
    // A data area begins one block behind its boot record, which is why starts look one short. The
    // first logical drive: extended partition at 4096, data area at +1, drive at +2047, so
    // absolute block 6144. The last nested BiosExtended: 4096 + 1 + 12287 = 16384, and its 16384
    // blocks end exactly at 32768.
    EXPECT_EQ(treeText(*root),
              "Disk[0+32768]{BiosDisk[0+32768]{BiosBootRecord[0+1] BiosDataArea[1+32767]{"
              "Unformatted[0+2047] Fat32[2047+2048] BiosExtended[4095+28672]{BiosBootRecord[0+1] "
              "BiosDataArea[1+28671]{Unformatted[0+2047] Ext2[2047+2048] "
              "BiosExtended[4095+4096]{BiosBootRecord[0+1] BiosDataArea[1+4095]{Unformatted[0+2047] "
              "InstallableFileSystem[2047+2048]}} "
              "BiosExtended[8191+4096]{BiosBootRecord[0+1] BiosDataArea[1+4095]{Unformatted[0+2047] Fat32[2047+2048]}} "
              "BiosExtended[12287+16384]{BiosBootRecord[0+1] BiosDataArea[1+16383]{Unformatted[0+2047] "
              "LinuxSwap[2047+14336]}}}}}}}");

    auto disk = std::dynamic_pointer_cast<PartitionNodeBiosDisk>(root->getChild(0));
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(disk->getRole(), PartitionNodeRole::Disk);
    auto master = std::dynamic_pointer_cast<PartitionNodeBiosPartitionContainerMaster>(disk->getContainer());
    ASSERT_NE(master, nullptr);
    // The label-id of the script comes back as hex digits without the 0x.
    EXPECT_EQ(master->getUniqueId(), "1a2b3c4d");
    // Child 0 is the free gap of 2047 blocks ahead of the first partition, so the partition is
    // child 1 and the extended one child 2.
    auto primary = std::dynamic_pointer_cast<PartitionNodeBiosPartition>(master->getChild(1));
    EXPECT_TRUE(primary->isActive());
    EXPECT_TRUE(primary->hasPrimarySlot());
    EXPECT_EQ(primary->getDescription(), "      1MB Primary Disk 0 Offset       1MB       1MB Test disk SN1");
    auto extended = std::dynamic_pointer_cast<PartitionNodeBiosDisk>(master->getChild(2));
    ASSERT_NE(extended, nullptr);
    // One class serves both levels; just the role tells the whole disk from an extended partition.
    EXPECT_EQ(extended->getRole(), PartitionNodeRole::VolumeContainer);
    auto chain = std::dynamic_pointer_cast<PartitionNodeBiosPartitionContainerExtended>(extended->getContainer());
    // Four logical drives but three links: the first drive lies in the outer extended partition
    // itself, and the chain holds the nested records that follow it.
    ASSERT_EQ(chain->getChain().size(), 3u);
    // A logical drive is described in a record of the chain, not in one of the four entries of
    // block 0.
    EXPECT_FALSE(chain->getLogicalPartition()->hasPrimarySlot());
    EXPECT_TRUE(collectPartitionLoadErrors(*root).empty());
}

// The boot disk's "MBR.BIN" stands for its block 0 when it holds whole
// blocks and a valid table; otherwise, and on any other disk, the disk's own
// record stands. Loading writes neither.
class BootFileTest : public BiosDiskLoadTest {
protected:
    // The lookup is installed through a free function and so outlives the test object. Left in
    // place, it would go on answering for disks that later tests open.
    void TearDown() override { installMbrFilePathLookup(nullptr); }

    // The first bytes of an image that sfdisk partitioned with the script.
    std::filesystem::path bootFile(const std::string& name, const std::string& script, std::size_t bytes)
    {
        // The table is made on a full 8 MiB image and its head copied afterwards, because a file
        // of a few hundred bytes has no room for the partitions in the script.
        const auto source = folder.image(name + ".src", 8 << 20);
        GraphTest::sfdisk(source, script);
        const auto file = folder.image(name, 0);
        const std::vector<std::uint8_t> head = GraphTest::readBytes(source, 0, bytes);
        // The stream is a temporary and closes at the end of this statement, so the bytes are in
        // the file before its path is returned.
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(head.data()),
                                                    static_cast<std::streamsize>(head.size()));
        return file;
    }

    // The path for the drive of the given user-interface id only.
    static void bootDiskIs(std::int32_t drive, const std::filesystem::path& file)
    {
        // Drive and path are captured by value, as the lookup is called long after this function
        // has returned. An empty string answers that there is no boot file for the device, and
        // that is also the answer for a device without a drive descriptor.
        installMbrFilePathLookup([drive, file](BlockDevice& device, bool force) {
            EXPECT_FALSE(force);
            const DiskDriveDescriptor* on = device.getDiskDrive();
            return on != nullptr && on->getUserInterfaceId() == drive ? ExtLib::utf8ToUcs2(file.string().c_str())
                                                                       : std::u16string();
        });
    }
};

TEST_F(BootFileTest, TheBootDisksFileStandsForItsBlockZero)
{
    const auto whole = bootFile("MBR.BIN", "label: dos\\n2048,8192,7\\n", 512);
    // 700 bytes are one block and 188 bytes more. The table inside is valid, so the part block
    // alone is what rules the file out.
    const auto cut = bootFile("CUT.BIN", "label: dos\\n2048,8192,7\\n", 700);
    // The two trees differ in type and size, so the text shows which table was read: the disk's
    // own has 4096 blocks of type 83, leaving 16383 - 6143 = 10240 free, and the file's has 8192
    // blocks of type 7, leaving 16383 - 10239 = 6144.
    const std::string own = "Disk[0+16384]{BiosDisk[0+16384]{BiosBootRecord[0+1] BiosDataArea[1+16383]{"
                            "Unformatted[0+2047] Ext2[2047+4096] Unformatted[6143+10240]}}}";
    const std::string fromFile = "Disk[0+16384]{BiosDisk[0+16384]{BiosBootRecord[0+1] BiosDataArea[1+16383]{"
                                 "Unformatted[0+2047] InstallableFileSystem[2047+8192] Unformatted[10239+6144]}}}";
    // One row for each way the choice can go. The second row has a blank disk, so its partitions
    // can come from the file alone. The missing file is a path in an existing folder, so the
    // lookup does return a name, but there is nothing to open.
    struct Case {
        const char* name;
        std::filesystem::path file;
        bool bootDisk;
        bool diskTable;
        std::string tree;
    } cases[] = {
        {"boot disk, whole file", whole, true, true, fromFile},
        {"boot disk without a table, whole file", whole, true, false, fromFile},
        {"file of a part block", cut, true, true, own},
        {"missing file", folder.image("none", 0).parent_path() / "missing.bin", true, true, own},
        {"another disk", whole, false, true, own},
    };
    for (const Case& c : cases) {
        const auto image = folder.image(std::string(c.name) + ".img", 8 << 20);
        if (c.diskTable) {
            GraphTest::sfdisk(image, "label: dos\\n2048,4096,83\\n");
        }
        // The whole image and the first block of the file are kept to prove that loading leaves
        // both as they were.
        const std::vector<std::uint8_t> diskBefore = GraphTest::readBytes(image, 0, 8 << 20);
        const std::vector<std::uint8_t> fileBefore = GraphTest::readBytes(whole, 0, 512);
        // Must come before reload(), which asks the lookup while it opens the disk under the id
        // mNextDriveId. With -1 no drive matches, and the disk counts as another one.
        bootDiskIs(c.bootDisk ? mNextDriveId : -1, c.file);
        const PartitionNodePtr root = reload(image);
        if (!c.diskTable && c.tree == own) {
            EXPECT_EQ(treeText(*root), "Disk[0+16384]{Unformatted[0+16384]}") << c.name;
        } else {
            EXPECT_EQ(treeText(*root), c.tree) << c.name;
        }
        EXPECT_EQ(GraphTest::readBytes(image, 0, 8 << 20), diskBefore) << c.name;
        EXPECT_EQ(GraphTest::readBytes(whole, 0, 512), fileBefore) << c.name;
    }
}

// A new table of the boot disk goes to its file; the disk's own block 0
// stays, blocks 1 and 6 are cleared.
TEST_F(BootFileTest, ANewTableOfTheBootDiskIsWrittenToItsFile)
{
    const auto file = bootFile("MBR.BIN", "label: dos\\n2048,8192,7\\n", 512);
    const auto image = folder.image("disk.img", 8 << 20);
    GraphTest::sfdisk(image, "label: dos\\n2048,4096,83\\n");
    // Marks blocks 1 and 6 so that clearing them can be seen; on a blank image they would be zero
    // anyway. Opening with in and out keeps the rest of the image, while out alone would empty it.
    std::fstream(image, std::ios::binary | std::ios::in | std::ios::out).seekp(512).write("XX", 2).seekp(6 * 512).write(
        "YY", 2);
    // Taken after sfdisk has run, so it holds a real table that must survive the new one.
    const std::vector<std::uint8_t> diskMbr = GraphTest::readBytes(image, 0, 512);
    bootDiskIs(mNextDriveId, file);
    const BlockDeviceRef device = GraphTest::openImage(image, 512, mNextDriveId);
    const auto area = makeWindow(device, 0, static_cast<std::int64_t>(device->getBlockCount()));
    // A null pointer of the boot code's type with length 0 below: the disk is made without boot
    // code.
    const std::uint8_t* noBootCode = nullptr;
    // The constructor itself creates the table, here with disk id 0x11223344. The last argument
    // sends block 0 to the boot file.
    PartitionNodeBiosDisk disk(device, area, noBootCode, 0u, 0x11223344u, true);
    // Needed before the image is read through the file system, as writes may still sit in the
    // device's cache.
    device->flushCache(0, -1);

    EXPECT_EQ(GraphTest::readBytes(image, 0, 512), diskMbr);
    EXPECT_EQ(GraphTest::readBytes(image, 512, 2), std::vector<std::uint8_t>(2, 0));
    EXPECT_EQ(GraphTest::readBytes(image, 6 * 512, 2), std::vector<std::uint8_t>(2, 0));
    const std::vector<std::uint8_t> written = GraphTest::readBytes(file, 0, 512);
    // The id is stored low byte first at 440 to 443: 44 33 22 11.
    EXPECT_EQ(written[440], 0x44);
    EXPECT_EQ(written[443], 0x11);
    EXPECT_EQ(written[510], 0x55);
    EXPECT_EQ(written[511], 0xAA);
    // The 64 bytes of the four entries. The file had a partition of type 7 in the first one, so
    // zeros show that the old table is replaced and not merged.
    EXPECT_TRUE(std::all_of(written.begin() + 446, written.begin() + 510, [](std::uint8_t b) { return b == 0; }));

    // Without the flag the disk's own block 0 takes it.
    const auto other = folder.image("other.img", 8 << 20);
    // The same drive id as before, for which the lookup still returns the file. So it is the flag,
    // not the drive, that decides where block 0 goes.
    const BlockDeviceRef plain = GraphTest::openImage(other, 512, mNextDriveId);
    PartitionNodeBiosDisk fresh(plain, makeWindow(plain, 0, 16384), noBootCode, 0u, 0x55667788u, false);
    plain->flushCache(0, -1);
    // The low byte of 0x55667788, found in the image itself.
    EXPECT_EQ(GraphTest::readBytes(other, 440, 1), std::vector<std::uint8_t>{0x88});
}

TEST_F(BiosDiskLoadTest, DisksWithoutATableAreUnformattedOrUnknownOrASuperdisk)
{
    const auto zeros = folder.image("zeros.img", 1 << 20);
    // With nothing but zeros there is no table node; the free space hangs directly under the root.
    EXPECT_EQ(treeText(*reload(zeros)), "Disk[0+2048]{Unformatted[0+2048]}");

    const auto fat = folder.image("fat.img", 8 << 20);
    int code = 0;
    // -I lets mkfs.fat use the whole disk without a partition table.
    GraphTest::run("mkfs.fat -I '" + fat.string() + "'", &code);
    ASSERT_EQ(code, 0);
    const PartitionNodePtr root = reload(fat);
    EXPECT_EQ(treeText(*root), "Disk[0+16384]{BiosSuperdisk[0+16384]{Unknown[0+16384]}}");
    // The volume is the superdisk's single child in the tree text, yet it is asked for with index
    // 5, not 0.
    const PartitionNodePtr volume = root->getChild(0)->getChild(5);
    EXPECT_EQ(volume->getRole(), PartitionNodeRole::Volume);
    EXPECT_TRUE(volume->isActive());
    // A superdisk refuses a new role and format, even one that would suit the volume on it.
    EXPECT_FALSE(root->getChild(0)->setRoleAndFormat(PartitionNodeRole::Volume, PartitionNodeFormat::Fat32));

    const auto noise = folder.image("noise.img", 1 << 20);
    // Two bytes that are neither a table nor a filesystem: block 0 is no longer blank, so the disk
    // is Unknown and not Unformatted.
    std::fstream(noise, std::ios::binary | std::ios::in | std::ios::out).write("\x01\x02", 2);
    EXPECT_EQ(treeText(*reload(noise)), "Disk[0+2048]{Unknown[0+2048]}");

    // An ext volume from block 0: its first kilobyte is zero, its superblock
    // names it.
    const auto ext = folder.image("ext.img", 8 << 20);
    GraphTest::run("mke2fs -q -F -t ext2 '" + ext.string() + "'", &code);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(treeText(*reload(ext)), "Disk[0+16384]{BiosSuperdisk[0+16384]{Unknown[0+16384]}}");
    // The magic alone, with no blocks: no volume.
    const auto magic = folder.image("magic.img", 1 << 20);
    // The ext superblock starts at byte 1024 and has its magic 0xEF53 at offset 56, low byte
    // first: 1024 + 56 = 1080. That is in block 2, so block 0 stays zero and the disk counts as
    // Unformatted, unlike the one with noise in block 0.
    std::fstream(magic, std::ios::binary | std::ios::in | std::ios::out).seekp(1080).write("\x53\xEF", 2);
    EXPECT_EQ(treeText(*reload(magic)), "Disk[0+2048]{Unformatted[0+2048]}");
}

// Builds tables entry by entry, which allows loops, overlaps and ranges past the end. Calls for
// the same sector add up, since putEntry reads the sector, changes one slot and writes it back.
class DamagedTableTest : public GraphTest::GraphFixture {
protected:
    // An entry of a record at a sector of the image.
    static void putEntry(const std::filesystem::path& image, std::uint64_t sector, int slot, std::uint8_t type,
                         std::uint32_t start, std::uint32_t count)
    {
        BiosBootRecord record(true, 4, GraphTest::readBytes(image, sector * 512, 512).data());
        // The entries are 16 bytes each from byte 446, so slot 1 is at 462. The slot must be 0 to
        // 3; slot 4 would land on the signature at 510.
        std::uint8_t* e = record.getSectorData() + 446 + 16 * slot;
        std::memset(e, 0, 16);
        e[2] = 1; // CHS 0/0/1 .. 0/0/1: not all zero
        e[6] = 1;
        e[4] = type;
        // Start and count are copied in the byte order of the host, which matches the
        // little-endian table on a little-endian machine.
        std::memcpy(e + 8, &start, 4);
        std::memcpy(e + 12, &count, 4);
        // The signature turns a blank sector into a record, so a new link of a chain needs no
        // other preparation.
        record.getSectorData()[510] = 0x55;
        record.getSectorData()[511] = 0xAA;
        std::fstream out(image, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(static_cast<std::streamoff>(sector * 512));
        out.write(reinterpret_cast<const char*>(record.getSectorData()), 512);
    }
};

// In a chained record the start of a drive counts from that record, but a link counts from the
// start of the extended partition, here 2048. So the links 1000, 2000 and 1000 lead to 3048, 4048
// and back to 3048.
TEST_F(DamagedTableTest, AnExtendedChainThatLoopsStopsAtTheRecordMetBefore)
{
    const auto image = folder.image("loop.img", 8 << 20);
    putEntry(image, 0, 0, 0x05, 2048, 8192);
    putEntry(image, 2048, 0, 0x83, 1, 100);
    putEntry(image, 2048, 1, 0x05, 1000, 1000); // link to 3048
    putEntry(image, 3048, 0, 0x83, 1, 100);
    putEntry(image, 3048, 1, 0x05, 2000, 1000); // on to 4048
    putEntry(image, 4048, 0, 0x83, 1, 100);
    putEntry(image, 4048, 1, 0x05, 1000, 1000); // back to 3048
    const PartitionNodePtr root = reload(image);
    auto disk = std::dynamic_pointer_cast<PartitionNodeBiosDisk>(root->getChild(0));
    // Child 0 of the container is the free space ahead of block 2048.
    auto extended = std::dynamic_pointer_cast<PartitionNodeBiosDisk>(disk->getContainer()->getChild(1));
    ASSERT_NE(extended, nullptr);
    auto chain = std::dynamic_pointer_cast<PartitionNodeBiosPartitionContainerExtended>(extended->getContainer());
    // 3048 and 4048 are each taken once. The second visit to 3048 ends the walk with one error and
    // the records read so far stay.
    EXPECT_EQ(chain->getChain().size(), 2u);
    ASSERT_EQ(collectPartitionLoadErrors(*root).size(), 1u);

    // Replaces the link in slot 1 of 3048, so 4048 is no longer reached: 2048 + 1000 is 3048
    // itself, the shortest loop there is.
    putEntry(image, 3048, 1, 0x05, 1000, 1000); // to itself
    const PartitionNodePtr again = reload(image);
    EXPECT_EQ(collectPartitionLoadErrors(*again).size(), 1u);
}

TEST_F(DamagedTableTest, AnOverlappingEntryIsReportedNeverCut)
{
    const auto image = folder.image("overlap.img", 8 << 20);
    // The first entry covers 2048 to 6143 and the second 4096 to 8191, so they share 4096 to 6143.
    // The first keeps its full 4096 blocks in the tree, and the second is left out and reported
    // under its slot.
    putEntry(image, 0, 0, 0x83, 2048, 4096);
    putEntry(image, 0, 1, 0x07, 4096, 4096); // covers the end of the first
    const PartitionNodePtr root = reload(image);
    const PartitionNodePtr master = root->getChild(0)->getChild(1);
    EXPECT_EQ(treeText(*master), "BiosDataArea[1+16383]{Unformatted[0+2047] Ext2[2047+4096] Unformatted[6143+10240]}");
    const std::vector<PartitionLoadError> errors = collectPartitionLoadErrors(*root);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].slot, 1u);
    try {
        // Loading tolerates the damage and only records it; this check turns the record into an
        // exception.
        checkPartitionTables(*root, u"1");
        FAIL() << "a damaged table passed";
    } catch (const Utilities::XDisplayableError& e) {
        EXPECT_EQ(e.getMessageId(), ERROR_DISK_HAS_DAMAGED_TABLE);
    }
    // The slot stays taken: a new partition goes to slot 2.
    const PartitionNodePtr added =
        master->addChild(8191, 2048, PartitionNodeRole::Volume, PartitionNodeFormat::Ntfs, false, 0);
    // 8191 in the data area is absolute block 8192, just behind the range of the reported entry.
    // Slot 1 has no node but is still filled on the disk, and taking it would overwrite that
    // entry.
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->getSlotNumber(), 2u);
}

TEST_F(DamagedTableTest, AnEntryPastTheEndIsReportedAndAProtectiveEntryIsNot)
{
    const auto image = folder.image("past.img", 8 << 20);
    putEntry(image, 0, 0, 0x83, 2048, 4096);
    // The image has 16384 blocks, so this entry lies wholly past the end: 40000 + 4096 - 1 =
    // 44095, the range named in the error text.
    putEntry(image, 0, 1, 0x07, 40000, 4096);
    const std::vector<PartitionLoadError> errors = collectPartitionLoadErrors(*reload(image));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].slot, 1u);
    EXPECT_NE(errors[0].text.find("blocks 40000 to 44095"), std::string::npos) << errors[0].text;
    // This check is about a GPT alone. A damaged entry in a plain BIOS table does not make it
    // throw.
    EXPECT_NO_THROW(checkGptReadable(*reload(image), u"1"));

    // A GPT's protective entry reaches past the end on purpose; with no GPT
    // to be read behind it the disk is no source.
    putEntry(image, 0, 1, 0xEE, 1, 0xFFFFFFFFu);
    // Slot 1 now holds the protective entry in place of the one past the end, so the error of the
    // first load must be gone.
    const PartitionNodePtr protective = reload(image);
    EXPECT_TRUE(collectPartitionLoadErrors(*protective).empty());
    try {
        checkGptReadable(*protective, u"1");
        FAIL() << "an unreadable GPT passed";
    } catch (const Utilities::XDisplayableError& e) {
        EXPECT_EQ(e.getMessageId(), ERROR_DISK_HAS_DAMAGED_GPT);
    }
}

} // namespace
} // namespace Tovra::Disk
