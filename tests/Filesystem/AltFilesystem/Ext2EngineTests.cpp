// The ext2/ext3 engine on its own: format, refusals, damaged volumes,
// allocation and the factory's table, proven with e2fsprogs.
#include "ExtImages.h"

#include "Filesystem/AltFilesystem/imglib/common/AError.h"
#include "Filesystem/AltFilesystem/imglib/common/Disk.h"
#include "Filesystem/AltFilesystem/imglib/FileSystemFactory.h"
#include "Filesystem/AltFilesystem/imglib/fs/FileSystem.h"
#include "Filesystem/AltFilesystem/imglib/fs/FileSystemType.h"
#include "Filesystem/AltFilesystem/imglib/fs/ext2/E2File.h"
#include "Filesystem/AltFilesystem/imglib/fs/ext2/E2FileSystem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using namespace ExtTest;

// The engine over a whole image file; released when it goes.
struct Engine {
    // Each of these three is built from the one before, so the declaration order matters. Members
    // are destroyed in reverse, after the destructor has released the file system that works on
    // the disk.
    std::shared_ptr<FileDevice> device;
    std::shared_ptr<FileVolume> volume;
    std::unique_ptr<Disk> disk;
    // Null while nothing is open. The tests also read it after a refused open to see that no
    // engine was handed out.
    FileSystem* fs = nullptr;

    explicit Engine(const std::string& image)
        : device(std::make_shared<FileDevice>(image)), volume(std::make_shared<FileVolume>(device)),
          disk(std::make_unique<Disk>(volume))
    {
    }
    ~Engine() { release(); }
    std::uint64_t sectors() const { return disk->getSectorCount(); }
    FileSystem* open(std::uint32_t flags)
    {
        // The assignment happens after a successful return, so an open that throws leaves fs as it
        // was. Call this with fs null, because an engine already held would be overwritten without
        // being released.
        fs = openFileSystemOnDisk(disk.get(), 0, sectors(), kHintLinux, flags);
        return fs;
    }
    // Needs an open file system. The cast to a reference throws if the factory chose an engine of
    // another class.
    E2FileSystem& ext() { return dynamic_cast<E2FileSystem&>(*fs); }
    void release()
    {
        if (fs != nullptr) {
            // The pointer is cleared before the call, so the destructor does nothing after an
            // explicit release and the engine is not released twice.
            FileSystem* engine = fs;
            fs = nullptr;
            releaseFileSystem(engine);
        }
    }
};

// The error a call throws, 0 when it throws none.
template <typename Call> std::uint32_t errorOf(Call&& call)
{
    // Other exception types pass through and fail the test instead of being taken for a status.
    try {
        call();
    } catch (const AError& error) {
        return error.status();
    }
    return 0;
}

std::string debugfs(const std::string& image, const std::string& request, bool write = false)
{
    // The single quotes keep the shell from reading a request like <8> as a redirection, so a
    // request must not contain a single quote itself. Error output is dropped: a request that
    // fails shows as missing text or an unchanged image.
    return output(std::string("debugfs ") + (write ? "-w " : "") + "-R '" + request + "' '" + image + "' 2>/dev/null");
}

void writeWhole(FileSystem& fs, const std::string& path, const std::string& bytes)
{
    // The file is created at its final size before it is written. Missing parent directories are
    // made on the way: the format test writes below /docs on a volume where nothing else creates
    // it.
    fs.create(path, bytes.size(), 0, 0, false);
    const int handle = fs.openFile(path);
    EXPECT_EQ(fs.writeFile(handle, static_cast<std::uint32_t>(bytes.size()), bytes.data()), bytes.size());
    fs.closeFile(handle);
}

struct FormatCase {
    const char* name;
    std::uint32_t type;
    std::uint64_t megabytes;
    // Whether the journal feature and a journal size must both appear in the header, or both be
    // absent.
    bool journal;
};

