#include "FileOperationsFixture.h"

#include "Filesystem/Host/Win32LfoFilesystem.h"
#include "Filesystem/Host/Win32LfoStream.h"
#include "Filesystem/Lfo/LfoOpenModes.h"

#include <gmock/gmock.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>

namespace {

using namespace Tovra::Filesystem;
using Corvane::CorvaneService;
using FileOperationsTest::ServiceTest;

// The host volume of T:, answering that it keeps hard links.
class HardLinkingFilesystem : public LfoFilesystem {
public:
    explicit HardLinkingFilesystem(LfoFilesystemRef inner) : mInner(std::move(inner)) {}
    std::u16string getVolumeName() override { return mInner->getVolumeName(); }
    LfoDirectoryEntryRef getRootDirectory() override { return mInner->getRootDirectory(); }
    LfoDirectoryEntryRef getDirectoryEntry(const PathComponents& p) override { return mInner->getDirectoryEntry(p); }
    LfoDirectoryEntryRef findDirectoryEntry(const PathComponents& p) override
    {
        return mInner->findDirectoryEntry(p);
    }
    LfoStreamRef openFile(const PathComponents& p, int m, const StreamId& id, int s, std::uint64_t f) override
    {
        return mInner->openFile(p, m, id, s, f);
    }
    LfoStreamRef openFileIfFound(const PathComponents& p, int m, const StreamId& id, int s, std::uint64_t f) override
    {
        return mInner->openFileIfFound(p, m, id, s, f);
    }
    LfoDirectoryEntryRef createDirectory(const PathComponents& p, std::uint32_t a) override
    {
        return mInner->createDirectory(p, a);
    }
    void remove(const PathComponents& p) override { mInner->remove(p); }
    bool isCaseSensitive() override { return mInner->isCaseSensitive(); }
    bool supportsNoNativeBuffering() override { return false; }
    bool prefersNoNativeBuffering() override { return false; }
    std::uint64_t getNoNativeBufferingBufferSize() override { return 0; }
    bool hasPreferredAlignment() override { return false; }
    std::uint64_t getPreferredAlignment() override { return 0; }
    std::uint64_t getAllocationUnit() override { return 1; }
    bool canPreextend() override { return false; }
    bool supportsHardLinks() override { return true; }
    bool supportsLongFileNames() override { return true; }
    std::int64_t getMaximumFileSize() override { return mInner->getMaximumFileSize(); }
    std::int64_t getTotalBytes() override { return mInner->getTotalBytes(); }
    std::int64_t getFreeBytes() override { return mInner->getFreeBytes(); }
    ResizeLimits getResizeLimits() override { return mInner->getResizeLimits(); }
    void flush() override {}

private:
    LfoFilesystemRef mInner;
};

class CopyTreeTest : public ServiceTest {
protected:
    // src: nested directories, a file with two links, a read-only file, a
    // file with an old modification time.
    void makeTree()
    {
        makeDirectory("src");
        makeDirectory("src/one");
        makeDirectory("src/one/two");
        writeFile("src/top.txt", "top");
        writeFile("src/one/linked.bin", std::string(70000, 'L'));
        ASSERT_EQ(::link((dir_ + "/src/one/linked.bin").c_str(), (dir_ + "/src/one/two/again.bin").c_str()), 0);
        writeFile("src/one/two/readonly.txt", "ro");
        ASSERT_EQ(::chmod((dir_ + "/src/one/two/readonly.txt").c_str(), 0444), 0);
        writeFile("src/one/old.txt", "old");
        struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimes((dir_ + "/src/one/old.txt").c_str(), times), 0);
    }
};

TEST_F(CopyTreeTest, ATreeIsCopiedWithTimesAndReadOnlyFilesAndComparesEqual)
{
    makeTree();
    const std::uint32_t flags = CorvaneService::kCopyRecursive | CorvaneService::kCopyAttributes;
    ASSERT_EQ(service_->copyFiles(u"T:\\src\\*", u"T:\\dst", flags, nullptr, 0), 0);
    EXPECT_EQ(readFile("dst/one/linked.bin"), std::string(70000, 'L'));
    EXPECT_EQ(readFile("dst/one/two/again.bin"), std::string(70000, 'L'));
    EXPECT_EQ(readFile("dst/one/two/readonly.txt"), "ro");
    EXPECT_EQ(statOf("dst/one/two/readonly.txt").st_mode & 0222, 0u);
    EXPECT_EQ(statOf("dst/one/old.txt").st_mtime, 1000000000);
    // The host volume keeps no hard links: each link is a copy of its own.
    EXPECT_NE(statOf("dst/one/linked.bin").st_ino, statOf("dst/one/two/again.bin").st_ino);

    std::vector<Corvane::TreeDifference> differences;
    EXPECT_TRUE(service_->compareTrees(u"T:\\src", u"T:\\dst", differences));
    EXPECT_TRUE(differences.empty());

    // An existing read-only file of the same name is replaced.
    writeFile("src/top.txt", "newer");
    EXPECT_EQ(service_->copyFiles(u"T:\\src\\top.txt", u"T:\\dst\\top.txt",
                                  CorvaneService::kCopyToFileName, nullptr, 0),
              0);
    EXPECT_EQ(readFile("dst/top.txt"), "newer");

    // What the comparison reports.
    ASSERT_EQ(::unlink((dir_ + "/dst/one/old.txt").c_str()), 0);
    writeFile("dst/top.txt", "different size");
    ASSERT_EQ(std::system(("rm -rf '" + dir_ + "/dst/one/two'").c_str()), 0);
    EXPECT_FALSE(service_->compareTrees(u"T:\\src", u"T:\\dst", differences));
    std::vector<std::pair<std::u16string, std::uint32_t>> found;
    for (const auto& d : differences)
        found.emplace_back(d.sourcePath, d.kind);
    EXPECT_THAT(found, ::testing::UnorderedElementsAre(std::pair<std::u16string, std::uint32_t>(u"src\\top.txt", 2),
                                                       std::pair<std::u16string, std::uint32_t>(u"src\\one\\old.txt", 8),
                                                       std::pair<std::u16string, std::uint32_t>(u"src\\one\\two*", 4)));
}

