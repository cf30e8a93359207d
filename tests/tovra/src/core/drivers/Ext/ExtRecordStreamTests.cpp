// ext partitions captured into their record stream and rebuilt from it, or
// copied partition to partition, proved with e2fsck and debugfs; the
// stream's layout for holes and hard links; damaged and crafted streams.
#include "ExtStreamSupport.h"

#include "EngineErrorFixture.h"

#include "Core/ByteOrder.h"
#include "Core/Exception.h"
#include "Disk/Errors/XDiskError.h"
#include "tovra/src/core/drivers/Ext/ExtMessageIds.h"
#include "tovra/src/core/base/GError.h"
#include "TovraImageFile/TovraImageFileCommon/Crc32.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <algorithm>
#include <sstream>
#include <set>
#include <memory>

namespace ExtTest {
namespace {

using Tovra::GError;

// One row of the copy test. The source and destination sizes are independent, so the rows cover a
// restore into a larger partition as well as into a smaller one.
struct CopyCase {
    const char* name;
    const char* mkfs;
    std::uint64_t sourceBytes;
    std::uint64_t destinationBytes;
    bool bigFile; // a file long enough for an extent tree below the root
    // More of the tree (a shell command run in its folder).
    const char* fill = nullptr;
};

// A file of 300 extents (holes between its pieces), one of 9 MiB and 17
// KiB in whole runs of several transfers, a directory of 1,500 long names
// over many blocks.
constexpr const char* kManyRuns =
    "for i in $(seq 0 299); do dd if=/dev/urandom of=pieces bs=4096 count=2 seek=$((i * 5)) conv=notrunc "
    "status=none; done && head -c 9454592 /dev/urandom > long && mkdir wide && "
    "for i in $(seq 1 1500); do echo $i > wide/$(printf %0120d $i); done";

// More small files in one directory than one batch of file data holds, the
// walk meeting them out of their order on the disk.
constexpr const char* kManySmall = "mkdir small && head -c 16000000 /dev/urandom | split -b 4500 -a 4 - small/f && "
                                   "head -c 16000000 /dev/urandom | split -b 9000 -a 4 - small/g";

// GoogleTest finds this by argument-dependent lookup and prints the row's name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const CopyCase& c, std::ostream* out)
{
    *out << c.name;
}

// Builds a source image without mounting anything: mke2fs fills the filesystem from a folder and
// debugfs adds what a folder may not carry. The image and its copies share one temporary folder,
// so their file names must differ.
class ExtPartitionCopyTest : public ::testing::TestWithParam<CopyCase> {
protected:
    void SetUp() override
    {
        // A skip raised in SetUp also keeps the test body from running, so the body need not check
        // for the tools again.
        if (!haveExtTools())
            GTEST_SKIP() << "no e2fsprogs";
    }

    // A filesystem made from the tree, with attributes added by debugfs.
    std::string makeSource(const CopyCase& c)
    {
        const std::string tree = folder.file("tree");
        makeTree(tree, 60);
        // The 9 MiB file spans 9,216 blocks of 1 KiB. An inode has room for just four extents, and
        // the test later expects the restored file to need a tree block below that root.
        if (c.bigFile)
            run("dd if=/dev/urandom of=" + tree + "/nine bs=1M count=9 status=none");
        if (c.fill != nullptr) {
            // Checked because a command that failed halfway would leave a smaller tree, and the
            // copy would then pass without having met the layout the row is there for.
            EXPECT_EQ(run("cd " + tree + " && " + c.fill), 0);
        }
        const std::string image = folder.file("source.img");
        // truncate gives the image its length without writing it, so unused blocks read as zeros
        // and take no room on the host disk.
        run("truncate -s " + std::to_string(c.sourceBytes) + " " + image);
        EXPECT_EQ(run(std::string("mke2fs -q -F ") + c.mkfs + " -d " + tree + " " + image), 0);
        // The attributes go in after the filesystem is made. This one has a value of 5 bytes on a
        // file with two names; the next has 600 bytes, which fit into no inode of 128 or 256 bytes
        // and so need an attribute block.
        run("debugfs -w -R 'ea_set /dir/big user.note hello' " + image);
        run("debugfs -w -R 'ea_set /many/f1 user.big " + std::string(600, 'x') + "' " + image);
        return image;
    }

    // Runs one pass over the source. The caller sets the fields of the copy beforehand, such as
    // copyPass, and reads the stream and the counters from it afterwards.
    void capture(StreamCopy& copy, const std::string& image)
    {
        copy.setSourceDevice(std::make_shared<ImageDevice>(image));
        copy.DumpLinuxPartition(0, false);
    }

    // The destination holds what the source held.
    void expectSameTree(const std::string& source, const std::string& destination, std::uint64_t bytes)
    {
        // With -f the check is done even on a filesystem marked clean, and with -n nothing is
        // repaired, so the later comparisons see the destination as the copy left it.
        EXPECT_EQ(run("e2fsck -fn " + destination), 0) << output("e2fsck -fn " + destination);
        const std::string header = output("dumpe2fs -h " + destination);
        // The copy keeps the source's block size, so the destination's block count follows from
        // its own length: 96 MiB at 4096 gives 24576 blocks, 32 MiB at 1024 gives 32768.
        const std::uint32_t blockSize = Ext::superBlockBlockSize(superBlockOf(source).data());
        EXPECT_NE(header.find("Block count:              " + std::to_string(bytes / blockSize)), std::string::npos)
            << header;
        expectSameFiles(source, destination, folder);
        // Equal file contents would not show a hard link turned into two files. The same inode
        // number under both names shows it, and the link count of 2 shows that the inode knows of
        // both.
        EXPECT_EQ(inodeOf(destination, "/dir/big"), inodeOf(destination, "/dir/sub/biglink"));
        EXPECT_NE(debugfs(destination, "stat /dir/big").find("Links: 2"), std::string::npos);
        EXPECT_NE(debugfs(destination, "ea_get /dir/big user.note").find("hello"), std::string::npos);
        EXPECT_NE(debugfs(destination, "ea_get /many/f1 user.big").find(std::string(600, 'x')), std::string::npos);
        // A short link target is held in the inode itself and not in a block. debugfs prints this
        // wording just for that form.
        EXPECT_NE(debugfs(destination, "stat /short").find("Fast link dest: \"dir/big\""), std::string::npos);
        // The holes stay holes: as many blocks as the source's.
        const auto blockCount = [](const std::string& stat) {
            // Cuts the text from the label to the end of its line, and gives an empty string when
            // the label is absent.
            const std::size_t at = stat.find("Blockcount: ");
            return at == std::string::npos ? std::string() : stat.substr(at, stat.find('\n', at) - at);
        };
        EXPECT_EQ(blockCount(debugfs(destination, "stat /holey")), blockCount(debugfs(source, "stat /holey")));
        // Two missing labels would compare equal as empty strings, so the comparison above proves
        // something only together with this check.
        EXPECT_NE(blockCount(debugfs(destination, "stat /holey")), "");
    }

