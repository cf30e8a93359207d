// The destination side on a new filesystem in an image file: the inode
// cache, the block cache, names linked into directories, and what damaged
// structures make of the walks.
#include "ExtTestSupport.h"

#include "EngineErrorFixture.h"
#include "ErrorCodeOf.h"
#include "tovra/src/core/drivers/Ext/ExtMessageIds.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

namespace ExtTest {
namespace {

using Tovra::Testing::errorCodeOf;

// Builds a small ext filesystem in an image file through the driver's own code, then checks it
// through the caches, against the raw bytes of the image and with debugfs. A test calls build
// first, which leaves context_ with a new filesystem and its root directory. The helpers then read
// and change inodes and blocks through the same caches the driver uses, so a later walk or link
// meets exactly what a test wrote. The parameterized fixtures derive from this class to repeat
// that setup for several layouts and kinds of damage, and the free damage functions work through
// its public helpers.
class ExtDestination : public Tovra::Testing::EngineErrorFixture {
public:
    // A new filesystem of bytes from a source mke2fs made with options.
    void build(const std::string& mkfs, std::uint64_t bytes, bool extents)
    {
        if (!haveExtTools())
            GTEST_SKIP() << "mke2fs or debugfs missing";
        source_ = folder_.file("source.img");
        destination_ = folder_.file("destination.img");
        // The source is 16 MiB whatever bytes says. It serves as a template: its superblock is
        // handed to buildDestination, while bytes sets the size of the destination.
        ASSERT_EQ(run("truncate -s 16M " + source_), 0);
        ASSERT_EQ(run("mke2fs -q -F -O ^has_journal " + mkfs + " " + source_), 0);
        superblock_ = superBlockOf(source_);
        buildDestination(context_, destination_, bytes, superblock_);
        // The root needs the new filesystem and its inode cache, so it comes after
        // buildDestination. The extents flag applies to the root directory here; other directories
        // choose their own mapping in newDirectory.
        makeRoot(context_, extents);
        // Taken from the cache and not from the mke2fs options, so the buffers of the helpers
        // below have the size the cache reads and writes.
        inodeSize_ = static_cast<std::uint32_t>(context_.inodeCache().getInodeSize());
    }

    std::uint32_t newDirectory(std::uint32_t blocks, bool extents, const std::string& name = "dir")
    {
        // The number is allocated before the directory exists, because CreateExt2Dir takes it from
        // its caller and rejects 0. The parent is inode 2, the root.
        const std::uint32_t inode = context_.newFileSystem().AllocateInode();
        context_.CreateExt2Dir(2, inode, name,
                               directoryInode(inodeSize_, blocks * context_.getBlockSize(), extents).data());
        return inode;
    }

    std::vector<std::uint8_t> inode(std::uint32_t number)
    {
        // The result is a copy of inodeSize_ bytes. Changing it has no effect on the filesystem
        // until it goes back through writeInode.
        std::vector<std::uint8_t> buffer(inodeSize_);
        context_.inodeCache().ReadInode(context_.newFileSystem(), number, buffer.data());
        return buffer;
    }

    void writeInode(std::uint32_t number, const std::vector<std::uint8_t>& buffer)
    {
        // The buffer has to hold a whole inode of inodeSize_ bytes, as the call passes no length.
        // Writing through the cache keeps later reads in step with the change.
        context_.inodeCache().WriteInode(context_, context_.newFileSystem(), number, buffer.data());
    }

    std::vector<std::uint8_t> block(std::uint32_t number)
    {
        std::vector<std::uint8_t> buffer(context_.getBlockSize());
        // Reads through the context's block cache, so the result includes blocks just written with
        // WriteBlock. The last argument is a count of blocks, not of bytes.
        context_.ReadBlock(Ext::kDestinationSide, number, buffer.data(), 1);
        return buffer;
    }

