// ext2/ext3 volumes made by mke2fs, read and changed through the adapter and
// proven with e2fsck, debugfs and dumpe2fs.
#include "ExtImages.h"

#include "Core/Ucs2.h"
#include "Filesystem/AltFilesystem/AltFacets.h"
#include "Filesystem/Format/FilesystemInfo.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace {

using namespace ExtTest;
namespace Fs = Tovra::Filesystem;
using Fs::FilesystemStatus;

// Gives names as UTF-8, the form in which the expected paths and the debugfs listings are
// compared.
std::string altVolumeNarrow(const std::u16string& text)
{
    return Tovra::ExtLib::ucs2ToUtf8(text);
}

// Reads the entry's stream in a single call. An entry without a stream gives a marker text, so the
// caller's comparison fails with a readable value instead of a null access here.
std::string altVolumeReadAll(const Fs::DirectoryEntryRef& entry)
{
    FilesystemStatus status;
    const Fs::StreamRef stream = entry->getStream(status, Fs::StreamId(1, u""), 0, 0);
    if (!stream) {
        return "<no stream>";
    }
    const std::int64_t length = stream->getLength(status);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    const std::int64_t got = stream->readAt(status, 0, bytes.data(), length);
    EXPECT_TRUE(status.ok());
    // Keeps just the bytes that were read, so a short read shows up as shorter contents rather
    // than as trailing zeros.
    bytes.resize(static_cast<std::size_t>(got));
    return bytes;
}

// path -> contents of every file and link below a directory; directories
// listed with "<dir>".
void altVolumeWalk(const Fs::DirectoryEntryRef& directory, const std::string& path,
                   std::map<std::string, std::string>& out, int depth = 0)
{
    // Ends the recursion if a damaged or wrongly read directory leads back to itself. A failed
    // ASSERT returns from this level alone; the levels above go on with their next entries.
    ASSERT_LT(depth, 40);
    FilesystemStatus status;
    const Fs::DirectoryIteratorRef iterator = directory->getIterator(status, u"*");
    ASSERT_TRUE(iterator) << path;
    for (; !iterator->atEnd(); iterator->positionAtNext(status)) {
        const Fs::DirectoryEntryRef entry = iterator->get(status);
        ASSERT_TRUE(entry);
        // The root is passed as an empty path, so its children get keys such as "/docs", the same
        // form as the keys of the expected tree.
        const std::string child = path + "/" + altVolumeNarrow(entry->getName());
        if (entry->isDirectory()) {
            out[child] = "<dir>";
            altVolumeWalk(entry, child, out, depth + 1);
        } else {
            out[child] = altVolumeReadAll(entry);
        }
    }
}

// One combination of volume type, block size and inode size, the sizes in bytes; each test of the
// suite runs once for each combination.
struct AltVolumeLayout {
    const char* type;
    int blockSize;
    int inodeSize;
};

class AltVolumeTest : public ::testing::TestWithParam<AltVolumeLayout> {
protected:
    // Builds a new tree and image for each test, so changes made by one cannot reach another. The
    // map returned by makeTree() holds the expected contents by path and is what the tests compare
    // with.
    void SetUp() override
    {
        EXT_REQUIRE_TOOLS();
        files = makeTree(folder / "tree");
        image = folder / "volume.img";
        const AltVolumeLayout layout = GetParam();
        ASSERT_TRUE(makeExt(image, layout.type, layout.blockSize, layout.inodeSize, 8, folder / "tree"));
    }

    Folder folder;
    std::string image;
    std::map<std::string, std::string> files;
};