    TempFolder folder;
};

// Takes one source through five passes: sizing, capture, check without writing, restore, and
// direct copy. The order matters, as the capture's progress is measured against the sizing total,
// and the check and the restore both read the captured stream.
TEST_P(ExtPartitionCopyTest, ThroughTheRecordStreamAndDiskToDisk)
{
    const CopyCase& c = GetParam();
    const std::string source = makeSource(c);
    try {
        StreamCopy sizing;
        // With copyPass off the walk counts the work into sizingTotal and puts no record into the
        // stream.
        sizing.copyPass = false;
        capture(sizing, source);
        EXPECT_TRUE(sizing.stream.empty());
        EXPECT_GT(sizing.sizingTotal, 0u);

        StreamCopy image;
        capture(image, source);
        // The capture marks its stream when the source's inodes are of another size than 128
        // bytes. The row made with -I 128 covers the unmarked side.
        EXPECT_EQ(image.marked, Ext::InodeSize(superBlockOf(source).data()) != 128);
        // The progress comes within a hundredth of what the sizing counted
        // (nothing held back at the end), in far fewer steps than the
        // names: the 1,500 of the wide tree, or the many small files.
        EXPECT_LE(image.progress, sizing.sizingTotal);
        // Multiplied before the division to keep the integer arithmetic exact enough: a total of
        // 10,000 needs a progress of at least 9,900.
        EXPECT_GE(image.progress, sizing.sizingTotal * 99 / 100);
        const std::uint64_t names = std::stoull(output("find " + folder.file("tree") + " | wc -l"));
        // Up to 1,600 names the limit is the flat 100 steps. The many small files come to 3,556
        // pieces of 4,500 bytes and 1,778 of 9,000, so 5,334 names at least and a limit of 333 or
        // more.
        EXPECT_LT(image.progressSteps, std::max<std::uint64_t>(100, names / 16)) << names << " names";
        const std::vector<StreamRecord> records = recordsOf(image.stream);
        // Fatal, because the checks below index the first four records and the last one directly.
        ASSERT_GE(records.size(), 5u);
        // Boot block and superblock, each followed by its CRC record.
        EXPECT_EQ(records[0].type(), Ext::kRecordBoot);
        EXPECT_EQ(records[1].type(), Ext::kRecordCrc);
        // The sub-type tells the CRC of a single record from the CRC that closes a file's data,
        // which has the same record type.
        EXPECT_EQ(records[1].head[1], Ext::kRecordCrcSubRecord);
        EXPECT_EQ(records[2].type(), Ext::kRecordSuperBlock);
        EXPECT_EQ(records[3].type(), Ext::kRecordCrc);
        EXPECT_EQ(records.back().type(), Ext::kRecordEnd);

        // The image check: the whole restore, nothing written.
        StreamCopy check;
        // Each pass gets its own copy of the stream, since reading moves the position kept in the
        // object.
        check.stream = image.stream;
        // No destination device is set here, so the check has to get through the whole stream
        // without one.
        check.options.noWrite = true;
        // The size is passed in sectors of 512 bytes: 96 MiB are 196608 of them.
        check.RestoreLinuxPartition(c.destinationBytes / 512, "", false);
        // An early stop without an error would leave the position short of the end, so this shows
        // that the stream was read through.
        EXPECT_EQ(check.position, check.stream.size());

        const std::string restored = folder.file("restored.img");
        run("truncate -s " + std::to_string(c.destinationBytes) + " " + restored);
        StreamCopy restore;
        restore.stream = image.stream;
        restore.setDestinationDevice(std::make_shared<ImageDevice>(restored));
        restore.RestoreLinuxPartition(c.destinationBytes / 512, "", false);
        expectSameTree(source, restored, c.destinationBytes);
        if (c.bigFile) {
            // debugfs prints level and depth for each extent. A leaf at level 1 of a tree of depth
            // 1 shows as 1/ 1, while extents kept in the inode alone would show as 0/ 0.
            EXPECT_NE(debugfs(restored, "ex /nine").find(" 1/ 1"), std::string::npos) << debugfs(restored, "ex /nine");
        }

        const std::string copied = folder.file("copied.img");
        run("truncate -s " + std::to_string(c.destinationBytes) + " " + copied);
        StreamCopy disk;
        // The direct copy reads and writes with one object that holds both devices. It runs on the
        // same source as the stream restore, and its result has to pass the same comparison.
        disk.creating = false;
        disk.setSourceDevice(std::make_shared<ImageDevice>(source));
        disk.setDestinationDevice(std::make_shared<ImageDevice>(copied));
        disk.CopyExtPartition(0, c.destinationBytes / 512);
        expectSameTree(source, copied, c.destinationBytes);
    } catch (const GError& e) {
        // The engine's error is turned into a test failure that carries its text, which an escaped
        // exception might not show.
        FAIL() << e.getText();
    }
}

// Three rows shrink the filesystem (48 to 32, 24 to 16 and 64 to 48 MiB) and four enlarge it. The
// row of many small files asks for 8192 inodes to have room for its more than 5,334 files. The
// names become part of the test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Ext, ExtPartitionCopyTest,
                         ::testing::Values(CopyCase{"Ext4Larger", "-t ext4 -b 4096", 64u << 20, 96u << 20, false},
                                           CopyCase{"Ext4Smaller1kTree", "-t ext4 -b 1024", 48u << 20, 32u << 20, true},
                                           CopyCase{"Ext2Small1k128", "-t ext2 -b 1024 -I 128", 24u << 20, 16u << 20,
                                                    false},
                                           CopyCase{"Ext3Journal4k", "-t ext3 -b 4096", 40u << 20, 48u << 20, false},
                                           CopyCase{"Ext4ManyRuns4k", "-t ext4 -b 4096", 64u << 20, 48u << 20, false,
                                                    kManyRuns},
                                           CopyCase{"Ext3ManyRuns1k", "-t ext3 -b 1024", 48u << 20, 64u << 20, false,
                                                    kManyRuns},
                                           CopyCase{"Ext4ManySmall4k", "-t ext4 -b 4096 -N 8192", 80u << 20,
                                                    96u << 20, false, kManySmall}),
                         [](const ::testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.name); });

// A directory's first extent moved past its size: the capture refuses it
// as damage, also where the extent's end wraps to block 0.
class ExtDamagedDirectory : public Tovra::Testing::EngineErrorFixture {};

// The folder is made anew in each turn, so the second damage is applied to a whole filesystem and
// not on top of the first.
TEST_F(ExtDamagedDirectory, AnExtentOutsideTheDirectoryIsRefused)
{
    if (!haveExtTools())
        GTEST_SKIP() << "no e2fsprogs";
    // The logical field is the text debugfs writes into the extent, as the first block of the
    // directory that the extent claims to map.
    struct Damage {
        const char* name;
        const char* logical;
    };
    for (const Damage& d : {Damage{"beyond its size", "5"}, Damage{"wrapping to block 0", "0xffffffff"}}) {
        SCOPED_TRACE(d.name);
        TempFolder folder;
        const std::string tree = folder.file("tree");
        makeTree(tree, 5);
        const std::string image = folder.file("source.img");
        run("truncate -s 16M " + image);
        ASSERT_EQ(run("mke2fs -q -F -t ext4 -b 1024 -d " + tree + " " + image), 0);
        // The inode's block area is an array of 32-bit words. The extent header takes 12 bytes,
        // words 0 to 2, so word 3 is the logical block of the first extent. With 0xffffffff there,
        // adding a length of one block gives 0 in 32 bits, and a check of the end alone would let
        // it pass.
        ASSERT_EQ(run("debugfs -w -R 'sif /dir block[3] " + std::string(d.logical) + "' " + image), 0);
        StreamCopy copy;
        copy.setSourceDevice(std::make_shared<ImageDevice>(image));
        // Stays 0 when the capture raises nothing, which then fails the comparison below.
        int id = 0;
        try {
            copy.DumpLinuxPartition(0, false);
        } catch (const GError& e) {
            id = e.getId();
        }
        EXPECT_EQ(id, static_cast<int>(Tovra::ERROR_LINUX_UNABLE_TO_TRAVERSE_DIRECTORY_STRUCTURE));
    }
}