    TestContext& context() { return context_; }

protected:
    // Declared before context_ and therefore destroyed after it: the context is gone before the
    // folder that holds its image files.
    TempFolder folder_;
    std::string source_;
    std::string destination_;
    TestContext context_;
    std::vector<std::uint8_t> superblock_;
    // Stays 0 until build has run; before that, inode() would hand the cache an empty buffer.
    std::uint32_t inodeSize_ = 0;
};

TEST_F(ExtDestination, AShortNameSplitsDotDotAndTheNextFullBlockIsAdded)
{
    build("-t ext2 -b 4096", 16u << 20, false);
    const std::uint32_t directory = newDirectory(1, false);
    const std::uint32_t file = newEmptyFile(context_);
    ASSERT_EQ(context_.LinkFile(directory, "abcde", file, 0100644), 0);
    // The new directory holds "." at offset 0 and ".." at offset 12, the latter stretched to the
    // end of the block. A new name has to be carved out of that slack.
    std::vector<std::uint8_t> first = block(Ext::inodePointer(inode(directory).data(), 0));
    Ext::DirEntry entry;
    ASSERT_TRUE(Ext::readDirEntry(first.data(), 4096, 12, entry));
    // ".." shrinks to what it needs: 8 bytes of header and 2 of name, rounded up to a multiple of
    // 4, make 12.
    EXPECT_EQ(entry.recordLength, 12);
    ASSERT_TRUE(Ext::readDirEntry(first.data(), 4096, 24, entry));
    EXPECT_EQ(entry.inode, file);
    // The last record of a block runs to the block's end, so the new entry at 24 gets 4096 - 24 =
    // 4072 bytes, although its name needs just 16.
    EXPECT_EQ(entry.recordLength, 4072);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry.name), entry.nameLength), "abcde");

    // Names of 255 bytes until the first block is full: the next goes to offset 0 of a new block.
    int placed = 0;
    // The inode is read again on each pass because LinkFile changes it. Each name takes 260 bytes
    // with its header, and 40 bytes are in use already, so 15 names fit (40 + 15 * 260 = 3940) and
    // the sixteenth fills in pointer 1.
    while (Ext::inodePointer(inode(directory).data(), 1) == 0) {
        ASSERT_EQ(context_.LinkFile(directory, std::string(250, 'a') + std::to_string(placed++), file, 0100644), 0);
    }
    const std::vector<std::uint8_t> node = inode(directory);
    EXPECT_EQ(Core::loadLittleEndian32(node.data() + Ext::In::kSize), 8192u);
    // The field counts sectors of 512 bytes, not filesystem blocks: two blocks of 4096 bytes are
    // 16.
    EXPECT_EQ(Core::loadLittleEndian32(node.data() + Ext::In::kBlocks), 16u);
    std::vector<std::uint8_t> second = block(Ext::inodePointer(node.data(), 1));
    ASSERT_TRUE(Ext::readDirEntry(second.data(), 4096, 0, entry));
    EXPECT_EQ(entry.inode, file);
    EXPECT_EQ(entry.recordLength, 4096);
}