TEST_P(AltVolumeTest, ListingAndContentsEqualTheTreeAndDebugfs)
{
    // Taken before the mount and compared after the scope below has closed the volume, so writes
    // made while unmounting would count as well.
    const std::string before = sha(image);
    {
        Mounted volume(image, false);
        ASSERT_TRUE(volume.mounted);
        EXPECT_EQ(volume.filesystem->getMountType(), 0);
        EXPECT_EQ(volume.filesystem->getFilesystemFormat(),
                  std::string(GetParam().type) == "ext3" ? Fs::fsfExt3 : Fs::fsfExt2);
        const Fs::DirectoryEntryRef root = volume.filesystem->getRootDirectory();
        ASSERT_TRUE(root && root->isDirectory());
        EXPECT_TRUE(root->getName().empty());
        std::map<std::string, std::string> seen;
        altVolumeWalk(root, "", seen);
        // Checked in one direction: the walk may also find entries that are not in the map, such
        // as the lost+found made by mke2fs. The comparison with debugfs below catches surplus
        // names.
        for (const auto& [path, contents] : files) {
            ASSERT_TRUE(seen.count(path)) << path;
            EXPECT_EQ(seen[path], contents) << path;
        }
        // Directories as debugfs lists them.
        for (const std::string directory : {"/", "/docs", "/level0/level1"}) {
            const std::string listing = output("debugfs -R 'ls -p " + directory + "' '" + image + "'");
            std::set<std::string> names;
            std::istringstream lines(listing);
            for (std::string line; std::getline(lines, line);) {
                // "/inode/mode/uid/gid/name/size/"
                std::vector<std::string> fields;
                std::stringstream parts(line);
                // The line starts with a slash, so field 0 is empty:
                // "/12/100644/0/0/hello.txt/13/" puts the inode in field 1 and the name in field
                // 5. Lines with fewer than six fields are skipped.
                for (std::string field; std::getline(parts, field, '/');) {
                    fields.push_back(field);
                }
                if (fields.size() >= 6 && fields[5] != "." && fields[5] != "..") {
                    names.insert(fields[5]);
                }
            }
            std::set<std::string> ours;
            // The root already ends in a slash; adding another would give "//", which matches no
            // path.
            const std::string prefix = directory == "/" ? "/" : directory + "/";
            for (const auto& [path, contents] : seen) {
                // Keeps direct children: for "/docs/" the path "/docs/readme.md" gives
                // "readme.md", while a path with a further slash after the prefix belongs to a
                // deeper directory.
                if (path.rfind(prefix, 0) == 0 && path.find('/', prefix.size()) == std::string::npos) {
                    ours.insert(path.substr(prefix.size()));
                }
            }
            EXPECT_EQ(ours, names) << directory;
        }
        FilesystemStatus status;
        // Only a child's own name finds it: not another case, a path below
        // it, or the folder's own entries.
        for (const char16_t* name : {u"HELLO.TXT", u"docs/readme.md", u"docs\\readme.md", u".", u"..", u""}) {
            // A miss must give both null and the status code. The same status object is used
            // further down, where the ok() checks expect that this failure has been cleared.
            EXPECT_EQ(root->find(status, name), nullptr);
            EXPECT_EQ(status.code(), FilesystemStatus::fsDoesNotExist);
        }
        const Fs::DirectoryEntryRef docs = root->find(status, u"docs");
        ASSERT_TRUE(docs);
        EXPECT_TRUE(docs->isDirectory());
        EXPECT_EQ(docs->getName(), u"docs");
        ASSERT_TRUE(docs->find(status, u"readme.md"));
        EXPECT_EQ(docs->find(status, u"readme.md")->getSize(), 10);
        const Fs::DirectoryEntryRef sparse = root->find(status, u"sparse.bin");
        ASSERT_TRUE(sparse);
        EXPECT_EQ(sparse->getSize(), 200 * 1024);
        // Reads that start in a hole, in the data and in the last hole, and
        // one past the end: each gives the bytes at its offset.
        const std::string& whole = files.at("/sparse.bin");
        const Fs::StreamRef stream = sparse->getStream(status, Fs::StreamId(1, u""), 0, 0);
        ASSERT_TRUE(stream);
        const struct {
            std::int64_t at;
            std::int64_t count;
        } reads[] = {{1000, 45000}, {40 * 1024 + 7, 3000}, {44 * 1024 + 900, 9000}, {150 * 1024, 60 * 1024}};
        for (const auto& r : reads) {
            // Filled with a byte other than zero, so that a read which skips a hole without
            // writing its zeros leaves 0x5A behind and fails the comparison.
            std::string bytes(static_cast<std::size_t>(r.count), '\x5A');
            const std::int64_t got = stream->readAt(status, r.at, bytes.data(), r.count);
            EXPECT_TRUE(status.ok()) << r.at;
            // The last case asks for 60 KiB at 150 KiB of a 200 KiB file, so it must give 50 KiB;
            // the others lie wholly inside.
            const std::int64_t expected = std::min<std::int64_t>(r.count, 200 * 1024 - r.at);
            ASSERT_EQ(got, expected) << r.at;
            // Compared as a bool, so a failure prints the offset and not tens of thousands of raw
            // bytes.
            EXPECT_TRUE(bytes.substr(0, static_cast<std::size_t>(got)) ==
                        whole.substr(static_cast<std::size_t>(r.at), static_cast<std::size_t>(got)))
                << r.at;
        }
    }
    EXPECT_EQ(sha(image), before) << "a read-only mount wrote";
}