// Captures one small ext3 filesystem before each test and keeps the result twice, as raw bytes and
// as parsed records. The tests change copies of these, put them together again and feed them to a
// restore. Ext3 maps files by direct and indirect blocks, which the expected hole records depend
// on.
class ExtRecordStream : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveExtTools())
            GTEST_SKIP() << "no e2fsprogs";
        const std::string tree = folder.file("tree");
        makeTree(tree, 5);
        // One block at the end of 1 MiB, the rest a hole.
        run("dd if=/dev/urandom of=" + tree + "/sparse bs=4096 seek=255 count=1 status=none");
        source = folder.file("source.img");
        run("truncate -s 16M " + source);
        // A fatal failure in SetUp keeps the test body from running on an image that was never
        // made.
        ASSERT_EQ(run("mke2fs -q -F -t ext3 -b 4096 -d " + tree + " " + source), 0);
        StreamCopy copy;
        copy.setSourceDevice(std::make_shared<ImageDevice>(source));
        copy.DumpLinuxPartition(0, false);
        stream = copy.stream;
        records = recordsOf(stream);
        // recordName needs the inode size to find the name behind the inode in a record, so it has
        // to be set before after() or indexOf() is called.
        inodeSize = Ext::InodeSize(superBlockOf(source).data());
    }

    // The records after the inode record of path and the CRC record of its data.
    std::vector<StreamRecord> after(const std::string& path) const
    {
        // The bound leaves room for the record at i + 1. The layout relied on is inode record, its
        // CRC record, then the file's data, so the result begins two records further on.
        for (std::size_t i = 0; i + 1 < records.size(); ++i)
            if (recordName(records[i], inodeSize) == path) {
                const StreamRecord& crc = records[i + 1];
                EXPECT_EQ(crc.type(), Ext::kRecordCrc) << path;
                EXPECT_EQ(crc.head[1], Ext::kRecordCrcSubRecord) << path;
                // The length is checked here and guarded again below, so a record that is too
                // short fails the test without being read past its end.
                EXPECT_EQ(crc.data.size(), 20u) << path;
                if (crc.data.size() >= 4) {
                    // The CRC is the first little-endian word of its record and covers the data of
                    // the inode record, not its ten-byte head.
                    EXPECT_EQ(Core::loadLittleEndian32(crc.data.data()),
                              Tovra::crc32Update(0, records[i].data.data(), static_cast<std::int32_t>(records[i].data.size())))
                        << path;
                }
                return {records.begin() + static_cast<std::ptrdiff_t>(i) + 2, records.end()};
            }
        // An unknown path gives an empty list. Callers check the size before they index into it.
        return {};
    }

    // Gives the number of records when the path is not found, so a caller has to compare before
    // using the result as an index.
    std::size_t indexOf(const std::string& path) const
    {
        for (std::size_t i = 0; i < records.size(); ++i)
            if (recordName(records[i], inodeSize) == path)
                return i;
        return records.size();
    }

    // The GError a restore of the stream raises; its type and id.
    std::pair<int, int> restoreError(const std::vector<std::uint8_t>& bytes, bool noWrite = true,
                                     const std::function<void(StreamCopy&)>& setup = {})
    {
        // Each call restores with a fresh object. The setup function runs after the stream and
        // noWrite are set and before the restore starts, so it can add a destination or override
        // either. Exceptions other than GError pass through to the test.
        StreamCopy copy;
        copy.stream = bytes;
        copy.options.noWrite = noWrite;
        if (setup)
            setup(copy);
        try {
            // 32768 sectors of 512 bytes are 16 MiB, the size of the captured source and of the
            // destinations the tests make.
            copy.RestoreLinuxPartition(32768, "", false);
        } catch (const GError& e) {
            return {e.getType(), e.getId()};
        }
        // The pair 0, 0 stands for a restore that raised no GError.
        return {0, 0};
    }

    TempFolder folder;
    std::string source;
    std::vector<std::uint8_t> stream;
    std::vector<StreamRecord> records;
    std::size_t inodeSize = 0;
};

// Checks the layout itself and not a round trip: a change that writer and reader both follow would
// pass the copy tests but could no longer read images already made.
TEST_F(ExtRecordStream, HolesAndHardLinksTravelAsTheirRecords)
{
    // 5000 bytes in two blocks: one record cut at the size, then its CRC.
    std::vector<StreamRecord> five = after("/dir/sub/five");
    ASSERT_GE(five.size(), 2u);
    EXPECT_EQ(five[0].type(), Ext::kRecordData);
    // The file takes blocks of 4096 and 904 used bytes. The record joins both and stops at the
    // file size, so the 3192 unused bytes of the second block do not travel.
    EXPECT_EQ(five[0].data.size(), 5000u);
    EXPECT_EQ(five[1].type(), Ext::kRecordCrc);

    // The direct area's hole, the single-indirect block's hole, one block.
    std::vector<StreamRecord> sparse = after("/sparse");
    ASSERT_GE(sparse.size(), 4u);
    EXPECT_EQ(sparse[0].type(), Ext::kRecordSkip);
    // The count of skipped blocks is big-endian in bytes 2 and 3 of the head. The direct area is
    // blocks 0 to 11, hence 12.
    EXPECT_EQ(sparse[0].head[2] << 8 | sparse[0].head[3], 12);
    EXPECT_EQ(sparse[1].type(), Ext::kRecordSkip);
    // The file's one written block is number 255. The single-indirect area begins at block 12, so
    // its hole runs from 12 to 254, which is 243 blocks, and is not joined with the hole before
    // it.
    EXPECT_EQ(sparse[1].head[2] << 8 | sparse[1].head[3], 243);
    EXPECT_EQ(sparse[2].type(), Ext::kRecordData);
    EXPECT_EQ(sparse[2].data.size(), 4096u);
    EXPECT_EQ(sparse[3].type(), Ext::kRecordCrc);

    // The second name: an inode record of sub-type 1 and no data.
    const std::size_t first = indexOf("/dir/big");
    const std::size_t second = indexOf("/dir/sub/biglink");
    ASSERT_LT(first, records.size());
    ASSERT_LT(second, records.size());
    EXPECT_EQ(records[first].head[1], 0);
    // Sub-type 0 is the first name, whose data follow. Sub-type 1 points to an inode that the
    // stream delivers under another name.
    EXPECT_EQ(records[second].head[1], 1);
    EXPECT_NE(records[second + 1].type(), Ext::kRecordData);
}