class E2EngineFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(E2EngineFormat, MakesAVolumeE2fsckAcceptsAndTheEngineOpensAgain)
{
    EXT_REQUIRE_TOOLS();
    const FormatCase& c = GetParam();
    Folder folder;
    const std::string image = (folder / "new.img");
    writeFile(image, "");
    // Extends the empty file to the wanted size without writing data, so the new volume starts as
    // zeros.
    ASSERT_EQ(::truncate(image.c_str(), static_cast<off_t>(c.megabytes << 20)), 0);
    // 71683 bytes exceed the 12 direct blocks with 1 KiB blocks (12288 bytes) and with 4 KiB
    // blocks (49152), so an indirect block is needed either way. The odd 3 bytes leave the last
    // block partly filled.
    const std::string payload = pattern(70 * 1024 + 3, 9);
    {
        // The inner scope closes the engine before e2fsck and debugfs look at the image, so they
        // see what is written at close as well.
        Engine engine(image);
        engine.fs = createFileSystem(c.type, engine.disk.get(), 0, engine.sectors());
        ASSERT_NE(engine.fs, nullptr);
        writeWhole(*engine.fs, "/docs/payload.bin", payload);
    }
    std::string report;
    EXPECT_TRUE(fsckClean(image, &report)) << report;
    const std::string header = output("dumpe2fs -h '" + image + "' 2>/dev/null");
    EXPECT_EQ(header.find("has_journal") != std::string::npos, c.journal) << header;
    EXPECT_EQ(header.find("Total journal size") != std::string::npos, c.journal) << header;
    EXPECT_NE(header.find("Filesystem state:         clean"), std::string::npos) << header;
    EXPECT_TRUE(debugfs(image, "cat /docs/payload.bin") == payload);
    EXPECT_NE(debugfs(image, "ls -l /").find("lost+found"), std::string::npos);

    // A second engine has to find the type from what is on the disk, since open is given a hint
    // and not the type.
    Engine again(image);
    ASSERT_NE(again.open(kOpenReadOnly), nullptr);
    EXPECT_EQ(again.fs->getType(), c.type);
}

INSTANTIATE_TEST_SUITE_P(Types, E2EngineFormat,
                         ::testing::Values(FormatCase{"Ext2", kTypeExt2, 16, false},
                                           FormatCase{"Ext3", kTypeExt3, 32, true}),
                         [](const auto& ext2EngineInfo) { return std::string(ext2EngineInfo.param.name); });

TEST(E2EngineFormatRoom, AVolumeTooSmallForAJournalIsRefused)
{
    EXT_REQUIRE_TOOLS();
    Folder folder;
    const std::string image = (folder / "small.img");
    writeFile(image, std::string(1 << 20, '\x5A'));
    Engine engine(image);
    // The assignment inside the call never completes when the creation throws, which is why fs
    // must still be null afterwards.
    EXPECT_EQ(errorOf([&] { engine.fs = createFileSystem(kTypeExt3, engine.disk.get(), 0, engine.sectors()); }),
              kErrorPartitionTooSmall);
    EXPECT_EQ(engine.fs, nullptr);
}

// A volume that needs a check: never written, read only when forced.
TEST(E2EngineRefusal, AVolumeThatNeedsACheckIsNeverOpenedForWriting)
{
    EXT_REQUIRE_TOOLS();
    Folder folder;
    // State 0 lacks the clean bit, state 3 has the clean bit together with the error bit, and
    // needs_recovery marks a journal that has not been replayed. Each one alone must be enough for
    // a refusal.
    for (const char* change : {"ssv state 0", "ssv state 3", "feature needs_recovery"}) {
        SCOPED_TRACE(change);
        const std::string image = (folder / "unclean.img");
        ASSERT_TRUE(makeExt(image, "ext3", 1024, 128, 8));
        debugfs(image, change, true);
        // The hash is taken after debugfs has made its change, so a later difference can come from
        // the engine alone.
        const std::string before = sha(image);
        {
            Engine engine(image);
            // Without force the volume counts as invalid whether or not writing was asked for.
            // Force changes the answer for a writing open to not writable, and just the
            // combination with read-only gets in.
            EXPECT_EQ(errorOf([&] { engine.open(0); }), kErrorVolumeInvalid);
            EXPECT_EQ(errorOf([&] { engine.open(kOpenForce); }), kErrorVolumeNotWritable);
            EXPECT_EQ(engine.fs, nullptr);
            EXPECT_EQ(errorOf([&] { engine.open(kOpenReadOnly); }), kErrorVolumeInvalid);
            ASSERT_NE(engine.open(kOpenReadOnly | kOpenForce), nullptr);
            EXPECT_TRUE(engine.fs->needsCheck());
            const int root = engine.fs->openDirectory("/");
            EntryRecord record;
            // Forced reading has to work in practice: the root must yield at least one entry.
            EXPECT_TRUE(engine.fs->readDirectory(root, record));
            engine.fs->closeDirectory(root);
            // The forced engine stays read-only, so changing calls are refused with a status
            // instead of failing later at the disk.
            EXPECT_EQ(errorOf([&] { engine.fs->create("/new", 0, 0, 0, false); }), kErrorVolumeNotWritable);
            EXPECT_EQ(errorOf([&] { engine.fs->setVolumeLabel("new"); }), kErrorVolumeNotWritable);
        }
        // Compared after the engine is gone, so a write during its close would show too.
        EXPECT_EQ(sha(image), before);
    }
}