TEST_P(AltVolumeTest, ChangesLeaveTheVolumeClean)
{
    const std::string grown = pattern(70 * 1024 + 3, 9);
    {
        // The scope ends the mount before fsck and debugfs open the image; until then changes
        // might not have reached it.
        Mounted volume(image, true);
        ASSERT_TRUE(volume.mounted);
        EXPECT_EQ(volume.filesystem->getMountType(), 1);
        const Fs::DirectoryEntryRef root = volume.filesystem->getRootDirectory();
        FilesystemStatus status;
        const Fs::DirectoryEntryRef folderEntry = root->createDirectory(status, u"new folder", 0);
        ASSERT_TRUE(folderEntry) << status.code();
        const Fs::DirectoryEntryRef file = folderEntry->createFile(status, u"grown.bin", 0);
        ASSERT_TRUE(file) << status.code();
        const Fs::StreamRef stream = file->getStream(status, Fs::StreamId(1, u""), 1, 0);
        ASSERT_TRUE(stream);
        // Written in uneven pieces past the end, so the file grows as it goes.
        for (std::size_t at = 0; at < grown.size(); at += 7777) {
            const std::size_t n = std::min<std::size_t>(7777, grown.size() - at);
            EXPECT_EQ(stream->writeAt(status, static_cast<std::int64_t>(at), grown.data() + at,
                                      static_cast<std::int64_t>(n)),
                      static_cast<std::int64_t>(n));
            ASSERT_TRUE(status.ok());
        }
        // Truncated: a big file loses its indirect blocks.
        const Fs::DirectoryEntryRef big = root->find(status, u"big.bin");
        ASSERT_TRUE(big);
        const Fs::StreamRef bigStream = big->getStream(status, Fs::StreamId(1, u""), 2, 0);
        // 5000 falls inside a block for each layout. With 4096-byte blocks the second block stays
        // in use and still covers offsets 5000 to 8191, so its old bytes have to be cleared before
        // the file grows over them again.
        bigStream->setLength(status, 5000);
        ASSERT_TRUE(status.ok());
        // Grown again: the new bytes read as zeros, never the old data.
        bigStream->setLength(status, 9000);
        // Starts as 'x', so zeros in it afterwards must have come from the read.
        std::string tail(4000, 'x');
        EXPECT_EQ(bigStream->readAt(status, 5000, tail.data(), 4000), 4000);
        EXPECT_EQ(tail, std::string(4000, '\0'));
        root->deleteChild(status, u"twelve.bin");
        EXPECT_TRUE(status.ok());
        root->deleteChild(status, u"docs");
        // The folder still holds readme.md, so it must be refused; "empty" has no children and can
        // go.
        EXPECT_EQ(status.code(), FilesystemStatus::fsDirectoryNotEmpty);
        root->deleteChild(status, u"empty");
        EXPECT_TRUE(status.ok());
        // Names refused before anything is created: both kinds of separator, the two reserved
        // names, one of 256 characters where ext2 allows 255 bytes, and the empty one.
        for (const std::u16string& bad : std::vector<std::u16string>{u"a/b", u"a\\b", u".", u"..", std::u16string(256, u'n'), std::u16string()}) {
            EXPECT_EQ(root->createFile(status, bad, 0), nullptr);
            EXPECT_EQ(status.code(), FilesystemStatus::fsInvalidPath);
        }
        EXPECT_EQ(root->createFile(status, u"hello.txt", 0), nullptr);
        EXPECT_EQ(status.code(), FilesystemStatus::fsAlreadyExists);
        const Fs::DirectoryEntryRef hello = root->find(status, u"hello.txt");
        // The parent here is a file, which must give its own status and not the one for a bad
        // name.
        EXPECT_EQ(hello->createFile(status, u"below-a-file", 0), nullptr);
        EXPECT_EQ(status.code(), FilesystemStatus::fsNotADirectory);
    }
    std::string report;
    EXPECT_TRUE(fsckClean(image, &report)) << report;
    EXPECT_EQ(output("debugfs -R 'cat \"/new folder/grown.bin\"' '" + image + "'"), grown);
    // The expected 9000 bytes: the first 5000 of the original and the 4000 zeros from growing
    // again, this time read by debugfs instead of the adapter.
    std::string shortened = files["/big.bin"].substr(0, 5000) + std::string(4000, '\0');
    EXPECT_EQ(output("debugfs -R 'cat /big.bin' '" + image + "'"), shortened);
    EXPECT_NE(TestSupport::commandOutput("debugfs -R 'stat /twelve.bin' '" + image + "'", true).find("File not found"),
              std::string::npos);
}

