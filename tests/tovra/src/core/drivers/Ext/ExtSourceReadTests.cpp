// The source side against filesystems mke2fs made from a tree: inodes,
// directory entries and extent trees as debugfs sees them.
#include "ExtTestSupport.h"

#include "EngineErrorFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace ExtTest {
namespace {

// One mke2fs option set the fixture's tests run with. The name becomes the end of the test's name,
// so it must be unique within a suite and hold nothing but letters, digits and underscores.
struct SourceCase {
    const char* name;
    const char* mkfs;
};

// The numbers after "Size: " or "Links: " in debugfs's stat.
std::uint64_t statField(const std::string& stat, const std::string& field)
{
    // The first match counts: debugfs prints a second "Size: " for the fragment further down,
    // after the file's own. A field that isn't there gives the largest 64-bit value, which no link
    // count or block number compared here can equal, so the comparison fails instead of passing on
    // a zero.
    const std::size_t at = stat.find(field + ": ");
    return at == std::string::npos ? ~std::uint64_t{0}
                                   : std::strtoull(stat.c_str() + at + field.size() + 2, nullptr, 10);
}

// Takes the words of debugfs's output that are digits throughout and drops the rest, keeping the
// order debugfs prints them in. A file without blocks gives an empty list.
std::vector<std::uint64_t> debugfsBlocks(const std::string& image, const std::string& path)
{
    std::istringstream in(debugfs(image, "blocks " + path));
    std::string word;
    std::vector<std::uint64_t> blocks;
    while (in >> word)
        if (word.find_first_not_of("0123456789") == std::string::npos)
            blocks.push_back(std::strtoull(word.c_str(), nullptr, 10));
    return blocks;
}

// The data blocks of an extent-mapped inode, in file order.
std::vector<std::uint64_t> extentBlocks(TestContext& context, const std::vector<std::uint8_t>& superblock,
                                        const std::vector<std::uint8_t>& inode, Ext::ExtentWalk& result,
                                        std::uint64_t limit = ~std::uint64_t{0})
{
    std::vector<std::uint64_t> blocks;
    const std::uint64_t size = Ext::InodeFileSize(inode.data());
    const std::uint32_t blockSize = context.getBlockSize();
    // Rounded up to whole blocks: 200000 bytes in blocks of 4096 are 49, the last one partly
    // filled. Blocks an extent holds past this count are beyond the file's end and are left out.
    const std::uint64_t fileBlocks = (size + blockSize - 1) / blockSize;
    // The walk starts at the root node inside the inode and fetches deeper nodes through the first
    // callback. The inode must be extent-mapped: in others the same bytes are block pointers, so
    // callers test the flag first.
    result = Ext::walkExtents(
        inode.data() + Ext::In::kBlock, blockSize, Core::loadLittleEndian32(superblock.data() + Ext::Sb::kBlocksCount),
        [&](std::uint64_t block, std::uint8_t* buffer) {
            context.ReadBlock(Ext::kSourceSide, static_cast<std::uint32_t>(block), buffer, 1);
            return true;
        },
        [&](const Ext::Extent& extent) {
            // The limit ends the collecting, not the walk: this callback still returns true for
            // the extents that follow, so the result tells about the whole tree even when a few
            // blocks are wanted.
            for (std::uint32_t i = 0; i < extent.length && extent.logical + i < fileBlocks && blocks.size() < limit;
                 ++i)
                blocks.push_back(extent.start + i);
            return true;
        });
    return blocks;
}

// The bytes follow from size and seed, so a run can be repeated and files with different seeds can
// be told apart. The stream is a temporary that closes at the end of the statement; the file is
// complete before a tool reads it.
void writeFile(const std::string& file, std::size_t size, std::uint32_t seed)
{
    const std::vector<std::uint8_t> bytes = DiskTest::pattern(size, seed);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Builds a fresh image for each test: a tree on the host, mke2fs -d to turn it into a filesystem,
// then debugfs commands for what a tree can't express, and last the source context opened on the
// result.
class ExtSourceRead : public Tovra::Testing::EngineErrorFixture, public ::testing::WithParamInterface<SourceCase> {
protected:
    void SetUp() override
    {
        EngineErrorFixture::SetUp();
        // A skip or a failed ASSERT in SetUp keeps the test body from running, so the tests can
        // rely on the image and context being there.
        if (!haveExtTools())
            GTEST_SKIP() << "mke2fs or debugfs missing";
        const std::string tree = folder_.file("tree");
        image_ = folder_.file("source.img");
        ASSERT_EQ(run("mkdir -p " + tree + "/sub/deeper " + tree + "/frag"), 0);
        std::ofstream(tree + "/small.txt") << "a few bytes of text\n";
        writeFile(tree + "/big.bin", 200000, 1);
        // A sparse file: 5 MiB long with one written piece of 4096 bytes at 256 * 4096 = 1 MiB.
        // Without conv=notrunc, dd would cut the file off at that offset and the hole behind the
        // data would be lost.
        ASSERT_EQ(run("truncate -s 5M " + tree + "/hole.bin"), 0);
        ASSERT_EQ(run("dd if=/dev/urandom of=" + tree + "/hole.bin bs=4096 seek=256 count=1 conv=notrunc"), 0);
        ASSERT_EQ(run("ln -s small.txt " + tree + "/short-link"), 0);
        // The target is 40 + 1 + 40 + 1 + 40 = 122 characters, more than the 60 bytes of the
        // inode's block area, so this link needs a data block while short-link keeps its target in
        // the inode.
        ASSERT_EQ(run("ln -s " + std::string(40, 'x') + "/" + std::string(40, 'y') + "/" + std::string(40, 'z') + " " +
                      tree + "/long-link"),
                  0);
        ASSERT_EQ(run("cp " + tree + "/small.txt " + tree + "/sub/hard1 && ln " + tree + "/sub/hard1 " + tree +
                      "/sub/deeper/hard2"),
                  0);
        for (int i = 0; i < 40; ++i)
            writeFile(tree + "/frag/f" + std::to_string(i), 4096, 10 + i);
        ASSERT_EQ(run("truncate -s 32M " + image_), 0);
        ASSERT_EQ(run(std::string("mke2fs -q -F ") + GetParam().mkfs + " -d " + tree + " " + image_), 0);
        // Every other small file goes: a file written then is fragmented.
        std::ofstream commands(folder_.file("commands"));
        // Removes f1, f3 and so on to f39, 20 files of 4096 bytes. The gaps add up to 81920 bytes,
        // less than the 120000 written next, so that file can't fit into them alone.
        for (int i = 1; i < 40; i += 2)
            commands << "rm /frag/f" << i << "\n";
        writeFile(folder_.file("fragmented"), 120000, 2);
        commands << "write " << folder_.file("fragmented") << " /fragmented\n";
        // Attributes too large for the inode: each gets an attribute block.
        writeFile(folder_.file("attribute"), 300, 3);
        commands << "ea_set -f " << folder_.file("attribute") << " /small.txt user.big\n";
        commands << "ea_set -f " << folder_.file("attribute") << " /short-link user.big\n";
        // Flushes the commands to disk; debugfs opens the file by name and would miss what is
        // still in the stream's buffer.
        commands.close();
        ASSERT_EQ(run("debugfs -w -f " + folder_.file("commands") + " " + image_), 0);
        // Comes after debugfs has changed the image, so the superblock and the inodes read through
        // the context are those of the finished filesystem.
        openSource(context_, image_, superblock_);
    }

    // Declared first and so destroyed last: the context below reads an image that lies in this
    // folder.
    TempFolder folder_;
    std::string image_;
    TestContext context_;
    std::vector<std::uint8_t> superblock_;
};

TEST_P(ExtSourceRead, InodesAreThoseDebugfsShows)
{
    for (const char* path :
         {"/small.txt", "/big.bin", "/hole.bin", "/short-link", "/long-link", "/sub", "/sub/hard1", "/fragmented"}) {
        SCOPED_TRACE(path);
        const std::uint32_t number = inodeOf(image_, path);
        ASSERT_NE(number, 0u);
        std::vector<std::uint8_t> inode;
        ASSERT_TRUE(readSourceInode(context_, superblock_, number, inode));
        const std::string stat = debugfs(image_, std::string("stat ") + path);
        EXPECT_EQ(Ext::InodeFileSize(inode.data()), statField(stat, "Size"));
        EXPECT_EQ(Core::loadLittleEndian16(inode.data() + Ext::In::kLinks), statField(stat, "Links"));
    }
    std::vector<std::uint8_t> inode;
    for (const char* path : {"/small.txt", "/short-link"}) {
        ASSERT_TRUE(readSourceInode(context_, superblock_, inodeOf(image_, path), inode));
        // The attribute block's number as the inode holds it. It must not be zero, or the files
        // would not test an inode with a block that belongs to no data.
        const std::uint32_t attributes = Core::loadLittleEndian32(inode.data() + Ext::In::kFileAcl);
        EXPECT_NE(attributes, 0u) << path;
        EXPECT_EQ(attributes, statField(debugfs(image_, std::string("stat ") + path), "File ACL")) << path;
    }
    // An inode's block count includes its attribute block, so a short link with attributes has a
    // count above zero although its target sits in the inode. The two checks pin both halves: no
    // data blocks, and the text in the block area.
    ASSERT_TRUE(readSourceInode(context_, superblock_, inodeOf(image_, "/short-link"), inode));
    EXPECT_TRUE(Ext::HasNoDataBlocks(inode.data(), context_.getBlockSize())) << "its attribute block is no data";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(inode.data() + Ext::In::kBlock), 9), "small.txt");
    ASSERT_TRUE(readSourceInode(context_, superblock_, inodeOf(image_, "/long-link"), inode));
    EXPECT_FALSE(Ext::HasNoDataBlocks(inode.data(), context_.getBlockSize()));
    ASSERT_TRUE(readSourceInode(context_, superblock_, inodeOf(image_, "/sub/deeper/hard2"), inode));
    EXPECT_EQ(inodeOf(image_, "/sub/deeper/hard2"), inodeOf(image_, "/sub/hard1"));
    EXPECT_EQ(Core::loadLittleEndian16(inode.data() + Ext::In::kLinks), 2);
    // Inode 2 is the root directory in ext filesystems.
    ASSERT_TRUE(readSourceInode(context_, superblock_, 2, inode));
    EXPECT_TRUE(Ext::isDirectoryMode(Ext::inodeMode(inode.data())));
}