TEST_F(ExtRecordStream, DamagedOrCraftedStreamsAreImageCorruption)
{
    constexpr int kCorrupt = GError::ImageCorrupt;
    // Each row builds its stream through a function, so the work is done when the row's turn comes
    // and each row starts from undamaged records.
    struct Damage {
        const char* name;
        std::function<std::vector<std::uint8_t>()> make;
        int type;
        int id; // 0: any id
    };
    // The stream as an older image holds it: no CRC records of single records.
    std::vector<StreamRecord> older;
    // The CRC records of whole files stay in. Without the others the positions shift: the
    // superblock is record 1 instead of 2, and a file's data come right after its inode record
    // instead of two further on.
    for (const StreamRecord& r : records)
        if (r.type() != Ext::kRecordCrc || r.head[1] != Ext::kRecordCrcSubRecord)
            older.push_back(r);
    // Changes a copy, so rows do not affect each other. The list without single-record CRCs is
    // used because a crafted field would otherwise be reported as a CRC mismatch before the check
    // meant for it is reached.
    const auto with = [&older](const std::function<void(std::vector<StreamRecord>&)>& change) {
        std::vector<StreamRecord> copy = older;
        change(copy);
        return streamOf(copy);
    };
    // A record of the current stream with one byte flipped (at from the end when negative).
    const auto flipped = [this](std::size_t index, std::ptrdiff_t at) {
        // Works on the current records with their CRCs still in place, which makes the CRC the
        // thing that finds the flipped bit. An offset of -2 in 300 bytes of data is byte 298.
        std::vector<StreamRecord> copy = records;
        // at() turns a path that was not found into an exception instead of a write outside the
        // list.
        std::vector<std::uint8_t>& data = copy.at(index).data;
        data.at(at < 0 ? static_cast<std::size_t>(static_cast<std::ptrdiff_t>(data.size()) + at)
                       : static_cast<std::size_t>(at)) ^= 0x10;
        return streamOf(copy);
    };
    // Indexes of the older list must be used with the older records, and those of indexOf with the
    // current ones, as the two lists differ in length.
    const auto olderIndexOf = [&](const std::string& path) {
        for (std::size_t i = 0; i < older.size(); ++i)
            if (recordName(older[i], inodeSize) == path)
                return i;
        return older.size();
    };
    const std::size_t fiveAt = olderIndexOf("/dir/sub/five");
    const std::size_t linkAt = olderIndexOf("/dir/sub/biglink");
    // The rows below name the boot block and the superblock by the fixed indexes 0 and 2, so their
    // places are confirmed first.
    ASSERT_EQ(records[0].type(), Ext::kRecordBoot);
    ASSERT_EQ(records[2].type(), Ext::kRecordSuperBlock);
    const Damage damages[] = {
        // Bytes no check of the restore looks at, but their record's CRC.
        {"a flipped boot block byte", [&] { return flipped(0, 500); }, kCorrupt, Ext::kExtImageCorrupt},
        {"a flipped volume name", [&] { return flipped(2, 0x78); }, kCorrupt,
         Ext::kExtImageCorrupt},
        {"a flipped modification time", [&] { return flipped(indexOf("/dir/sub/five"), 8 + 0x10); }, kCorrupt,
         Ext::kExtImageCorrupt},
        {"a flipped letter of a name", [&] { return flipped(indexOf("/dir/sub/five"), -2); }, kCorrupt,
         Ext::kExtImageCorrupt},
        {"a flipped record CRC", [&] { return flipped(indexOf("/dir/sub/five") + 1, 1); }, kCorrupt,
         Ext::kExtImageCorrupt},
        {"neither ext nor swap data", [&] { return with([](auto& r) { r[0].head[0] = 40; }); }, kCorrupt, 0},
        {"no superblock where it is due", [&] { return with([](auto& r) { r.erase(r.begin() + 1); }); }, kCorrupt,
         Ext::kExtImageCorrupt},
        {"a jump backwards",
         [&] {
             // A record head is ten bytes. This one has a type and a data length of zero, so the
             // stream proper begins right behind it.
             std::vector<std::uint8_t> bytes(10, 0);
             bytes[0] = Ext::kRecordJump;
             bytes.insert(bytes.end(), stream.begin(), stream.end());
             return bytes;
         },
         kCorrupt, Ext::kExtImageJumpsBack},
        {"a further name of an inode never delivered",
         [&] { return with([&](auto& r) { Core::storeLittleEndian32(r[linkAt].data.data(), 4000); }); }, kCorrupt,
         Ext::kExtImageUnknownInode},
        {"a short run that does not end the file",
         [&] {
             // Replaces the one run of 5000 bytes by two of 1000. The first is no whole number of
             // blocks and leaves the file unfinished, which is allowed only for a file's last run.
             return with([&](auto& r) {
                 StreamRecord data = r[fiveAt + 1];
                 data.data.resize(1000);
                 // Bytes 8 and 9 of the head hold the data length. It has to match the shortened
                 // data, or the reader would lose its place and report another error than the one
                 // wanted.
                 Core::storeLittleEndian16(data.head + 8, 1000);
                 r[fiveAt + 1] = data;
                 r.insert(r.begin() + static_cast<std::ptrdiff_t>(fiveAt) + 2, data);
             });
         },
         kCorrupt, Ext::kExtImageBadRun},
        {"a flipped data byte", [&] { return with([&](auto& r) { r[fiveAt + 1].data[100] ^= 1; }); }, kCorrupt, 0},
        {"a truncated stream",
         [&] {
             return std::vector<std::uint8_t>(stream.begin(),
                                              stream.begin() + static_cast<std::ptrdiff_t>(stream.size() / 2));
         },
         kCorrupt, Ext::kExtImageCorrupt},
        {"a stream cut inside a head",
         [&] {
             // Adds up head and data of the records before the file's inode record, which gives
             // the offset where that record's head begins.
             std::size_t at = 0;
             for (std::size_t i = 0; i < fiveAt; ++i)
                 at += 10 + older[i].data.size();
             std::vector<std::uint8_t> cut = streamOf(older);
             // Leaves 4 of the ten head bytes, so the stream ends in the middle of a head and not
             // between two records.
             cut.resize(at + 4);
             return cut;
         },
         kCorrupt, Ext::kExtImageCorrupt},
        {"a journal that needs recovery",
         [&] {
             // Record 1 is the superblock in the older list. The bit is added to the features the
             // source has, so the rest of the superblock stays acceptable.
             return with([](auto& r) {
                 Core::storeLittleEndian32(r[1].data.data() + Ext::Sb::kIncompat,
                                           Core::loadLittleEndian32(r[1].data.data() + Ext::Sb::kIncompat) |
                                               Ext::Sb::kIncompatRecover);
             });
         },
         kCorrupt, Ext::kExtImageFeatures},
        {"an unknown incompatible feature",
         [&] {
             return with([](auto& r) {
                 Core::storeLittleEndian32(r[1].data.data() + Ext::Sb::kIncompat,
                                           Core::loadLittleEndian32(r[1].data.data() + Ext::Sb::kIncompat) | 0x10000);
             });
         },
         kCorrupt, Ext::kExtImageFeatures},
        {"an end before the root", [&] { return with([](auto& r) { r.erase(r.begin() + 2, r.end() - 1); }); }, kCorrupt,
         Ext::kExtImageCorrupt},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        const std::vector<std::uint8_t> bytes = d.make();
        // Each stream is read once as a check and once as a real restore. Both have to raise the
        // same error, so that a check foretells what a restore would do.
        for (const bool noWrite : {true, false}) {
            const std::pair<int, int> error = restoreError(bytes, noWrite, [&](StreamCopy& copy) {
                if (!noWrite) {
                    const std::string image = folder.file("damaged.img");
                    // Cutting the file to nothing before giving it its size again clears what the
                    // previous row's restore wrote.
                    run("truncate -s 0 " + image + " && truncate -s 16M " + image);
                    copy.setDestinationDevice(std::make_shared<ImageDevice>(image));
                }
            });
            EXPECT_EQ(error.first, d.type) << error.second;
            if (d.id != 0) {
                EXPECT_EQ(error.second, d.id);
            }
        }
    }
    // Undamaged, the same stream restores, and so does an older image's,
    // without moving back for the CRC records it lacks.
    EXPECT_EQ(restoreError(stream, true, [](StreamCopy& copy) { copy.forwardOnly = true; }).first, 0);
    EXPECT_EQ(restoreError(streamOf(older), true, [](StreamCopy& copy) { copy.forwardOnly = true; }).first, 0);
}