// A refused mount says why, in the engine's words; a clean one carries no
// reason.
TEST(AltMountRefusal, TheStatusOfARefusedMountCarriesTheEnginesReason)
{
    EXT_REQUIRE_TOOLS();
    Folder folder;
    const std::string image = folder / "volume.img";
    // The empty change is the control that must mount. The second clears the clean mark in the
    // superblock, and the third sets the flag for a journal that still has to be replayed.
    for (const char* change : {"", "ssv state 0", "feature needs_recovery"}) {
        SCOPED_TRACE(change);
        // Made anew in each round, so one change does not carry over into the next.
        ASSERT_TRUE(makeExt(image, "ext3", 1024, 128, 8));
        if (*change != '\0') {
            ASSERT_EQ(run(std::string("debugfs -w -R '") + change + "' '" + image + "' 2>/dev/null"), 0);
        }
        // Taken after debugfs has made its change, so a difference later can come from the mount
        // attempt alone.
        const std::string before = sha(image);
        auto device = std::make_shared<FileDevice>(image);
        auto volume = std::make_shared<FileVolume>(device);
        FilesystemStatus status;
        Fs::AltMountFacet facet;
        const Fs::FileBasedFilesystemRef mounted = facet.mount(status, volume, nullptr, Fs::mountReadWrite, 0);
        if (*change == '\0') {
            EXPECT_TRUE(mounted);
            EXPECT_TRUE(status.ok());
            EXPECT_FALSE(status.getDetail());
            mounted->close();
            continue;
        }
        EXPECT_FALSE(mounted);
        EXPECT_EQ(status.code(), FilesystemStatus::fsPermissionDenied);
        std::ostringstream shown;
        shown << status;
        // rfind with position 0 tests for a prefix; text after the first line break may differ
        // without failing the test.
        EXPECT_EQ(shown.str().rfind("Permission denied: The volume is invalid.  The volume is dirty.  Please run "
                                    "chkdsk/fsck (Ext3 volume on disk 1, start sector 0).\n",
                                    0),
                  0u)
            << shown.str();
        // A refused read-write mount must leave the image as it was, with no mark or repair
        // written to it.
        EXPECT_EQ(sha(image), before);
    }
}

// Each block size runs with both ext2 and ext3, and both inode sizes occur with each type. The
// last argument builds test names such as "ext2_1024_128"; they must be unique, and GoogleTest
// accepts just letters, digits and underscores in them.
INSTANTIATE_TEST_SUITE_P(Layouts, AltVolumeTest,
                         ::testing::Values(AltVolumeLayout{"ext2", 1024, 128}, AltVolumeLayout{"ext3", 1024, 256},
                                           AltVolumeLayout{"ext2", 2048, 256}, AltVolumeLayout{"ext3", 2048, 128},
                                           AltVolumeLayout{"ext2", 4096, 256}, AltVolumeLayout{"ext3", 4096, 128}),
                         [](const auto& altVolumeInfo) {
                             return std::string(altVolumeInfo.param.type) + "_" +
                                    std::to_string(altVolumeInfo.param.blockSize) + "_" +
                                    std::to_string(altVolumeInfo.param.inodeSize);
                         });

} // namespace