// Inode numbers run from 1 to the superblock's count, both included. The cases stand just outside
// each end and at the largest 32-bit value; the last line shows that the highest valid number is
// still accepted.
TEST_P(ExtSourceRead, InodeNumbersOutsideTheFilesystemAreRefused)
{
    const std::uint32_t count = Core::loadLittleEndian32(superblock_.data() + Ext::Sb::kInodesCount);
    std::vector<std::uint8_t> inode;
    EXPECT_FALSE(readSourceInode(context_, superblock_, 0, inode));
    EXPECT_FALSE(readSourceInode(context_, superblock_, count + 1, inode));
    EXPECT_FALSE(readSourceInode(context_, superblock_, 0xFFFFFFFFu, inode));
    EXPECT_TRUE(readSourceInode(context_, superblock_, count, inode));
}

// Numbers start at 1, so (group + 1) * perGroup is the last inode of a group, not the first of the
// next: with 2048 per group, 2048 belongs to group 0 and 4096 to group 1. 32 MiB make four groups
// with 1 KiB blocks but one with 4 KiB blocks.
TEST_P(ExtSourceRead, EveryGroupsInodesComeFromItsOwnTable)
{
    const std::uint32_t perGroup = Core::loadLittleEndian32(superblock_.data() + Ext::Sb::kInodesPerGroup);
    const std::uint32_t groups = Core::loadLittleEndian32(superblock_.data() + Ext::Sb::kInodesCount) / perGroup;
    // The last inode of every group is free: debugfs gives each a size of its own.
    std::ofstream commands(folder_.file("sizes"));
    // Both 32-bit halves of the size differ between groups: group 0 gets 4294968296, group 1 gets
    // 8589935593. A read from the wrong table or a lost upper half shows up as a wrong number.
    const auto sizeOf = [](std::uint32_t group) { return (std::uint64_t{group + 1} << 32) + 1000 + group; };
    for (std::uint32_t group = 0; group < groups; ++group)
        commands << "sif <" << (group + 1) * perGroup << "> size " << sizeOf(group) << "\n";
    commands.close();
    ASSERT_EQ(run("debugfs -w -f " + folder_.file("sizes") + " " + image_), 0);
    std::vector<std::uint8_t> inode;
    for (std::uint32_t round = 0; round < 2; ++round)
        for (std::uint32_t step = 0; step < groups; ++step) {
            // Upwards first, then downwards: three groups are read as 0, 1, 2, 2, 1, 0. The second
            // round goes back to tables already left, so inodes kept from a later group must not
            // be returned for an earlier one.
            const std::uint32_t group = round == 0 ? step : groups - 1 - step;
            ASSERT_TRUE(readSourceInode(context_, superblock_, (group + 1) * perGroup, inode));
            EXPECT_EQ(Ext::InodeFileSize(inode.data()), sizeOf(group)) << "group " << group;
        }
}