TEST_F(CopyTreeTest, HardLinksBecomeLinksWhereTheDestinationKeepsThem)
{
    makeTree();
    std::u16string rest;
    auto host = std::make_shared<HardLinkingFilesystem>(LfoFilesystemRef(Win32LfoFilesystem::makeForPath(u"T:\\", rest)));
    std::vector<std::uint8_t> buffer(CorvaneService::kTransferBufferSize);
    std::uint64_t total = 0;
    std::u16string pattern = u"*";
    std::u16string newName;
    EXPECT_EQ(service_->copyDirectoryContents(u"src", u"dst", *host, *host, pattern, newName, nullptr, total,
                                              CorvaneService::kCopyRecursive, buffer, 0),
              0);
    EXPECT_EQ(statOf("dst/one/linked.bin").st_ino, statOf("dst/one/two/again.bin").st_ino);
    EXPECT_EQ(total, 70000u + 3 + 2 + 3);
}

TEST_F(CopyTreeTest, AFileThatCannotBeOpenedFailsTheCopy)
{
    makeTree();
    // Held without sharing, so the copy cannot open it.
    auto held = Win32LfoStream::make(u"T:\\src\\one\\old.txt", u"", lfoReadOpenExisting, lfoShareNone, 0, true);
    ASSERT_TRUE(held);
    EXPECT_EQ(service_->copyFiles(u"T:\\src\\*", u"T:\\dst", CorvaneService::kCopyRecursive, nullptr, 0), 10);
    EXPECT_FALSE(exists("dst/one/old.txt"));
    EXPECT_EQ(service_->copyFiles(u"T:\\src\\*", u"T:\\dst2",
                                  CorvaneService::kCopyRecursive | CorvaneService::kCopyStopOnError, nullptr, 0),
              10);
}

TEST_F(CopyTreeTest, PatternsCompressedNamesSystemFilesAndProgress)
{
    makeDirectory("in");
    writeFile("in/SETUP.EX_", "packed");
    writeFile("in/IO.SYS", "dos");
    writeFile("in/io.sys2", "x");
    EXPECT_EQ(service_->copyFiles(u"T:\\in\\SETUP.EXE", u"T:\\out", 0, nullptr, 0), 0);
    EXPECT_EQ(readFile("out/SETUP.EX_"), "packed");
    EXPECT_EQ(service_->copyFiles(u"T:\\in\\SETUP.EXE", u"T:\\out\\NEW.EXE", CorvaneService::kCopyToFileName,
                                  nullptr, 0),
              0);
    EXPECT_EQ(readFile("out/NEW.EX_"), "packed");

    EXPECT_EQ(service_->copyFiles(u"T:\\in\\IO.SYS", u"T:\\out", 0, nullptr, 0), 0);
    EXPECT_EQ(statOf("out/IO.SYS").st_mode & 0222, 0u);

    // Nothing matches: 5, and the destination is not made.
    makeDirectory("none");
    EXPECT_EQ(service_->copyFiles(u"T:\\none\\*", u"T:\\nowhere", CorvaneService::kCopyRecursive, nullptr, 0), 5);
    EXPECT_FALSE(exists("nowhere"));
    EXPECT_EQ(service_->copyFiles(u"T:\\missing\\*", u"T:\\out", 0, nullptr, 0), 5);
    EXPECT_EQ(service_->copyFiles(u"Q:\\in\\*", u"T:\\out", 0, nullptr, 0), 7);

    struct Stop : Corvane::FileCopyProgress {
        bool progress(std::uint64_t bytes) override
        {
            last = bytes;
            return false;
        }
        std::uint64_t last = 0;
    } stop;
    writeFile("in/big.bin", std::string(200000, 'b'));
    EXPECT_EQ(service_->copyFiles(u"T:\\in\\big.bin", u"T:\\out", 0, &stop, 0), 13);
    // The stream in progress is copied whole.
    EXPECT_EQ(readFile("out/big.bin").size(), 200000u);
    EXPECT_EQ(stop.last, 200000u);
}