TEST_F(ExtRecordStream, ARecordWhereFileDataIsDueEndsTheRestoreWithTheInodeLogged)
{
    // The data of /dir/sub/five replaced by a second copy of its inode record.
    std::vector<StreamRecord> changed = records;
    // An index into the records with their CRCs: the inode record is at five, its CRC record at
    // five + 1 and the data at five + 2.
    const std::size_t five = indexOf("/dir/sub/five");
    ASSERT_LT(five + 1, changed.size());
    ASSERT_EQ(changed[five + 2].type(), Ext::kRecordData);
    // The copied record is valid in itself. What is wrong is its place, so the error is raised by
    // the reader of file data and not by a check of the record.
    changed[five + 2] = changed[five];
    // The error's message comes from the resources.
    Corvane::CorvaneMgr manager(false);
    ASSERT_TRUE(manager.addObject(new Tovra::Utilities::ResourceManager(), false));
    StreamCopy copy;
    copy.stream = streamOf(changed);
    copy.options.noWrite = true;
    try {
        copy.RestoreLinuxPartition(32768, "", false);
        ADD_FAILURE() << "restored";
    } catch (const GError& e) {
        // Unlike the streams of the damage table, this one ends in a system error, so callers that
        // look at the type see a different kind of failure.
        EXPECT_EQ(e.getType(), GError::System);
        EXPECT_EQ(e.getId(), static_cast<int>(Tovra::ERROR_LINUX_UNEXPECTED_PACKET_TYPE_FOUND));
    }
    const std::string& log = copy.logged;
    // Each search starts where the one before ended, so the log must name the path first, then
    // dump the inode with its mode and then its size.
    const std::size_t named = log.find("File path /dir/sub/five, Image Inode ");
    ASSERT_NE(named, std::string::npos) << log;
    // The upper byte of the mode is 0x81 for a regular file its owner can read, as in 0x81A4 for
    // permissions 0644. The lower digits are left out, so the other permissions do not matter
    // here.
    const std::size_t dumped = log.find("File mode: 0x81", named);
    ASSERT_NE(dumped, std::string::npos) << log;
    EXPECT_NE(log.find("size:  5000, ", dumped), std::string::npos) << log;
    EXPECT_EQ(log.back(), '\n');
}

TEST_F(ExtRecordStream, AnOldImagesJournalIsDroppedOnlyWhenTheAnswerIsYes)
{
    // An image before 750 carries no journal inode.
    std::vector<StreamRecord> withoutJournal = records;
    // The journal's inode record goes by the name "." and comes before the root's. Erasing up to
    // the root removes its CRC record and its data along with it, while the superblock still
    // announces a journal.
    withoutJournal.erase(withoutJournal.begin() + static_cast<std::ptrdiff_t>(indexOf(".")),
                         withoutJournal.begin() + static_cast<std::ptrdiff_t>(indexOf("/")));
    const std::vector<std::uint8_t> bytes = streamOf(withoutJournal);
    // Builds the setup function for restoreError. The answer is captured by value because the
    // inner function outlives this call.
    const auto old = [](bool yes) {
        return [yes](StreamCopy& copy) {
            copy.oldImage = true;
            copy.answerYes = yes;
        };
    };
    // With the answer no the restore has to stop, and this shows already in a check, which needs
    // no destination.
    EXPECT_EQ(
        restoreError(bytes, true, old(false)),
        std::make_pair(static_cast<int>(GError::ImageCorrupt), static_cast<int>(Tovra::ERROR_LINUX_EXT3_PARTITION)));
    const std::string image = folder.file("old.img");
    run("truncate -s 16M " + image);
    // With the answer yes the restore really writes, as the proof is the filesystem it leaves
    // behind.
    EXPECT_EQ(restoreError(bytes, false,
                           [&](StreamCopy& copy) {
                               old(true)(copy);
                               copy.setDestinationDevice(std::make_shared<ImageDevice>(image));
                           })
                  .first,
              0);
    // Both traces of the journal have to be gone from the superblock: the feature and the inode
    // number. One left without the other would describe a filesystem that contradicts itself.
    const std::string header = output("dumpe2fs -h " + image);
    EXPECT_EQ(header.find("has_journal"), std::string::npos) << header;
    EXPECT_EQ(header.find("Journal inode"), std::string::npos) << header;
    EXPECT_EQ(run("e2fsck -fn " + image), 0) << output("e2fsck -fn " + image);
}