TEST(E2EngineRefusal, AnExt4VolumeIsNotOpened)
{
    EXT_REQUIRE_TOOLS();
    Folder folder;
    const std::string image = (folder / "ext4.img");
    ASSERT_TRUE(makeExt(image, "ext4", 4096, 256, 16));
    const std::string before = sha(image);
    {
        Engine engine(image);
        // Force does not override an unsupported format. Which error it gives is left open; what
        // counts is that it fails and that the image keeps its hash.
        EXPECT_NE(errorOf([&] { engine.open(kOpenForce); }), 0u);
        EXPECT_EQ(engine.fs, nullptr);
    }
    EXPECT_EQ(sha(image), before);
}

// Superblock and group table values no sound volume has: the open fails
// with an error and the volume is left as it was.
TEST(E2EngineDamage, AnImpossibleSuperBlockOrGroupTableIsRefused)
{
    EXT_REQUIRE_TOOLS();
    Folder folder;
    // The first six changes hit the superblock: for example, log_block_size 12 would mean blocks
    // of 4 MiB, and zero per group would be a divisor of zero. The others hit group 0's
    // descriptor, with places past the end, at block 0, or at block 1, which the superblock
    // occupies.
    for (const char* change : {"ssv blocks_count 4000000000", "ssv log_block_size 12", "ssv blocks_per_group 0",
                               "ssv inodes_per_group 0", "ssv first_data_block 5000", "ssv inode_size 100",
                               "set_bg 0 block_bitmap 99999999", "set_bg 0 inode_table 99999999",
                               "set_bg 0 inode_bitmap 0", "set_bg 0 block_bitmap 1"}) {
        SCOPED_TRACE(change);
        const std::string image = (folder / "damaged.img");
        ASSERT_TRUE(makeExt(image, "ext2", 1024, 128, 8));
        debugfs(image, change, true);
        const std::string before = sha(image);
        {
            Engine engine(image);
            // Opening for writing with force is the most permissive request, and even that must
            // not get past the checks.
            EXPECT_NE(errorOf([&] { engine.open(kOpenForce); }), 0u);
            EXPECT_EQ(engine.fs, nullptr);
        }
        EXPECT_EQ(sha(image), before);
    }
}

// Damage below the superblock shows when the file or directory is read.
TEST(E2EngineDamage, ABlockPointerOutsideTheVolumeIsAnErrorWhenRead)
{
    EXT_REQUIRE_TOOLS();
    Folder folder;
    const std::string tree = (folder / "tree");
    makeTree(tree);
    struct Case {
        // The debugfs request that does the damage. Of the two paths that follow, one is set and
        // the other is null, which selects a file read or a directory read.
        const char* change;
        const char* file;
        const char* directory;
    };
    for (const Case& c : {Case{"sif /big.bin block[IND] 99999999", "/big.bin", nullptr},
                          Case{"sif /big.bin block[DIND] 99999999", "/big.bin", nullptr},
                          Case{"sif /hello.txt block[0] 99999999", "/hello.txt", nullptr},
                          Case{"sif /docs block[0] 99999999", nullptr, "/docs"}}) {
        SCOPED_TRACE(c.change);
        const std::string image = (folder / "damaged.img");
        ASSERT_TRUE(makeExt(image, "ext2", 1024, 128, 8, tree));
        debugfs(image, c.change, true);
        const std::string before = sha(image);
        {
            Engine engine(image);
            // The open succeeds because the bad pointer sits in an inode of the tree, which is not
            // examined until that file or directory is read.
            ASSERT_NE(engine.open(kOpenReadOnly), nullptr);
            const std::uint32_t error = errorOf([&] {
                if (c.file != nullptr) {
                    const int handle = engine.fs->openFile(c.file);
                    // With 1 KiB blocks the direct and single indirect blocks cover 12 + 256 = 268
                    // KiB. A read of 1 MiB goes beyond that, so the double indirect case is
                    // reached as well.
                    std::vector<char> bytes(1 << 20);
                    engine.fs->readFile(handle, static_cast<std::uint32_t>(bytes.size()), bytes.data(), nullptr);
                    engine.fs->closeFile(handle);
                } else {
                    const int handle = engine.fs->openDirectory(c.directory);
                    EntryRecord record;
                    // The entries do not matter here; the loop runs until the bad block throws or
                    // the directory ends.
                    while (engine.fs->readDirectory(handle, record)) {
                    }
                    engine.fs->closeDirectory(handle);
                }
            });
            EXPECT_EQ(error, kErrorFsLocation);
        }
        EXPECT_EQ(sha(image), before);
    }
}