// A suite of its own so that it can be instantiated with ext4 alone; the ext2 and ext3 sources map
// files by block pointers and would fail the flag check. It takes over the fixture, not the tests
// of ExtSourceRead.
class ExtSourceExtents : public ExtSourceRead {};

TEST_P(ExtSourceExtents, ExtentTreesWalkTheBlocksDebugfsLists)
{
    std::vector<std::uint8_t> inode;
    ASSERT_TRUE(readSourceInode(context_, superblock_, inodeOf(image_, "/fragmented"), inode));
    ASSERT_NE(Core::loadLittleEndian32(inode.data() + Ext::In::kFlags) & Ext::In::kFlagExtents, 0u);
    Ext::ExtentHeader root;
    ASSERT_TRUE(Ext::readExtentHeader(inode.data() + Ext::In::kBlock, Ext::In::kBlockArea, root));
    // The root node has room for four extents, so a file in more pieces needs a level below it.
    // This makes sure the walk has to read a node from disk through its callback.
    EXPECT_GE(root.depth, 1) << "the fragmented file has more runs than its inode holds";
    for (const char* path : {"/fragmented", "/big.bin", "/hole.bin"}) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(readSourceInode(context_, superblock_, inodeOf(image_, path), inode));
        Ext::ExtentWalk result;
        const std::vector<std::uint64_t> blocks = extentBlocks(context_, superblock_, inode, result);
        EXPECT_EQ(result, Ext::ExtentWalk::Done);
        std::vector<std::uint64_t> listed = debugfsBlocks(image_, path);
        // debugfs lists the tree's index block too.
        std::vector<std::uint64_t> data;
        // Filters debugfs's list down to the blocks the walk found, in debugfs's order. The
        // comparison then fails on a different order and also on a block debugfs doesn't know,
        // since that one is missing from data.
        const std::set<std::uint64_t> ours(blocks.begin(), blocks.end());
        for (std::uint64_t block : listed)
            if (ours.count(block) != 0)
                data.push_back(block);
        EXPECT_EQ(blocks, data);
        // What the filter dropped can be one index block at most. A data block the walk missed
        // would be dropped too, and is caught here once more than one block is left over.
        EXPECT_LE(listed.size() - data.size(), 1u);
        EXPECT_FALSE(blocks.empty());
    }
    // Collecting stops after three blocks, yet the walk must still report Done.
    ASSERT_TRUE(readSourceInode(context_, superblock_, inodeOf(image_, "/fragmented"), inode));
    Ext::ExtentWalk result;
    extentBlocks(context_, superblock_, inode, result, 3);
    EXPECT_EQ(result, Ext::ExtentWalk::Done);
}