// Needs no tools and no image: the superblock is a zeroed buffer with just the fields the verdict
// is expected to look at.
TEST(ExtSuperBlockVerdict, FeaturesStateAndSize)
{
    std::vector<std::uint8_t> sb(1024, 0);
    Core::storeLittleEndian16(sb.data() + Ext::Sb::kMagic, 0xEF53);
    // The block size is 1024 shifted left by this value, so 2 means 4096 bytes.
    Core::storeLittleEndian32(sb.data() + Ext::Sb::kLogBlockSize, 2);
    Core::storeLittleEndian32(sb.data() + Ext::Sb::kInodesCount, 1024);
    Core::storeLittleEndian32(sb.data() + Ext::Sb::kInodesPerGroup, 1024);
    Core::storeLittleEndian16(sb.data() + Ext::Sb::kDescriptorSize, 64);
    struct Case {
        std::uint32_t incompat;
        std::uint32_t roCompat;
        std::uint16_t state;
        std::uint32_t blocksHigh;
        Ext::SuperBlockVerdict verdict;
    };
    using V = Ext::SuperBlockVerdict;
    // The rows differ from accepted ones by single bits. 0x2C6 is 0x2C2 plus the recovery bit 0x4.
    // 0x0C2 and 0x042 differ by the 64-bit bit 0x80, so the same high half of 1 is a real block
    // count in one and ignored in the other.
    const Case cases[] = {
        // What mke2fs -t ext4 makes, metadata checksums included.
        {0x2C2, 0x46B, 1, 0, V::InOrder},   {0x002, 0x003, 2, 0, V::Flawed},
        {0x2C6, 0x46B, 1, 0, V::Refused},   // needs recovery
        {0x10002, 0x003, 1, 0, V::Refused}, // inline data
        {0x0C2, 0x003, 1, 1, V::Refused},   // blocks beyond 2^32
        {0x042, 0x003, 1, 1, V::InOrder},   // no 64-bit: the high half is not a count
        {0x002, 0x203, 1, 0, V::Refused},   // bigalloc
    };
    // One buffer serves the rows in turn. Each turn sets all four fields, so nothing of the row
    // before is left over.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.incompat << " " << c.roCompat << " " << c.state);
        Core::storeLittleEndian32(sb.data() + Ext::Sb::kIncompat, c.incompat);
        Core::storeLittleEndian32(sb.data() + Ext::Sb::kRoCompat, c.roCompat);
        Core::storeLittleEndian16(sb.data() + Ext::Sb::kState, c.state);
        Core::storeLittleEndian32(sb.data() + Ext::Sb::kBlocksCountHigh, c.blocksHigh);
        EXPECT_EQ(Ext::judgeSuperBlock(sb.data()), c.verdict);
    }
    // 64 KiB blocks do not fit a record.
    Core::storeLittleEndian32(sb.data() + Ext::Sb::kIncompat, 0x2);
    Core::storeLittleEndian32(sb.data() + Ext::Sb::kRoCompat, 0x3);
    // 1024 shifted by 6 is 65536, one more than the 16-bit data length in a record head can
    // express. State and high block count still hold the last row's 1 and 0, so the block size is
    // the reason for the refusal.
    Core::storeLittleEndian32(sb.data() + Ext::Sb::kLogBlockSize, 6);
    EXPECT_EQ(Ext::judgeSuperBlock(sb.data()), V::Refused);
    // 64-bit descriptors of another size than the copy reads.
    Core::storeLittleEndian32(sb.data() + Ext::Sb::kLogBlockSize, 2);
    // With the block size back at 4096 and the features of the first accepted row, the descriptor
    // size set next is the one thing that differs from a superblock in order.
    Core::storeLittleEndian32(sb.data() + Ext::Sb::kIncompat, 0x2C2);
    Core::storeLittleEndian16(sb.data() + Ext::Sb::kDescriptorSize, 128);
    EXPECT_EQ(Ext::judgeSuperBlock(sb.data()), V::Refused);
}