// Records the directories a walk announces and ignores the data, so the tests can drive walkTree
// for its errors and its path without computing a digest.
class CountingDigest : public TreeDigest {
public:
    void reset() override {}
    void add(const void*, std::uint32_t) override {}
    std::uint64_t value() override { return 0; }
    void announceDirectory(const std::string& path) override { directories.push_back(path); }
    void emitLine(const std::string&) override {}
    // In the order of the walk and with repeats kept, so a directory visited twice can be counted.
    std::vector<std::string> directories;
};

// The note of the error a call throws, with its status.
template <typename Call> std::pair<std::uint32_t, std::string> noteOf(Call&& call)
{
    // A call that throws nothing gives status 0 and an empty note.
    try {
        call();
    } catch (const AError& error) {
        return {error.status(), error.note()};
    }
    return {0, {}};
}

std::uint32_t firstBlockOf(const std::string& image, const std::string& file)
{
    // Asks which disk block holds the file's block 0. Empty output becomes 0, which callers must
    // rule out, since 0 is not a usable data block.
    const std::string text = debugfs(image, "bmap " + file + " 0");
    return text.empty() ? 0 : static_cast<std::uint32_t>(std::stoul(text));
}

void ext2EngineReadWhole(FileSystem& fs, const std::string& path)
{
    const int handle = fs.openFile(path);
    // Reads at most the first 1 MiB and ignores the count. The helper exists for the errors that a
    // read raises on the way.
    std::vector<char> bytes(1 << 20);
    fs.readFile(handle, static_cast<std::uint32_t>(bytes.size()), bytes.data(), nullptr);
    fs.closeFile(handle);
}

// A block that a file shares with group metadata or the journal is refused
// when the file is read, naming the other owner; what the engine itself
// would have written or freed through the file stays as it was.
TEST(E2EngineDamage, AFileBlockOfTheMetadataOrTheJournalNamesItsOwner)
{
    EXT_REQUIRE_TOOLS();
    Folder folder;
    const std::string tree = (folder / "tree");
    makeTree(tree);
    const std::string image = (folder / "owners.img");
    ASSERT_TRUE(makeExt(image, "ext3", 1024, 128, 20, tree));
    std::uint32_t blockBitmap = 0, inodeBitmap = 0, inodeTable = 0, groupOne = 0;
    {
        // The places of the metadata are taken from the undamaged image, so the cases do not
        // depend on the layout mke2fs chose.
        Engine engine(image);
        ASSERT_NE(engine.open(kOpenReadOnly), nullptr);
        ASSERT_GT(engine.ext().groupCount(), 1u);
        blockBitmap = engine.ext().groupBlockBitmap(1);
        inodeBitmap = engine.ext().groupInodeBitmap(0);
        // Three blocks into the table, so the owner search has to check the range and not just the
        // start.
        inodeTable = engine.ext().groupInodeTable(0) + 3;
        // The first block of group 1 holds a superblock copy. With first data block 1 and 8192
        // blocks per group that is block 8193.
        groupOne = engine.ext().firstDataBlock() + engine.ext().blocksPerGroup();
    }
    // Inode 8 is the journal of ext3. The offset picks a block inside it, and a result of exactly
    // 5 would mean that the lookup returned 0.
    const std::uint32_t journal = firstBlockOf(image, "<8>") + 5;
    ASSERT_NE(journal, 5u);
    const std::string pristine = (folder / "pristine.img");
    std::filesystem::copy_file(image, pristine);
    struct Case {
        const char* file;
        const char* field;
        std::uint32_t block;
        const char* owner;
    };
    // Most cases redirect a data block. The one with block[IND] redirects the pointer block
    // itself, which has to be checked before its content is taken for block numbers.
    const Case cases[] = {
        {"/hello.txt", "block[0]", 1, "Superblock in group 0"},
        {"/hello.txt", "block[0]", 2, "Group desc table in group 0"},
        {"/hello.txt", "block[0]", groupOne, "Superblock in group 1"},
        {"/twelve.bin", "block[3]", blockBitmap, "Block bitmap in group 1"},
        {"/docs/readme.md", "block[0]", inodeBitmap, "Inode bitmap in group 0"},
        {"/big.bin", "block[IND]", inodeTable, "Inode table in group 0"},
        {"/hello.txt", "block[0]", journal, "Journal inode"},
    };
    // Hashes one 1 KiB block of the image, to show that the other owner's content was left alone.
    const auto blockBytes = [&](std::uint32_t block) {
        return output("dd if='" + image + "' bs=1024 skip=" + std::to_string(block) + " count=1 2>/dev/null | sha256sum");
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.field + " " + std::to_string(c.block));
        // Every case starts from the untouched copy, so the damage does not add up.
        std::filesystem::copy_file(pristine, image, std::filesystem::copy_options::overwrite_existing);
        debugfs(image, std::string("sif ") + c.file + " " + c.field + " " + std::to_string(c.block), true);
        const std::string before = blockBytes(c.block);
        {
            Engine engine(image);
            // Opened for writing, unlike the other damage tests, because the removal below must
            // get as far as the shared block and be refused there.
            ASSERT_NE(engine.open(0), nullptr);
            const auto [status, note] = noteOf([&] { ext2EngineReadWhole(*engine.fs, c.file); });
            EXPECT_EQ(status, kErrorFsLocation);
            EXPECT_NE(note.find("is also used by " + std::string(c.owner) + "."), std::string::npos) << note;
            EXPECT_NE(noteOf([&] { engine.fs->remove(c.file); }).first, 0u) << "the shared block is not freed";
        }
        // The engine itself writes the superblock copies at close.
        if (std::string(c.owner).rfind("Superblock", 0) != 0) {
            EXPECT_EQ(blockBytes(c.block), before);
        }
        // The bitmap on disk must still mark the block as used. A freed block could be handed out
        // again and the metadata overwritten.
        EXPECT_NE(debugfs(image, "testb " + std::to_string(c.block)).find("marked in use"), std::string::npos);
    }
}