TEST_F(ExtDestination, BlockWalksVisitTheBlocksDebugfsLists)
{
    build("-t ext2 -b 1024", 8u << 20, false);
    const std::uint32_t directory = newDirectory(1, false);
    const std::uint32_t file = newEmptyFile(context_);
    // Twenty blocks are more than the 12 direct pointers hold, so the last 8 hang below a single
    // indirect block, which gives the walks two levels to differ in.
    for (int i = 0; Core::loadLittleEndian32(inode(directory).data() + Ext::In::kSize) < 20 * 1024; ++i)
        ASSERT_EQ(context_.LinkFile(directory, "a-name-of-some-length-" + std::to_string(i), file, 0100644), 0);
    struct Visit {
        std::uint32_t pointer;
        std::int64_t count;
    };
    const auto walk = [&](int flags) {
        std::vector<Visit> visits;
        // The callback gets the pointer by reference and may change it; here it is copied and left
        // alone. Returning 0 lets the walk go on, and a walk that reaches its end returns 0
        // itself.
        EXPECT_EQ(context_.WalkBlock(directory, flags, nullptr,
                                     [&](std::uint32_t& pointer, std::int64_t count) {
                                         visits.push_back({pointer, count});
                                         return 0;
                                     }),
                  0);
        return visits;
    };
    const std::vector<Visit> before = walk(0);
    const std::vector<Visit> after = walk(Ext::kWalkIndirectAfter);
    const std::vector<Visit> dataOnly = walk(Ext::kWalkNoIndirect);
    const std::vector<Visit> last = walk(Ext::kWalkLastOnly);
    // 20 data blocks and the single indirect block. Data blocks carry their index in the file as
    // count, the indirect block carries -1.
    ASSERT_EQ(before.size(), 21u);
    // Visits 0 to 11 are the direct blocks, so the indirect block is visit 12 when it precedes its
    // entries and visit 20, the very last, when it follows them.
    EXPECT_EQ(before[12].count, -1) << "the single indirect block before its entries";
    EXPECT_EQ(after[20].count, -1) << "and after them";
    EXPECT_EQ(after[20].pointer, before[12].pointer);
    // Leaving out the indirect block must leave no gap in the numbering: the counts run from 0 to
    // 19.
    ASSERT_EQ(dataOnly.size(), 20u);
    for (std::size_t i = 0; i < dataOnly.size(); ++i)
        EXPECT_EQ(dataOnly[i].count, static_cast<std::int64_t>(i));
    ASSERT_EQ(last.size(), 2u) << "the last pointer of each level";
    EXPECT_EQ(last[0].count, -1);
    EXPECT_EQ(last[1].pointer, dataOnly.back().pointer);

    // The filesystem has to be finished before debugfs opens the image, since that program sees
    // the file and not the context's state.
    finish(context_);
    std::vector<std::uint32_t> expected;
    for (const Visit& visit : before)
        expected.push_back(visit.pointer);
    std::istringstream listed(debugfs(destination_, "blocks /dir"));
    std::vector<std::uint32_t> blocks;
    std::string word;
    // Words with anything but digits are skipped, so messages mixed into the output do not end up
    // as block numbers.
    while (listed >> word)
        if (word.find_first_not_of("0123456789") == std::string::npos)
            blocks.push_back(static_cast<std::uint32_t>(std::stoul(word)));
    std::vector<std::uint32_t> data;
    for (const Visit& visit : dataOnly)
        data.push_back(visit.pointer);
    // Both lists are accepted, with and without the indirect block. The order counts too, and the
    // walk that visits the indirect block first supplies the longer list.
    EXPECT_TRUE(blocks == data || blocks == expected) << debugfs(destination_, "blocks /dir");
}

TEST_F(ExtDestination, ExtentDirectoriesKeepTheirSizeAndAppendBehindTheLastName)
{
    build("-t ext4 -b 4096", 16u << 20, true);
    const std::uint32_t directory = newDirectory(3, true);
    const std::vector<std::uint8_t> node = inode(directory);
    const Ext::Extent extent = Ext::extentAt(node.data() + Ext::In::kBlock, 0);
    // The three blocks are allocated as one run, so a single extent describes them and block i of
    // the directory lies at start + i.
    EXPECT_EQ(extent.length, 3u);
    EXPECT_EQ(Core::loadLittleEndian32(node.data() + Ext::In::kSize), 3u * 4096);
    for (std::uint32_t i = 1; i < 3; ++i) {
        const std::vector<std::uint8_t> empty = block(static_cast<std::uint32_t>(extent.start) + i);
        Ext::DirEntry entry;
        ASSERT_TRUE(Ext::readDirEntry(empty.data(), 4096, 0, entry));
        // An unused block is one record with inode 0 that spans the whole block. A walk can step
        // over it, where a record length of 0 would give it no way forward.
        EXPECT_EQ(entry.inode, 0u);
        EXPECT_EQ(entry.recordLength, 4096);
    }
    const std::uint32_t file = newEmptyFile(context_);
    ASSERT_EQ(context_.LinkFile(directory, "first", file, 0100644), 0);
    // The hint remembers where the last name was put, so that the next link can start there.
    // "first" goes right behind "." and "..", at 12 + 12 = 24.
    EXPECT_EQ(context_.linkHints[directory].blockIndex, 0u);
    EXPECT_EQ(context_.linkHints[directory].offset, 24u);
    ASSERT_EQ(context_.LinkFile(directory, "second", file, 0100644), 0);
    // "first" takes 8 + 5 bytes, rounded up to 16, so "second" lands at 24 + 16 = 40. The hint
    // moves with it.
    EXPECT_EQ(context_.linkHints[directory].offset, 40u);
}