// A swap partition's record with its CRC record, flipped, and without it
// as an older image holds it: the restore ends right after the partition's
// records, where the next partition begins.
TEST(ExtSwapRecord, ItsCrcRecordIsComparedAndAnOlderImageLacksIt)
{
    Ext::SwapRecord record;
    record.pageSize = 4096;
    record.version = 1;
    const std::array<std::uint8_t, Ext::kSwapRecordBytes> bytes = Ext::encodeSwapRecord(record);
    StreamCopy capture;
    const std::uint8_t head[10] = {Ext::kRecordSwap};
    capture.writeRecord(head, bytes.data(), Ext::kSwapRecordBytes, false);
    // Taken before the CRC record is added, which makes it the stream of an older image.
    const std::vector<std::uint8_t> swapOnly = capture.stream;
    capture.writeCrcRecord(Ext::kRecordCrcSubRecord, Tovra::crc32Update(0, bytes.data(), Ext::kSwapRecordBytes));
    // Stands for the start of whatever follows the partition in an image. It is no CRC record, so
    // the restore has to leave it unread.
    const std::vector<std::uint8_t> next = {0xFE, 0xEF, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    struct Case {
        const char* name;
        std::vector<std::uint8_t> stream;
        bool damaged;
    };
    std::vector<std::uint8_t> flipped = capture.stream;
    // Skips the ten-byte head and flips a bit in the fifth data byte. The CRC record behind it
    // keeps the CRC of the unflipped bytes.
    flipped[10 + 4] ^= 0x01;
    const Case cases[] = {{"with its CRC", capture.stream, false},
                          {"flipped", flipped, true},
                          {"older image", swapOnly, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamCopy restore;
        restore.stream = c.stream;
        restore.stream.insert(restore.stream.end(), next.begin(), next.end());
        restore.options.noWrite = true;
        int type = 0;
        try {
            restore.RestoreLinuxPartition(16384, "", false);
        } catch (const GError& e) {
            type = e.getType();
        }
        EXPECT_EQ(type, c.damaged ? static_cast<int>(GError::ImageCorrupt) : 0);
        if (!c.damaged) {
            // To learn whether a CRC record follows, the restore has to look at the next head.
            // When there is none it must give those bytes back, or the next partition would be
            // read from the wrong place.
            EXPECT_EQ(restore.position, c.stream.size());
        }
    }
}

TEST(ExtSwapHeader, TheSignatureEndsTheFirstPageWhateverTheBlockSize)
{
    if (run("command -v mkswap") != 0)
        GTEST_SKIP() << "no mkswap";
    TempFolder folder;
    struct Case {
        std::uint32_t page;
        std::uint64_t bytesPerBlock;
    };
    // The first page covers eight device blocks, one, two and two. The signature therefore ends in
    // a different block from case to case, and the page size has to be found from the signature
    // and not from the block size.
    for (const Case c : {Case{4096, 512}, Case{4096, 4096}, Case{8192, 4096}, Case{4096, 2048}}) {
        SCOPED_TRACE(testing::Message() << c.page << " " << c.bytesPerBlock);
        const std::string swap = folder.file("swap.img");
        // The file is made anew because a signature left from a 4096-byte page would still lie
        // inside the next case's 8192-byte page. mkswap writes the ten signature bytes at the page
        // size less 10, so at 4086 or 8182. The fixed identifier lets the first and last byte be
        // compared.
        run("rm -f " + swap + " && truncate -s 8M " + swap + " && mkswap -q -p " + std::to_string(c.page) +
            " -U 5f1e6c1a-2b7d-4c3e-9a41-0d6b2e8f7c55 " + swap);
        ImageDevice device(swap, c.bytesPerBlock);
        Ext::SwapRecord record;
        // 16384 is 8 MiB in sectors of 512 bytes. It stays the same for each block size, so the
        // size is not counted in device blocks.
        ASSERT_TRUE(Ext::ReadSwapPartition(device, 16384, record));
        EXPECT_EQ(record.pageSize, c.page);
        EXPECT_EQ(record.version, 1);
        EXPECT_EQ(record.uuid[0], 0x5F);
        EXPECT_EQ(record.uuid[15], 0x55);
    }
    // The signature anywhere but at the end of a page is no swap.
    const std::string moved = folder.file("moved.img");
    // Ten bytes from offset 4090 reach to 4100 and so cross the page end at 4096, instead of
    // ending there as they would from 4086.
    run("rm -f " + moved + " && truncate -s 8M " + moved + " && printf SWAPSPACE2 | dd of=" + moved +
        " bs=1 seek=4090 conv=notrunc status=none");
    ImageDevice device(moved, 4096);
    Ext::SwapRecord record;
    EXPECT_FALSE(Ext::ReadSwapPartition(device, 16384, record));
}

// A file's CRC is compared while the files after it are read: a bad CRC
// ends a restore and a check with the error a comparison at the file's end
// gave, before damage further on, and the destination holds what that
// restore wrote; an intact stream restores to the same bytes, however
// little may wait behind the CRCs in flight.
class ExtCrcInFlight : public Tovra::Testing::EngineErrorFixture {};

// A stream whose record data are scrambled, as a password image's.
class ScrambledCopy : public StreamCopy {
public:
    // An exclusive or undoes itself, so one function both scrambles and unscrambles. The key
    // starts over with each buffer (0xA5, 0xA4, 0xA7 and so on), so a record has to be passed from
    // its first byte.
    static void scramble(std::uint8_t* data, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i)
            data[i] ^= static_cast<std::uint8_t>(0xA5 ^ i);
    }
    void unscramble(std::uint8_t* data, std::size_t n) override { scramble(data, n); }
};

// The restore that compares at each file's end is the measure. The same stream is then restored
// with comparisons deferred, and error type, id, text and destination bytes must come out the
// same, for plain and scrambled data, restored and checked.
TEST_F(ExtCrcInFlight, ABadCrcEndsTheRestoreAsAComparisonAtTheFilesEndDid)
{
    if (!haveExtTools())
        GTEST_SKIP() << "no e2fsprogs";
    TempFolder folder;
    const std::string tree = folder.file("tree");
    makeTree(tree, 12);
    // Files long enough for the CRC threads between the small ones.
    run("head -c 700000 /dev/urandom > " + tree + "/dir/long && head -c 300000 /dev/urandom > " + tree +
        "/many/mid && head -c 1500000 /dev/urandom > " + tree + "/zlast");
    const std::string source = folder.file("source.img");
    run("truncate -s 16M " + source);
    ASSERT_EQ(run("mke2fs -q -F -t ext4 -b 1024 -d " + tree + " " + source), 0);
    StreamCopy capture;
    capture.setSourceDevice(std::make_shared<ImageDevice>(source));
    capture.DumpLinuxPartition(0, false);
    const std::vector<StreamRecord> records = recordsOf(capture.stream);
    const std::size_t inodeSize = Ext::InodeSize(superBlockOf(source).data());
    // The first data record of each file with data, in stream order, and its CRC record.
    struct FileData {
        std::size_t data;
        std::size_t crc;
    };
    std::vector<FileData> files;
    // A file with data shows as a named inode record, its CRC record and then a data record, so
    // the data begin at i + 2. Files that are empty or begin with a hole are passed over.
    for (std::size_t i = 0; i + 2 < records.size(); ++i)
        if (!recordName(records[i], inodeSize).empty() && records[i + 2].type() == Ext::kRecordData) {
            std::size_t crc = i + 2;
            // Goes past the file's data and hole records to the CRC record that closes the file.
            // The sub-type keeps it from stopping at the CRC of a single record.
            while (crc < records.size() &&
                   !(records[crc].type() == Ext::kRecordCrc && records[crc].head[1] == Ext::kRecordCrcSubFile))
                ++crc;
            ASSERT_LT(crc, records.size());
            files.push_back({i + 2, crc});
        }
    // Makes sure that the first, middle and last file are different ones and that the file three
    // places after the first exists.
    ASSERT_GE(files.size(), 10u);

    struct Damage {
        const char* what;
        std::size_t file;
        bool storedCrc;    // the CRC record's copies, not the data
        bool laterDamaged; // an inode record's head after it damaged too
    };
    const std::size_t last = files.size() - 1;
    const Damage damages[] = {
        {"the first file", 0, false, false},
        {"a middle file", files.size() / 2, false, false},
        {"the last file", last, false, false},
        {"the stored CRC of a middle file", files.size() / 2, true, false},
        {"the first file, a later record damaged too", 0, false, true},
    };
    struct Outcome {
        int type = 0;
        int id = 0;
        std::string text;
        std::vector<std::uint8_t> destination;
    };
    // The stream of the records, scrambled or not.
    const auto streamFrom = [](std::vector<StreamRecord> records, bool scrambled) {
        if (scrambled)
            for (StreamRecord& r : records)
                ScrambledCopy::scramble(r.data.data(), r.data.size());
        return streamOf(records);
    };
    // Read by restoreOf through its reference capture, so it has to be set before a restore and
    // must agree with how the stream was made.
    bool scrambled = false;
    const auto restoreOf = [&](const std::vector<std::uint8_t>& stream, std::size_t inFlight, std::size_t held,
                               bool check) {
        const std::string target = folder.file("target.img");
        // A new zeroed target for each restore, so the bytes read back are those of this restore
        // alone and can be compared with another's.
        run("rm -f " + target + " && truncate -s 16M " + target);
        std::unique_ptr<StreamCopy> own =
            scrambled ? std::make_unique<ScrambledCopy>() : std::make_unique<StreamCopy>();
        StreamCopy& copy = *own;
        copy.stream = stream;
        // With 0 in flight a file's CRC is compared before the restore goes on to the next file,
        // which gives the outcome the other settings are measured against.
        copy.crcsInFlight = inFlight;
        copy.mostHeldBytes = held;
        copy.options.noWrite = check;
        copy.setDestinationDevice(std::make_shared<ImageDevice>(target));
        Outcome outcome;
        try {
            copy.RestoreLinuxPartition(32768, "", false);
        } catch (const GError& e) {
            outcome = {e.getType(), e.getId(), e.getText(), {}};
        }
        // Opened at its end so that the position gives the file size. This is done after a failed
        // restore too, because what was written before the error is part of the comparison.
        std::ifstream in(target, std::ios::binary | std::ios::ate);
        outcome.destination.resize(static_cast<std::size_t>(in.tellg()));
        in.seekg(0);
        in.read(reinterpret_cast<char*>(outcome.destination.data()),
                static_cast<std::streamsize>(outcome.destination.size()));
        return outcome;
    };
    // At each file's end, as many in flight as ever, and so little held that every write compares the oldest.
    struct Way {
        const char* what;
        std::size_t inFlight;
        std::size_t held;
    };
    // 32 MiB is twice the size of the target, so the first way is limited by the number of
    // comparisons alone. The second may hold 2048 bytes, two blocks of 1 KiB, so writes have to
    // wait for comparisons again and again.
    const Way ways[] = {{"in flight", Tovra::CrcComparisons::kMostPending, 32u << 20}, {"little held", 4, 2048}};

    for (const bool scramble : {false, true}) {
        scrambled = scramble;
        for (const Damage& d : damages) {
            std::vector<StreamRecord> damaged = records;
            if (d.storedCrc) {
                StreamRecord& crc = damaged[files[d.file].crc];
                // Flips the same bit in the first and the second 32-bit word. The two copies still
                // agree with each other, so the mismatch shows only against the file's data.
                crc.data[1] ^= 0x10;
                crc.data[5] ^= 0x10;
            } else {
                std::vector<std::uint8_t>& data = damaged[files[d.file].data].data;
                // Byte 100, or the last byte of a shorter file. Each file listed has at least one
                // data byte, as a data record was found for it.
                data[std::min<std::size_t>(100, data.size() - 1)] ^= 0x08;
            }
            if (d.laterDamaged)
                damaged[files[d.file + 3].data - 2].head[0] = 0x77;
            const std::vector<std::uint8_t> stream = streamFrom(damaged, scrambled);
            for (const bool check : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << d.what << (scrambled ? ", scrambled" : "") << (check ? ", checked" : ", restored"));
                // Made anew for each damage and mode, as a check and a restore need not leave the
                // same target behind.
                const Outcome atEnd = restoreOf(stream, 0, 32u << 20, check);
                EXPECT_EQ(atEnd.type, GError::ImageCorrupt);
                EXPECT_EQ(atEnd.id, Ext::kExtImageCorrupt);
                EXPECT_NE(atEnd.text.find("CRC32 error"), std::string::npos) << atEnd.text;
                for (const Way& way : ways) {
                    SCOPED_TRACE(way.what);
                    const Outcome deferred = restoreOf(stream, way.inFlight, way.held, check);
                    EXPECT_EQ(deferred.type, atEnd.type);
                    EXPECT_EQ(deferred.id, atEnd.id);
                    EXPECT_EQ(deferred.text, atEnd.text);
                    EXPECT_TRUE(deferred.destination == atEnd.destination) << "other blocks written";
                }
            }
        }
        SCOPED_TRACE(scrambled ? "intact, scrambled" : "intact");
        const std::vector<std::uint8_t> intact = streamFrom(records, scrambled);
        const Outcome atEnd = restoreOf(intact, 0, 32u << 20, false);
        ASSERT_EQ(atEnd.id, 0) << atEnd.text;
        for (const Way& way : ways) {
            SCOPED_TRACE(way.what);
            const Outcome deferred = restoreOf(intact, way.inFlight, way.held, false);
            EXPECT_EQ(deferred.id, 0) << deferred.text;
            EXPECT_TRUE(deferred.destination == atEnd.destination);
        }
        // Each restore writes to the same file name, so this examines the result of the last way,
        // the one with little held.
        EXPECT_EQ(run("e2fsck -fn " + folder.file("target.img")), 0)
            << output("e2fsck -fn " + folder.file("target.img"));
    }
}