// Two files of one block: the whole-tree walks refuse the later one and name
// the file that has the block first.
TEST(E2EngineDamage, ABlockOfTwoFilesNamesTheOtherFileInTheWalks)
{
    EXT_REQUIRE_TOOLS();
    Folder folder;
    const std::string tree = (folder / "tree");
    makeTree(tree);
    const std::string image = (folder / "shared.img");
    ASSERT_TRUE(makeExt(image, "ext2", 1024, 128, 8, tree));
    const std::uint32_t shared = firstBlockOf(image, "/docs/readme.md");
    ASSERT_NE(shared, 0u);
    debugfs(image, "sif /twelve.bin block[2] " + std::to_string(shared), true);
    // The walks follow directory order, so the listing decides which file meets the block first.
    // The spaces around the names keep a longer name from matching.
    const std::string order = debugfs(image, "ls /");
    const bool docsFirst = order.find(" docs ") < order.find(" twelve.bin ");

    Engine engine(image);
    ASSERT_NE(engine.open(kOpenReadOnly), nullptr);
    EntryRecord record;
    // The owner query stops at the first file it meets, so it names the one the walk accepts. The
    // record has the bare name, while the notes below give the full path.
    ASSERT_TRUE(engine.ext().blockOwner(shared, record));
    EXPECT_EQ(record.name, docsFirst ? "readme.md" : "twelve.bin");
    CountingDigest digest;
    auto [status, note] = noteOf([&] { engine.fs->walkTree(digest); });
    EXPECT_EQ(status, kErrorFsLocation);
    EXPECT_NE(note.find("Block " + std::to_string(shared) + " of inode "), std::string::npos) << note;
    EXPECT_NE(note.find(docsFirst ? "is also used by /docs/readme.md." : "is also used by /twelve.bin."),
              std::string::npos)
        << note;
    // The directory map makes the same check in a walk of its own. Here the note just has to name
    // some path as the other owner.
    std::tie(status, note) = noteOf([&] { engine.fs->buildDirectoryMap(); });
    EXPECT_EQ(status, kErrorFsLocation);
    EXPECT_NE(note.find("is also used by /"), std::string::npos) << note;
}