TEST_F(ExtDestination, LinkCountsAndSizesOfUpdatedInodes)
{
    build("-t ext2 -b 1024", 8u << 20, false);
    struct Case {
        std::uint16_t mode;
        std::uint16_t links;
        int delta;
        std::uint16_t expected;
    };
    // A directory that would reach 65000 links falls to 1, which in ext4 means the count is not
    // known, and from then on 1 stays 1 when a link is added. Other directories and regular files
    // simply count: 5 - 1 = 4, 3 + 1 = 4, 2 - 1 = 1.
    for (const Case& c : {Case{040755, 64999, 1, 1}, Case{040755, 1, 1, 1}, Case{040755, 5, -1, 4},
                          Case{0100644, 3, 1, 4}, Case{0100644, 2, -1, 1}}) {
        const std::uint32_t number = newEmptyFile(context_);
        std::vector<std::uint8_t> node = inode(number);
        Core::storeLittleEndian16(node.data() + Ext::In::kMode, c.mode);
        Core::storeLittleEndian16(node.data() + Ext::In::kLinks, c.links);
        // Mode and links are written to the inode first because UpdateInode starts from the stored
        // inode and takes just a change of the link count.
        writeInode(number, node);
        context_.inodeCache().UpdateInode(context_, context_.newFileSystem(), number, c.delta, 0);
        EXPECT_EQ(Core::loadLittleEndian16(inode(number).data() + Ext::In::kLinks), c.expected)
            << c.mode << " " << c.links;
    }
    // A file of 13 blocks of 1 KiB needs a single indirect block.
    const std::uint32_t number = newEmptyFile(context_);
    context_.inodeCache().UpdateInode(context_, context_.newFileSystem(), number, 0, 13 * 1024);
    // 12 direct blocks, the thirteenth and the indirect block that points to it are 14 blocks of 1
    // KiB, or 28 sectors of 512 bytes. The size below leaves the indirect block out.
    EXPECT_EQ(Core::loadLittleEndian32(inode(number).data() + Ext::In::kBlocks), 28u);
    EXPECT_EQ(Ext::InodeFileSize(inode(number).data()), 13u * 1024);
}

TEST_F(ExtDestination, TheBlockCacheKeepsWhatWasWrittenAndTheInodeCacheItsSide)
{
    build("-t ext2 -b 1024", 8u << 20, false);
    // The cast is unchecked and relies on the destination being an ImageDevice, whose read counter
    // shows whether a request was served from the cache.
    auto* device = static_cast<ImageDevice*>(context_.getDestinationDevice());
    const std::uint32_t first = context_.newFileSystem().AllocateBlocks(3);
    std::vector<std::uint8_t> run(3 * 1024);
    // Read before the write, so the cache may already hold the old contents. The write has to
    // replace them, or the second read would return stale data without touching the device.
    context_.ReadBlock(Ext::kDestinationSide, first, run.data(), 3);
    const std::vector<std::uint8_t> written = DiskTest::pattern(3 * 1024, 7);
    context_.WriteBlock(first, written.data(), 3);
    const int reads = device->reads;
    std::vector<std::uint8_t> again(3 * 1024);
    context_.ReadBlock(Ext::kDestinationSide, first, again.data(), 3);
    EXPECT_EQ(device->reads, reads) << "all three blocks come from the cache";
    EXPECT_EQ(again, written);

    // The source inodes of group 0 stay as read when a destination inode of group 0 is written.
    openSource(context_, source_, superblock_);
    // The cache is replaced by one laid out after the source superblock, so that both sides go
    // through the same object from here on.
    context_.setInodeCache(
        std::make_unique<Ext::INodeCache>(context_, Ext::InodeSize(superblock_.data()), superblock_.data()));
    std::vector<std::uint8_t> root;
    // Reading inode 2 brings the source's inodes of group 0 into the cache before the destination
    // is written.
    ASSERT_TRUE(readSourceInode(context_, superblock_, 2, root));
    std::vector<std::uint8_t> other(root.size(), 0);
    Core::storeLittleEndian16(other.data() + Ext::In::kMode, 0100600);
    // Inode 3 belongs to group 0 on both sides. A cache that told its contents apart by group
    // alone would hand these bytes out as the source's inode 3.
    context_.inodeCache().WriteInode(context_, context_.newFileSystem(), 3, other.data());
    std::vector<std::uint8_t> cached;
    ASSERT_TRUE(readSourceInode(context_, superblock_, 3, cached));
    std::uint8_t descriptor[32];
    ASSERT_TRUE(context_.inodeCache().ReadGroupDesc(0, descriptor, 32));
    std::vector<std::uint8_t> expected(root.size());
    // The expected bytes come straight from the source device, past the cache. Inode numbers start
    // at 1, so inode 3 lies two inodes behind the start of the table.
    Ext::ExtDriverContext::readBytes(*context_.getSourceDevice(),
                                     std::uint64_t{Core::loadLittleEndian32(descriptor + Ext::Gd::kInodeTable)} * 1024 +
                                         2 * root.size(),
                                     expected.data(), expected.size());
    EXPECT_EQ(cached, expected);
}