TEST_F(CopyTreeTest, DeleteRenameFindAndSize)
{
    makeTree();
    ASSERT_EQ(::symlink((dir_ + "/src/one").c_str(), (dir_ + "/src/link").c_str()), 0);
    ASSERT_EQ(service_->copyFiles(u"T:\\src\\*", u"T:\\copy", CorvaneService::kCopyRecursive, nullptr, 0), 0);

    std::vector<std::u16string> found;
    writeFile("src/conf.INI", "a");
    writeFile("src/conf.inix", "a");
    EXPECT_EQ(service_->findFiles(u"T:\\src", u"*.ini", CorvaneService::kFindFiles, found), 0);
    EXPECT_EQ(found, std::vector<std::u16string>{u"T:\\src\\conf.INI"});
    EXPECT_EQ(service_->findFiles(u"T:\\src", u"*.xyz", CorvaneService::kFindFiles, found), 5);

    EXPECT_EQ(service_->totalSize(u"T:\\src\\one\\*", CorvaneService::kSizeRecursive), 70000u * 2 + 3 + 2);
    EXPECT_EQ(service_->totalSize(u"Q:\\src\\*", 0), 0u);

    EXPECT_EQ(service_->renameFile(u"T:\\src\\top.txt", u"T:\\src\\conf.INI"), 0);
    EXPECT_EQ(readFile("src/conf.INI"), "top");
    EXPECT_EQ(service_->renameFile(u"T:\\src\\conf.INI", u"T:\\src\\one\\conf.INI"), 12);
    EXPECT_EQ(service_->renameFile(u"T:\\src\\gone", u"T:\\src\\x"), 5);

    EXPECT_EQ(service_->createHardLink(u"T:\\src\\hard.txt", u"T:\\src\\conf.INI"), 0);
    EXPECT_EQ(statOf("src/hard.txt").st_ino, statOf("src/conf.INI").st_ino);
    EXPECT_EQ(service_->createHardLink(u"T:\\nodir\\hard.txt", u"T:\\src\\conf.INI"), 5);

    // The link to a directory goes as a link: its target keeps its files.
    EXPECT_EQ(service_->deleteFile(u"T:\\src\\link"), 0);
    EXPECT_FALSE(exists("src/link"));
    EXPECT_TRUE(exists("src/one/two/readonly.txt"));
    EXPECT_EQ(service_->deleteDirectory(u"T:\\src"), 0);
    EXPECT_FALSE(exists("src"));
    EXPECT_EQ(service_->deleteFile(u"T:\\src"), 5);
    EXPECT_EQ(service_->pathExists(u"T:\\copy\\one\\two\\readonly.txt"), 0);
    EXPECT_EQ(service_->createDirectory(u"T:\\a\\b\\c", 0), 0);
    EXPECT_TRUE(exists("a/b/c"));
}

// A name the listing gives is one child: a host name holding a backslash and
// a parent step neither copies nor deletes anything outside the tree.
TEST_F(CopyTreeTest, AListedNameThatIsAPathReachesNothingOutsideTheTree)
{
    makeDirectory("src");
    writeFile("src/..\\escaped.txt", "out");
    makeDirectory("up");
    makeDirectory("up/..\\..\\upper");
    writeFile("up/..\\..\\upper/deep.txt", "deep");
    makeDirectory("dst");
    EXPECT_EQ(service_->copyFiles(u"T:\\src\\*", u"T:\\dst\\in", CorvaneService::kCopyRecursive, nullptr, 0), 9);
    EXPECT_FALSE(exists("dst/escaped.txt"));
    // Not under a name of the caller's either: the file it would read is
    // another one.
    writeFile("secret.txt", "secret");
    writeFile("src/..\\secret.txt", "listed");
    EXPECT_EQ(service_->copyFiles(u"T:\\src\\*", u"T:\\dst\\in\\kept.txt", CorvaneService::kCopyToFileName, nullptr, 0),
              9);
    EXPECT_FALSE(exists("dst/in/kept.txt"));
    EXPECT_EQ(service_->copyFiles(u"T:\\up\\*", u"T:\\dst\\in", CorvaneService::kCopyRecursive, nullptr, 0), 8);
    EXPECT_FALSE(exists("upper"));

    makeDirectory("tree");
    writeFile("tree/plain.txt", "p");
    writeFile("tree/..\\victim.txt", "v");
    writeFile("victim.txt", "keep");
    EXPECT_EQ(service_->deleteFile(u"T:\\tree"), 3);
    EXPECT_EQ(readFile("victim.txt"), "keep");
    EXPECT_EQ(readFile("tree/..\\victim.txt"), "v");
}

TEST(CorvaneServiceStatus, StatusesMapToServiceCodes)
{
    const std::pair<int, int> table[] = {{0, 0},  {27, 0}, {28, 0},  {29, 0},  {1, 1},   {2, 5},  {3, 3},
                                         {31, 3}, {5, 10}, {9, 11},  {26, 11}, {25, 7},  {4, 17}, {43, 17},
                                         {44, 17}};
    for (const auto& [status, code] : table)
        EXPECT_EQ(CorvaneService::statusToReturnCode(status), code) << status;
}

} // namespace