// The owners of a sound volume's blocks.
TEST(E2EngineOwners, EveryKindOfOwnerIsNamed)
{
    EXT_REQUIRE_TOOLS();
    Folder folder;
    const std::string tree = (folder / "tree");
    makeTree(tree);
    const std::string image = (folder / "sound.img");
    ASSERT_TRUE(makeExt(image, "ext3", 1024, 128, 20, tree));
    const std::uint32_t journal = firstBlockOf(image, "<8>");
    const std::uint32_t readme = firstBlockOf(image, "/docs/readme.md");
    Engine engine(image);
    ASSERT_NE(engine.open(kOpenReadOnly), nullptr);
    E2FileSystem& ext = engine.ext();
    struct Case {
        std::uint32_t block;
        bool owned;
        std::uint64_t id;
        std::string name;
    };
    // Block 0 lies before the first data block of a 1 KiB volume and has no owner, and the last
    // block is free. The last block of an inode table tests the upper end of its range. Metadata
    // has id 0 and the journal its inode number 8.
    const Case cases[] = {
        {0, false, 0, ""},
        {1, true, 0, "Superblock in group 0"},
        {ext.groupInodeTable(1) + ext.inodeTableBlocks() - 1, true, 0, "Inode table in group 1"},
        {ext.groupInodeBitmap(2), true, 0, "Inode bitmap in group 2"},
        {journal, true, 8, "Journal inode"},
        {readme, true, 0, "readme.md"},
        {ext.blocksCount() - 1, false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        EntryRecord record;
        ASSERT_EQ(ext.blockOwner(c.block, record), c.owned);
        if (!c.owned)
            continue;
        EXPECT_EQ(record.name, c.name);
        // The inode number of an ordinary file depends on how the image was filled, so the type is
        // compared and the 0 in the table is not used.
        if (c.name == "readme.md")
            EXPECT_EQ(record.type, kEntryFile);
        else
            EXPECT_EQ(record.id, c.id);
    }
    // The counterpart to the shared block tests: the check must not report a conflict where none
    // exists.
    CountingDigest digest;
    EXPECT_EQ(errorOf([&] { engine.fs->walkTree(digest); }), 0u) << "a sound volume has no shared block";
    EXPECT_EQ(errorOf([&] { engine.fs->buildDirectoryMap(); }), 0u);
}

TEST(E2EngineDamage, ADirectoryThatHoldsItsAncestorIsWalkedOnce)
{
    EXT_REQUIRE_TOOLS();
    Folder folder;
    const std::string tree = (folder / "tree");
    makeTree(tree);
    const std::string image = (folder / "loop.img");
    ASSERT_TRUE(makeExt(image, "ext2", 1024, 128, 8, tree));
    // Gives the root a second name inside /docs, which makes the tree a cycle. A walk that did not
    // remember visited directories would go down through /docs/loop/docs without end.
    debugfs(image, "link / docs/loop", true);
    Engine engine(image);
    ASSERT_NE(engine.open(kOpenReadOnly), nullptr);
    CountingDigest digest;
    engine.fs->walkTree(digest);
    // The limit leaves room for the real directories of the tree, and the count after it shows
    // that /docs was not entered again through the loop.
    EXPECT_LT(digest.directories.size(), 20u) << ::testing::PrintToString(digest.directories);
    EXPECT_EQ(std::count(digest.directories.begin(), digest.directories.end(), "/docs"), 1) << ::testing::PrintToString(digest.directories);
    // The map is built by another walk, which must come to an end on the same cycle.
    engine.fs->buildDirectoryMap();
}

// Allocation on a fresh volume: an exact block or region in use is refused.
TEST(E2EngineAllocation, ExactBlocksAndReservedRegionsMustBeFree)
{
    EXT_REQUIRE_TOOLS();
    Folder folder;
    const std::string image = (folder / "alloc.img");
    ASSERT_TRUE(makeExt(image, "ext2", 1024, 128, 8));
    Engine engine(image);
    ASSERT_NE(engine.open(0), nullptr);
    E2FileSystem& ext = engine.ext();
    const std::uint32_t freeBefore = ext.freeBlocks();
    // Block 1 holds the superblock.
    EXPECT_EQ(errorOf([&] { ext.allocateBlock(1, true); }), kErrorVolumeFull);
    const std::uint32_t last = ext.blocksCount() - 1;
    ASSERT_FALSE(ext.testBlock(last));
    // The number returned, the bitmap and the free count have to change together, and releasing
    // the block must restore the count.
    EXPECT_EQ(ext.allocateBlock(last, true), last);
    EXPECT_TRUE(ext.testBlock(last));
    EXPECT_EQ(ext.freeBlocks(), freeBefore - 1);
    ext.releaseBlock(last);
    EXPECT_EQ(ext.freeBlocks(), freeBefore);

    // Sectors of 512 bytes: 2 per block.
    EXPECT_EQ(errorOf([&] { ext.reserveSectors(8, 2); }), kErrorNoSpace);
    const std::uint64_t start = (ext.blocksCount() - 100) * 2ull;
    EXPECT_EQ(ext.reserveSectors(20, start), start);
    // 20 sectors are 10 blocks. The next request starts 5 blocks into that region, so even a
    // partial overlap with a reservation is refused.
    EXPECT_EQ(ext.freeBlocks(), freeBefore - 10);
    EXPECT_EQ(errorOf([&] { ext.reserveSectors(4, start + 10); }), kErrorNoSpace);
    // Here the start comes first and the count second, the reverse of reserveSectors. Both are
    // 64-bit or convert silently, so swapped arguments would compile.
    ext.unreserveSectors(start, 20);
    EXPECT_EQ(ext.freeBlocks(), freeBefore);
    // Closed before the check, so that e2fsck sees the final bitmaps and counters.
    engine.release();
    std::string report;
    EXPECT_TRUE(fsckClean(image, &report)) << report;
}

TEST(E2EngineAllocation, BlocksNeededCountsThePointerBlocks)
{
    struct Case {
        std::uint64_t dataBlocks;
        // The data blocks plus the pointer blocks that are needed to reach them.
        std::uint64_t needed;
    };
    // 1 KiB blocks: 12 direct, 256 through the single indirect block.
    for (const Case& c : {Case{0, 0}, Case{12, 12}, Case{13, 14}, Case{268, 269}, Case{269, 272}, Case{524, 527},
                          Case{525, 529}}) {
        // 13 needs the single indirect block, giving 14. 269 is the first block behind the double
        // indirect one, which adds that block and one below it: 269 + 1 + 2 = 272. 525 needs a
        // second block below it: 525 + 1 + 3 = 529.
        EXPECT_EQ(E2File::blocksNeeded(c.dataBlocks * 1024, 1024), c.needed) << c.dataBlocks;
    }
    EXPECT_EQ(E2File::blocksNeeded(1, 1024), 1u);
    // A partial block counts as a whole one: 12 full blocks and one byte are 13 data blocks, and
    // with the indirect block 14.
    EXPECT_EQ(E2File::blocksNeeded(12 * 4096 + 1, 4096), 14u);
}

TEST(E2EngineLargeFile, AFileGrownPast2GiBSetsTheLargeFileFeature)
{
    EXT_REQUIRE_TOOLS();
    Folder folder;
    const std::string image = (folder / "large.img");
    writeFile(image, "");
    // Room for the whole size (the growth is checked against the free
    // blocks); the image file stays sparse.
    ASSERT_EQ(::truncate(image.c_str(), 2200ll << 20), 0);
    // The feature is switched off at creation, so finding it at the end proves that the engine set
    // it.
    ASSERT_EQ(run("mke2fs -q -F -t ext2 -b 4096 -N 64 -O ^large_file,^resize_inode '" + image + "'"), 0);
    // One 4 KiB block past 2 GiB, a size that no longer fits in a signed 32-bit number.
    const std::uint64_t big = (1ull << 31) + 4096;
    {
        Engine engine(image);
        ASSERT_NE(engine.open(0), nullptr);
        engine.fs->create("/huge", 0, 0, 0, false);
        const int handle = engine.fs->openFile("/huge");
        engine.fs->setFileSize(handle, big);
        engine.fs->seekFile(handle, static_cast<std::int64_t>(1ull << 31), kSeekStart);
        EXPECT_EQ(engine.fs->writeFile(handle, 5, "tail!"), 5u);
        // Starts three bytes before the written text, so the read crosses the 2 GiB mark. The part
        // that was never written must read as zeros.
        engine.fs->seekFile(handle, static_cast<std::int64_t>(1ull << 31) - 3, kSeekStart);
        char bytes[8] = {};
        EXPECT_EQ(engine.fs->readFile(handle, 8, bytes, nullptr), 8u);
        // The explicit length is needed because the expected text begins with zero bytes, which
        // would otherwise end it at once.
        EXPECT_EQ(std::string(bytes, 8), std::string("\0\0\0tail!", 8));
        EntryRecord record;
        engine.fs->statFile(handle, record);
        EXPECT_EQ(record.size, big);
        engine.fs->closeFile(handle);
    }
    std::string report;
    EXPECT_TRUE(fsckClean(image, &report)) << report;
    EXPECT_NE(output("dumpe2fs -h '" + image + "' 2>/dev/null").find("large_file"), std::string::npos);
    EXPECT_NE(debugfs(image, "stat /huge").find("Size: " + std::to_string(big)), std::string::npos);
}

// Moves of sector ranges that overlap either way land as memmove would.
TEST(E2EngineSectors, RelocationIsSafeForOverlappingRanges)
{
    EXT_REQUIRE_TOOLS();
    Folder folder;
    const std::string image = (folder / "move.img");
    ASSERT_TRUE(makeExt(image, "ext2", 1024, 128, 8));
    Engine engine(image);
    ASSERT_NE(engine.open(0), nullptr);
    struct Case {
        std::uint64_t from;
        std::uint32_t count;
        std::uint64_t to;
    };
    // The first move goes 100 sectors up, where a copy from the front would overwrite its own
    // source; the second goes down, where a copy from the back would. The third ends exactly where
    // its target starts, and the last shifts three sectors by one.
    for (const Case& c : {Case{8000, 2500, 8100}, Case{8100, 2500, 8000}, Case{8000, 1024, 9024}, Case{8000, 3, 8001}}) {
        SCOPED_TRACE(c.from);
        std::string bytes = pattern(4000 * 512, static_cast<unsigned>(c.to));
        // Fills the window of sectors 8000 to 11999, which contains every source and target above.
        engine.fs->writeSectors(8000, 4000, bytes.data());
        engine.fs->relocateSectors(c.from, c.count, c.to);
        // The same move is made in memory as the model, with offsets counted from sector 8000.
        // Comparing the whole window also catches sectors changed outside the target.
        std::memmove(bytes.data() + (c.to - 8000) * 512, bytes.data() + (c.from - 8000) * 512, c.count * 512ull);
        std::string after(bytes.size(), '\0');
        engine.fs->readSectors(8000, 4000, after.data());
        EXPECT_TRUE(after == bytes);
    }
    // The source would run 10 sectors past the end of the volume, so the move is refused.
    EXPECT_EQ(errorOf([&] { engine.fs->relocateSectors(engine.sectors() - 10, 20, 0); }), kErrorFsLocation);
}

// The factory shares an open engine with callers that ask the same access.
TEST(E2EngineFactory, AnOpenVolumeIsSharedOnlyWithTheSameFlags)
{
    EXT_REQUIRE_TOOLS();
    Folder folder;
    const std::string image = (folder / "shared.img");
    ASSERT_TRUE(makeExt(image, "ext2", 1024, 128, 8));
    Engine engine(image);
    ASSERT_NE(engine.open(kOpenReadOnly), nullptr);
    FileSystem* second = openFileSystemOnDisk(engine.disk.get(), 0, engine.sectors(), kHintLinux, kOpenReadOnly);
    // The same engine object comes back, so both callers see one state of the volume.
    EXPECT_EQ(second, engine.fs);
    // An open for writing cannot join a read-only engine, and formatting is refused while the
    // volume is open at all.
    EXPECT_EQ(errorOf([&] { openFileSystemOnDisk(engine.disk.get(), 0, engine.sectors(), kHintLinux, 0); }),
              kErrorVolumeMount);
    EXPECT_EQ(errorOf([&] { createFileSystem(kTypeExt2, engine.disk.get(), 0, engine.sectors()); }),
              kErrorVolumeMount);
    // Every successful open needs its own release; this one gives up the second use and the engine
    // stays usable.
    releaseFileSystem(second);
    // Still open for the first caller.
    const int root = engine.fs->openDirectory("/");
    engine.fs->closeDirectory(root);
    engine.release();
    // After the last release the volume can be opened with other flags, and the new engine is a
    // writable one.
    ASSERT_NE(engine.open(0), nullptr);
    EXPECT_FALSE(engine.fs->isReadOnly());
}

TEST(E2EngineDetection, TheFirstSectorsNameTheType)
{
    struct Case {
        const char* name;
        std::uint32_t hint;
        // The low byte of the compatible features. Bit 4 stands for a journal and is what
        // separates ext3 from ext2.
        std::uint8_t compat;
        bool magic;
        std::uint32_t type;
    };
    for (const Case& c : {Case{"ext2", kHintLinux, 0, true, kTypeExt2}, Case{"ext3", kHintAny, 4, true, kTypeExt3},
                          Case{"windows hint", kHintWindows, 0, true, kTypeRaw},
                          Case{"no magic", kHintLinux, 0, false, kTypeRaw},
                          Case{"none hint", kHintNone, 0, false, kTypeMsReserved}}) {
        std::vector<std::uint8_t> bytes(kBootSectorBytes, 0);
        if (c.magic) {
            // The superblock starts at byte 1024 and its magic number 0xEF53 is at offset 56, low
            // byte first, hence 1080 and 1081. The features are at offset 92, hence 1116.
            bytes[1080] = 0x53;
            bytes[1081] = 0xEF;
        }
        bytes[1116] = c.compat;
        // The magic number counts only when the hint allows Linux types: with the Windows hint the
        // same bytes are raw. Without the magic number the hint decides between raw and reserved.
        EXPECT_EQ(classifyBootSectors(bytes.data(), c.hint), c.type) << c.name;
    }
    EXPECT_STREQ(getFileSystemTypeName(kTypeExt2), "Ext2");
    EXPECT_STREQ(getFileSystemTypeName(kTypeExt3), "Ext3");
    EXPECT_STREQ(getFileSystemTypeName(21100), "Halvord");
    // An unknown type has a null name, not a placeholder text, so callers must test for it before
    // printing.
    EXPECT_EQ(getFileSystemTypeName(12345), nullptr);
}

} // namespace