// A source whose blocks fail to read where no file owns them, as a disk with
// bad sectors in its free space: file data read ahead past a file's own
// blocks give way to those blocks alone, so the capture is the same stream;
// a block a file owns that fails still fails the capture.
class FailingBlocksDevice : public ImageDevice {
public:
    // The bad blocks are numbered in filesystem blocks while requests count in sectors, so the
    // number of sectors per block has to fit the filesystem: 8 for 4096-byte blocks and 512-byte
    // sectors.
    FailingBlocksDevice(const std::string& file, std::set<std::uint64_t> bad, std::uint64_t sectorsPerBlock)
        : ImageDevice(file), bad_(std::move(bad)), perBlock_(sectorsPerBlock)
    {
    }
    bool handleRead(Tovra::Disk::IoRequestRead& request) override
    {
        // One bad block anywhere in the range fails the whole request before any of it is read.
        // Sectors 0 to 16 touch blocks 0 to 2, so they fail if block 2 is bad, although the first
        // two blocks could be read.
        for (std::uint64_t sector = request.start; sector < request.start + request.count; ++sector)
            if (bad_.count(sector / perBlock_) != 0)
                throw Tovra::Disk::XDiskError(TOVRA_HERE, std::make_shared<Tovra::Core::ErrorString>("bad block"));
        return ImageDevice::handleRead(request);
    }

private:
    std::set<std::uint64_t> bad_;
    std::uint64_t perBlock_;
};

class ExtCaptureReadAhead : public Tovra::Testing::EngineErrorFixture {};

TEST_F(ExtCaptureReadAhead, BlocksNoFileOwnsMayFailToReadAndAFilesOwnStillFail)
{
    if (!haveExtTools())
        GTEST_SKIP() << "no e2fsprogs";
    // Small files, and files long enough that their reads go on from
    // transfers read ahead, past their ends into free blocks; the block a
    // file owns that fails, early in a small file or deep in a long one.
    struct Tree {
        const char* what;
        const char* size;
        const char* fill;
        const char* owned;
    };
    // Block 2900 of the longer file begins at byte 11,878,400, inside its 13,000,000 bytes and
    // well past the first transfers.
    const Tree trees[] = {
        {"small files", "16M", nullptr, "bmap /many/f7 0"},
        {"long files", "64M", "head -c 9454592 /dev/urandom > long && head -c 13000000 /dev/urandom > longer",
         "bmap /longer 2900"},
    };
    for (const Tree& t : trees) {
        SCOPED_TRACE(t.what);
        TempFolder folder;
        const std::string tree = folder.file("tree");
        makeTree(tree, 40);
        if (t.fill != nullptr) {
            ASSERT_EQ(run("cd " + tree + " && " + t.fill), 0);
        }
        const std::string source = folder.file("source.img");
        run(std::string("truncate -s ") + t.size + " " + source);
        ASSERT_EQ(run("mke2fs -q -F -t ext4 -b 4096 -d " + tree + " " + source), 0);
        // The capture from a device without bad blocks is the stream that the capture with failing
        // free blocks has to match byte for byte.
        StreamCopy good;
        good.setSourceDevice(std::make_shared<ImageDevice>(source));
        good.DumpLinuxPartition(0, false);

        // The numbers debugfs prints for a request.
        const auto numbers = [&](const std::string& request) {
            // Keeps the words made of digits alone, so labels, punctuation and version numbers
            // with dots drop out of what debugfs prints.
            std::set<std::uint64_t> found;
            std::istringstream words(output("debugfs -R '" + request + "' " + source));
            for (std::string word; words >> word;)
                if (std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; }))
                    found.insert(std::stoull(word));
            return found;
        };
        // Every free block.
        const std::set<std::uint64_t> free = numbers("ffb 65536 0");
        // With few or no free blocks marked bad, reading ahead would hardly meet one and the test
        // would prove nothing. The request for 65536 blocks exceeds the 16384 of the larger image,
        // so the list is not cut short.
        ASSERT_GT(free.size(), 1000u);
        {
            SCOPED_TRACE("the free blocks fail");
            StreamCopy capture;
            capture.setSourceDevice(std::make_shared<FailingBlocksDevice>(source, free, 8));
            try {
                capture.DumpLinuxPartition(0, false);
            } catch (const std::exception& e) {
                FAIL() << e.what();
            }
            EXPECT_TRUE(capture.stream == good.stream);
        }
        {
            SCOPED_TRACE("a file's block fails");
            std::set<std::uint64_t> bad = free;
            const std::set<std::uint64_t> block = numbers(t.owned);
            // One number is expected, the disk block behind the file's logical block. None or
            // several would mean that the output was not understood.
            ASSERT_EQ(block.size(), 1u);
            // The free blocks stay bad, so the first failing read may come from reading ahead. The
            // capture then falls back to the file's own blocks and must still fail there.
            bad.insert(*block.begin());
            StreamCopy capture;
            capture.setSourceDevice(std::make_shared<FailingBlocksDevice>(source, bad, 8));
            // Any exception will do here, as the point is that the capture does not end as if the
            // file had been read.
            EXPECT_ANY_THROW(capture.DumpLinuxPartition(0, false));
        }
    }
}

} // namespace
} // namespace ExtTest