// New inodes go into tables the creation zeroed: none is read back from
// the destination, also where each block takes several, and an inode of a
// block written before others is changed with its neighbours kept.
class ExtNewInodes : public ExtDestination, public ::testing::WithParamInterface<const char*> {};

TEST_P(ExtNewInodes, AreWrittenWithoutReadingTheirTableBack)
{
    {
        build(GetParam(), 16u << 20, false);
        auto* device = static_cast<ImageDevice*>(context_.getDestinationDevice());
        // The first shares its block with the root's inodes, written before.
        std::vector<std::uint32_t> files{newEmptyFile(context_)};
        // Counted after the first file, so that whatever its block needed is not held against the
        // 299 that follow.
        const int reads = device->reads;
        for (int i = 1; i < 300; ++i)
            files.push_back(newEmptyFile(context_));
        EXPECT_EQ(device->reads, reads) << "the tables' blocks were read back";
        const std::uint32_t perBlock = context_.getBlockSize() / inodeSize_;
        // Picks the first inode of a block at least two further on than the last file's. With 8
        // inodes per block and a last file of 311, 311 / 8 + 2 = 40, and 40 * 8 + 1 = 321.
        const std::uint32_t unwritten = (files.back() / perBlock + 2) * perBlock + 1;
        // The zeros have to be produced without a read, because the table was zeroed at creation
        // and nothing was written into this block since.
        EXPECT_EQ(inode(unwritten), std::vector<std::uint8_t>(inodeSize_, 0));
        EXPECT_EQ(device->reads, reads) << "a block no inode was written into was read";

        // An inode of a block written before the last one keeps its neighbours.
        context_.inodeCache().UpdateInode(context_, context_.newFileSystem(), files.front(), 1, 0);
        // The changed inode, one allocated next to it, one from the middle and the last one show
        // whether a write hit more than its target.
        for (const std::uint32_t number : {files[0], files[1], files[150], files[299]}) {
            std::vector<std::uint8_t> onDisk(inodeSize_);
            const std::uint32_t perGroup = context_.newFileSystem().getInodesPerGroup();
            // The place is worked out from the inode number alone: number - 1 gives the group and
            // the index in its table, since numbering starts at 1. Reading the device directly
            // shows what reached the image, not what the cache believes.
            const std::uint64_t at =
                std::uint64_t{context_.newFileSystem().InodeTableBlock((number - 1) / perGroup)} *
                    context_.getBlockSize() +
                std::uint64_t{(number - 1) % perGroup} * inodeSize_;
            Ext::ExtDriverContext::readBytes(*device, at, onDisk.data(), onDisk.size());
            EXPECT_EQ(Core::loadLittleEndian16(onDisk.data() + Ext::In::kMode), 0100644) << number;
            // A new empty file has one link, and the update added one to files[0].
            EXPECT_EQ(Core::loadLittleEndian16(onDisk.data() + Ext::In::kLinks), number == files[0] ? 2 : 1)
                << number;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ExtNewInodes, ::testing::Values("-t ext2 -b 1024 -I 128", "-t ext4 -b 4096 -I 256"));

TEST_F(ExtDestination, InodeRecordsAndIndexEntries)
{
    build("-t ext4 -b 4096 -I 256", 8u << 20, true);
    std::vector<std::uint8_t> node(256, 0);
    Core::storeLittleEndian16(node.data() + Ext::In::kMode, 0100644);
    // The high half of the size is 1 and the low half 0, which makes 4 GiB, one byte more than a
    // 32-bit size can express.
    Core::storeLittleEndian32(node.data() + Ext::In::kSizeHigh, 1);
    context_.creating = true;
    context_.copyPass = true;
    ASSERT_TRUE(context_.inodeCache().CopyInodeToFile(12, 2, node.data(), "/big", false));
    // The root still produces a record, so three calls leave three records but two index entries,
    // and entries[1] belongs to "/other".
    ASSERT_TRUE(context_.inodeCache().CopyInodeToFile(2, 2, node.data(), "/", false));
    ASSERT_TRUE(context_.inodeCache().CopyInodeToFile(13, 2, node.data(), "/other", true));
    ASSERT_EQ(context_.entries.size(), 2u) << "the root has no index entry";
    // The size in the index entry has 32 bits and is capped at its largest value; cutting off the
    // high half would have shown 0.
    EXPECT_EQ(context_.entries[0].size, 0xFFFFFFFFu);
    EXPECT_TRUE(context_.entries[1].hardLink);
    ASSERT_EQ(context_.records.size(), 3u);
    EXPECT_EQ(context_.records[0].type, 39);
    // A record is the inode number, the parent's number, the inode and the path with its
    // terminating zero: 4 + 4 + 256 + 5 = 269.
    EXPECT_EQ(context_.records[0].data.size(), 256u + 4 + 9);
    EXPECT_EQ(context_.records[2].subType, 1);
    EXPECT_EQ(Core::loadLittleEndian32(context_.records[0].data.data()), 12u);
    EXPECT_EQ(Core::loadLittleEndian32(context_.records[0].data.data() + 4), 2u);
    // The path starts behind the two numbers and the inode, at 8 + 256 = 264, and can be read as a
    // C string because the zero is part of the record.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(context_.records[0].data.data() + 264)), "/big");

    // A second cache for inodes of 128 bytes on the same context. It is given the same 256-byte
    // buffer, of which 128 bytes go into the record, and it uses another record type.
    Ext::INodeCache small(context_, 128);
    context_.copyPass = false;
    context_.records.clear();
    // Outside the copy pass the call still reports success, so its result does not tell whether a
    // record was sent.
    ASSERT_TRUE(small.CopyInodeToFile(14, 2, node.data(), "/x", false));
    EXPECT_TRUE(context_.records.empty()) << "nothing is sent outside the copy pass";
    context_.copyPass = true;
    ASSERT_TRUE(small.CopyInodeToFile(14, 2, node.data(), "/x", false));
    EXPECT_EQ(context_.records.at(0).type, 29);
    // The same layout with the smaller inode: 4 + 4 + 128 + 3 = 139, the path "/x" taking 3 bytes
    // with its zero.
    EXPECT_EQ(context_.records.at(0).data.size(), 128u + 2 + 9);

    std::ostringstream dump;
    Ext::INodeCache::DumpInode(dump, inode(2).data());
    // rfind with position 0 can match nowhere but at the start, so this tests for a prefix. 0x41ed
    // is octal 040755, a directory.
    EXPECT_EQ(dump.str().rfind("File mode: 0x41ed, owner: 0, size:  4096, atime: ", 0), 0u) << dump.str();
    EXPECT_NE(dump.str().find("#links: 3, "), std::string::npos);
    EXPECT_NE(dump.str().find("blocks: { [0]="), std::string::npos);
}

// Damaged structures of the new filesystem: each gets its error number or error, never a crash.
struct DamageCase {
    const char* name;
    bool extents;
    std::function<void(ExtDestination&, TestContext&, std::uint32_t directory)> damage;
    int expectedNumber; // of LinkFile, or of a walk over every entry
    int expectedError;  // id of the GError raised, 0 for none
    // LinkFile can finish before it gets to a damaged pointer further back. Cases that need that
    // pointer reached set this, and the test then walks the whole directory.
    bool wholeWalk = false;
};

class ExtDamage : public ExtDestination, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(ExtDamage, GetsTheWalksErrorNumber)
{
    const DamageCase& c = GetParam();
    build(c.extents ? "-t ext4 -b 1024" : "-t ext2 -b 1024", 8u << 20, c.extents);
    const std::uint32_t directory = newDirectory(1, c.extents);
    // The damage is done after the directory was created and linked intact, so the call under test
    // is the first to meet it.
    c.damage(*this, context_, directory);
    // Stays -1 when the call raises an error, since the assignment is then never made. The number
    // is therefore compared just in cases that expect no error.
    int number = -1;
    const int error = errorCodeOf([&] {
        number = c.wholeWalk
                     ? context_.WalkDir(directory, 0, nullptr,
                                        [](std::uint8_t*, std::uint32_t, std::uint32_t, std::uint8_t*) { return 0; })
                     : context_.LinkFile(directory, "name", 12, 0100644);
    });
    EXPECT_EQ(error, c.expectedError);
    if (c.expectedError == 0) {
        EXPECT_EQ(number, c.expectedNumber);
    }
}

void setDirectoryPointer(ExtDestination& test, std::uint32_t directory, int slot, std::uint32_t value)
{
    std::vector<std::uint8_t> node = test.inode(directory);
    // Slots 0 to 11 are direct, 12 is the single, 13 the double and 14 the triple indirect block.
    // The size and block count of the inode stay as they were, so a walk finds the pointer through
    // the slot itself.
    Ext::setInodePointer(node.data(), slot, value);
    test.writeInode(directory, node);
}

void damageFirstBlock(ExtDestination& test, TestContext& context, std::uint32_t directory, std::size_t at,
                      std::uint16_t value)
{
    const std::vector<std::uint8_t> node = test.inode(directory);
    // Bytes of the block area mean different things with and without extents. The inode's flag
    // decides whether the first block is the start of extent 0 or pointer 0.
    const std::uint32_t number = (Core::loadLittleEndian32(node.data() + Ext::In::kFlags) & Ext::In::kFlagExtents) != 0
                                     ? static_cast<std::uint32_t>(Ext::extentAt(node.data() + Ext::In::kBlock, 0).start)
                                     : Ext::inodePointer(node.data(), 0);
    std::vector<std::uint8_t> data = test.block(number);
    Core::storeLittleEndian16(data.data() + at, value);
    // Written through the context, so the cached copy of the block is damaged along with the
    // image.
    context.WriteBlock(number, data.data(), 1);
}

void damageRoot(ExtDestination& test, std::uint32_t directory, std::size_t at, std::uint16_t value)
{
    std::vector<std::uint8_t> node = test.inode(directory);
    // The offset counts from the extent header in the inode: magic at 0, entries at 2, room at 4,
    // depth at 6. The first entry follows at 12, with an extent's length at 12 + 4 and the high
    // part of its start at 12 + 6.
    Core::storeLittleEndian16(node.data() + Ext::In::kBlock + at, value);
    test.writeInode(directory, node);
}

// Damage without a note of its own: a "." of 8 bytes cannot hold its header and one byte of name;
// 0xF30B is one off the extent magic 0xF30A; a depth of 6 exceeds the 5 that ext4 allows; a high
// start of 1 puts the extent beyond block 2^32; and 5 entries exceed the 4 that fit into the 60
// bytes of an inode.
INSTANTIATE_TEST_SUITE_P(
    Ext, ExtDamage,
    ::testing::Values(DamageCase{"RecordLengthSix", false,
                                 [](ExtDestination& t, TestContext& c, std::uint32_t d) {
                                     // Offset 12 + 4 is the record length of "..". A length of 6
                                     // is less than the 8 bytes of a record's header, so the walk
                                     // has no valid place to continue.
                                     damageFirstBlock(t, c, d, 12 + 4, 6);
                                 },
                                 66, 0},
                      DamageCase{"RecordLeavesItsBlock", false,
                                 [](ExtDestination& t, TestContext& c, std::uint32_t d) {
                                     // The record starts at 12 and would end at 2012, in a block
                                     // of 1024 bytes.
                                     damageFirstBlock(t, c, d, 12 + 4, 2000);
                                 },
                                 66, 0},
                      DamageCase{
                          "RecordShorterThanItsName", false,
                          [](ExtDestination& t, TestContext& c, std::uint32_t d) { damageFirstBlock(t, c, d, 4, 8); },
                          66, 0},
                      DamageCase{"IndirectBlockBeyondTheFilesystem", false,
                                 [](ExtDestination& t, TestContext& c, std::uint32_t d) {
                                     // Repeating the first block fills all direct slots, so that
                                     // slot 12 follows on without a hole.
                                     for (int slot = 1; slot < 12; ++slot)
                                         setDirectoryPointer(t, d, slot, Ext::inodePointer(t.inode(d).data(), 0));
                                     // An 8 MiB filesystem has 8192 blocks of 1 KiB, far fewer
                                     // than 2^30. The number expected here differs from the double
                                     // indirect case, so the result tells the level apart.
                                     setDirectoryPointer(t, d, 12, 1u << 30);
                                 },
                                 84, 0},
                      DamageCase{"DoubleIndirectBlockBeyondTheFilesystem", false,
                                 [](ExtDestination& t, TestContext&, std::uint32_t d) {
                                     // Slots 1 to 12 are still 0, so the walk has to pass over
                                     // empty slots to get here.
                                     setDirectoryPointer(t, d, 13, 1u << 30);
                                 },
                                 85, 0, true},
                      DamageCase{
                          "TripleIndirectBlock", false,
                          [](ExtDestination& t, TestContext&, std::uint32_t d) { setDirectoryPointer(t, d, 14, 100); },
                          0, static_cast<int>(Tovra::ERROR_LINUX_DIR_TOO_LARGE), true},
                      DamageCase{
                          "TripleIndirectBehindTheName", false,
                          [](ExtDestination& t, TestContext&, std::uint32_t d) { setDirectoryPointer(t, d, 14, 100); },
                          0, 0},
                      DamageCase{"ExtentRecordLengthSix", true,
                                 [](ExtDestination& t, TestContext& c, std::uint32_t d) {
                                     // The same damage as in the first case, reached through an
                                     // extent; both kinds of mapping have to report the same
                                     // number.
                                     damageFirstBlock(t, c, d, 12 + 4, 6);
                                 },
                                 66, 0},
                      DamageCase{"ExtentMagic", true,
                                 [](ExtDestination& t, TestContext&, std::uint32_t d) { damageRoot(t, d, 0, 0xF30B); },
                                 66, 0},
                      DamageCase{"ExtentDepthSix", true,
                                 [](ExtDestination& t, TestContext&, std::uint32_t d) { damageRoot(t, d, 6, 6); }, 66,
                                 0},
                      DamageCase{"ExtentIndexBeyondTheFilesystem", true,
                                 [](ExtDestination& t, TestContext&, std::uint32_t d) {
                                     // With depth 1 the entry behind the header is read as an
                                     // index to a leaf and no longer as an extent.
                                     damageRoot(t, d, 6, 1);
                                     // In an index entry the leaf's block number starts at byte 4,
                                     // where an extent keeps its length. 0x7FFF is 32767, beyond
                                     // the 8192 blocks there are.
                                     damageRoot(t, d, 12 + 4, 0x7FFF);
                                 },
                                 66, 0},
                      DamageCase{"ExtentBeyondTheFilesystem", true,
                                 [](ExtDestination& t, TestContext&, std::uint32_t d) { damageRoot(t, d, 12 + 6, 1); },
                                 66, 0},
                      DamageCase{"ExtentEntriesBeyondItsRoom", true,
                                 [](ExtDestination& t, TestContext&, std::uint32_t d) { damageRoot(t, d, 2, 5); }, 66,
                                 0}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

TEST_F(ExtDestination, InodeNumbersOutsideTheNewFilesystemAreInternalErrors)
{
    build("-t ext2 -b 1024", 8u << 20, false);
    const std::uint32_t count = context_.newFileSystem().getInodesCount();
    std::vector<std::uint8_t> buffer(inodeSize_);
    // Valid numbers run from 1 to count. 0 matters most, because number - 1 would wrap around to
    // the largest value; the other two lie just past the end and at the limit of the type.
    for (std::uint32_t number : {0u, count + 1, 0xFFFFFFFFu}) {
        EXPECT_EQ(
            errorCodeOf([&] { context_.inodeCache().ReadInode(context_.newFileSystem(), number, buffer.data()); }),
            Tovra::kExtNotEnoughInodes)
            << number;
        EXPECT_EQ(errorCodeOf([&] { writeInode(number, buffer); }), Tovra::kExtNotEnoughInodes) << number;
        EXPECT_EQ(
            errorCodeOf([&] { context_.inodeCache().UpdateInode(context_, context_.newFileSystem(), number, 1, 0); }),
            Tovra::kExtNotEnoughInodes);
    }
    // Inode 0 means none was allocated, and creating a directory reports that with an error of its
    // own, not the one for numbers out of range.
    EXPECT_EQ(errorCodeOf([&] { context_.CreateExt2Dir(2, 0, "x", buffer.data()); }),
              static_cast<int>(Tovra::ERROR_LINUX_NO_INODE_GIVEN));
}

} // namespace
} // namespace ExtTest