TEST_P(ExtSourceRead, DirectoryEntriesAreThoseDebugfsLists)
{
    std::vector<std::uint8_t> inode;
    ASSERT_TRUE(readSourceInode(context_, superblock_, 2, inode));
    const std::uint32_t blockSize = context_.getBlockSize();
    std::vector<std::uint64_t> blocks;
    // The root directory is mapped by extents in the ext4 sources and by block pointers in the
    // others. The direct slots are enough for the few names in it; a slot of zero has no block.
    if ((Core::loadLittleEndian32(inode.data() + Ext::In::kFlags) & Ext::In::kFlagExtents) != 0) {
        Ext::ExtentWalk result;
        blocks = extentBlocks(context_, superblock_, inode, result);
        ASSERT_EQ(result, Ext::ExtentWalk::Done);
    } else {
        for (int slot = 0; slot < Ext::In::kDirectSlots; ++slot)
            if (Ext::inodePointer(inode.data(), slot) != 0)
                blocks.push_back(Ext::inodePointer(inode.data(), slot));
    }
    std::set<std::string> names;
    std::vector<std::uint8_t> block(blockSize);
    for (std::uint64_t number : blocks) {
        context_.ReadBlock(Ext::kSourceSide, static_cast<std::uint32_t>(number), block.data(), 1);
        Ext::DirEntry entry;
        // Each record's length leads to the next, up to the block's end. The ASSERT stops the loop
        // when a record is refused, as the length in entry could then not be relied on to move on.
        for (std::size_t offset = 0; offset < blockSize; offset += entry.recordLength) {
            ASSERT_TRUE(Ext::readDirEntry(block.data(), blockSize, offset, entry)) << offset;
            // An entry with inode 0 names nothing but still takes up its record, such as the
            // checksum tail of ext4 directory blocks, so it is stepped over by its length.
            if (entry.inode != 0)
                names.insert(std::string(reinterpret_cast<const char*>(entry.name), entry.nameLength));
        }
    }
    std::set<std::string> listed;
    std::istringstream in(debugfs(image_, "ls -p /"));
    std::string line;
    while (std::getline(in, line)) {
        // /inode/mode/uid/gid/name/size/
        std::vector<std::string> fields;
        std::istringstream parts(line);
        std::string field;
        while (std::getline(parts, field, '/'))
            fields.push_back(field);
        // The line starts with a slash, so fields[0] is empty, the inode is fields[1] and the name
        // fields[5]. Entries with inode 0 are dropped as they were above.
        if (fields.size() >= 6 && fields[1] != "0")
            listed.insert(fields[5]);
    }
    EXPECT_EQ(names, listed);
    // Two empty sets would be equal too; a name known to be in the tree shows that something was
    // read.
    EXPECT_EQ(names.count("long-link"), 1u);
}

// A source that logs the blocks of every read.
// Inodes read in order come from the tables in long runs and transfers read
// ahead that stop at each group's handed-out inodes; read in the reverse
// order (each a short read of its own) they are the same bytes.
TEST(ExtSourceInodeRuns, ReadsGoingOnForwardTakeLongRunsWithinTheHandedOutInodes)
{
    if (!haveExtTools())
        GTEST_SKIP() << "mke2fs or debugfs missing";
    struct Layout {
        const char* what;
        const char* mkfs;
        bool unusedTail; // group checksums keep the table's unused tail
    };
    const Layout layouts[] = {
        {"ext4, 4 KiB blocks", "-t ext4 -b 4096 -I 256 -N 12000", true},
        {"ext4, 1 KiB blocks", "-t ext4 -b 1024 -I 128", true},
        {"ext2", "-t ext2 -b 4096 -I 128 -N 6000", false},
    };
    TempFolder folder;
    const std::string tree = folder.file("tree");
    // 3000 small files, so that the inodes fill long stretches of the tables and reading them one
    // by one would far exceed the reads allowed below.
    ASSERT_EQ(run("mkdir -p " + tree + "/a " + tree + "/b && cd " + tree +
                  " && for i in $(seq 1500); do echo $i > a/f$i; echo $i$i > b/g$i; done"),
              0);
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.what);
        const std::string image = folder.file("source.img");
        // The image's name is used again for each layout. Removing it first gives mke2fs a file of
        // zeros instead of the previous filesystem's blocks.
        ASSERT_EQ(run("rm -f " + image + " && truncate -s 48M " + image), 0);
        ASSERT_EQ(run(std::string("mke2fs -q -F ") + layout.mkfs + " -d " + tree + " " + image), 0);
        // Each group's table: its first block and the inodes handed out.
        struct Table {
            // Handed-out inodes are a stretch from the table's start, free ones among them
            // included; they are not the number in use.
            std::uint64_t first = 0;
            std::uint64_t handedOut = 0;
        };
        std::vector<Table> tables;
        std::vector<std::uint8_t> superblock;
        TestContext plain;
        openSource(plain, image, superblock);
        const std::uint32_t perGroup = Core::loadLittleEndian32(superblock.data() + Ext::Sb::kInodesPerGroup);
        const std::uint64_t inodeSize = Ext::InodeSize(superblock.data());
        const std::uint64_t blockSize = plain.getBlockSize();
        std::istringstream dump(output("dumpe2fs " + image + " 2>/dev/null"));
        for (std::string line; std::getline(dump, line);) {
            // The number ends at the dash of a range, so "at 42-553" gives 42. The group starts
            // out with all its inodes handed out, which stands when dumpe2fs prints no unused
            // count for it.
            if (line.find("Inode table at ") != std::string::npos)
                tables.push_back({std::strtoull(line.c_str() + line.find(" at ") + 4, nullptr, 10), perGroup});
            const std::size_t unused = line.find(" unused inodes");
            // The count belongs to the group whose table line came last. It is read from behind
            // the last ", " before the words: "2 directories, 96 unused inodes" gives 96, and with
            // 1504 per group 1408 are handed out.
            if (unused != std::string::npos && !tables.empty())
                tables.back().handedOut =
                    perGroup - std::strtoull(line.c_str() + line.rfind(", ", unused) + 2, nullptr, 10);
        }
        std::uint64_t handedOutBytes = 0;
        for (const Table& table : tables)
            handedOutBytes += table.handedOut * inodeSize;
        // Also fails when nothing could be parsed from dumpe2fs, where the limits below would have
        // nothing to measure.
        ASSERT_GT(handedOutBytes, 3000 * inodeSize);

        // This context is put together by hand because its device has to be the one that logs.
        // Device and block size are set before the inode cache is built on the context.
        auto logged = std::make_shared<LoggedReadsDevice>(image);
        TestContext forward;
        forward.setSourceDevice(logged);
        forward.setBlockSize(static_cast<std::uint32_t>(blockSize));
        forward.setInodeCache(std::make_unique<Ext::INodeCache>(forward, inodeSize, superblock.data()));
        std::vector<std::uint32_t> numbers;
        for (std::uint32_t group = 0; group < tables.size(); ++group)
            for (std::uint32_t index = 0; index < tables[group].handedOut; ++index)
                numbers.push_back(group * perGroup + index + 1);
        std::vector<std::vector<std::uint8_t>> inodes(numbers.size());
        for (std::size_t i = 0; i < numbers.size(); ++i)
            ASSERT_TRUE(readSourceInode(forward, superblock, numbers[i], inodes[i])) << numbers[i];
        std::vector<std::uint8_t> alone;
        // The test happens before the decrement, so the body sees size - 1 down to 0 and the
        // unsigned index never wraps inside it. These reads go through the other context and leave
        // the log alone.
        for (std::size_t i = numbers.size(); i-- > 0;) {
            ASSERT_TRUE(readSourceInode(plain, superblock, numbers[i], alone)) << numbers[i];
            ASSERT_TRUE(alone == inodes[i]) << "inode " << numbers[i];
        }

        // The reads of the tables, and what of them lay past the handed-out inodes.
        const std::uint64_t sectorsPerBlock = blockSize / 512;
        const std::uint64_t tableBlocks = (perGroup * inodeSize + blockSize - 1) / blockSize;
        std::uint64_t reads = 0;
        std::uint64_t readBytes = 0;
        std::uint64_t tailBytes = 0;
        for (const auto& [start, count] : logged->read)
            for (const Table& table : tables) {
                const std::uint64_t first = table.first * sectorsPerBlock;
                const std::uint64_t end = (table.first + tableBlocks) * sectorsPerBlock;
                // The end of the handed-out inodes, rounded up to a sector: 1409 inodes of 128
                // bytes are 180352 bytes, 353 sectors. A sector shared with unused inodes is not
                // counted as tail.
                const std::uint64_t tail = first + (table.handedOut * inodeSize + 511) / 512;
                // Reads that don't touch this table are passed over. One that spans two tables
                // counts for both, with its bytes clipped to each.
                if (start >= end || start + count <= first)
                    continue;
                ++reads;
                // Clipped to the table: with sectors 336 to 1344, a read of 100 from 1300 counts
                // 44 sectors, or 22528 bytes.
                readBytes += (std::min(end, start + count) - std::max(first, start)) * 512;
                // The tail never starts past the table's end, so the difference can't go below
                // zero; in a table handed out in full it is 0.
                if (start + count > tail)
                    tailBytes += (std::min(end, start + count) - std::max(tail, start)) * 512;
            }
        // Twelve reads per table plus one per 256 KiB handed out: one table with 1 MiB of such
        // inodes may take 16.
        EXPECT_LE(reads, tables.size() * 12 + handedOutBytes / (256 << 10)) << readBytes << " bytes";
        // Reading ahead may cost 64 KiB per table beyond the handed-out bytes. Reading the same
        // stretch again counts too, as the log is summed without removing repeats.
        EXPECT_LE(readBytes, handedOutBytes + tables.size() * (64 << 10));
        if (layout.unusedTail) {
            EXPECT_LE(tailBytes, tables.size() * (64 << 10)) << "read past the handed-out inodes";
        }
    }
}

// Covers both inode sizes and both block sizes, with files mapped by block pointers in ext2 and
// ext3 and by extents in ext4.
INSTANTIATE_TEST_SUITE_P(Ext, ExtSourceRead,
                         ::testing::Values(SourceCase{"Ext2Blocks1kInodes128", "-t ext2 -b 1024 -I 128"},
                                           SourceCase{"Ext3Blocks4kInodes256", "-t ext3 -b 4096 -I 256"},
                                           SourceCase{"Ext4Blocks1kInodes256", "-t ext4 -b 1024 -I 256"},
                                           SourceCase{"Ext4Blocks4kInodes128", "-t ext4 -b 4096 -I 128"}),
                         [](const ::testing::TestParamInfo<SourceCase>& info) { return std::string(info.param.name); });

// The two ext4 sources from above, with the same names; the suite's name keeps the tests apart.
INSTANTIATE_TEST_SUITE_P(Ext, ExtSourceExtents,
                         ::testing::Values(SourceCase{"Ext4Blocks1kInodes256", "-t ext4 -b 1024 -I 256"},
                                           SourceCase{"Ext4Blocks4kInodes128", "-t ext4 -b 4096 -I 128"}),
                         [](const ::testing::TestParamInfo<SourceCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace ExtTest
