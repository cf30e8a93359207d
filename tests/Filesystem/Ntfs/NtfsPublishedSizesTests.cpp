// The sizes of a file's data written through a mounted volume's streams
// reach every $FILE_NAME of the file (long and DOS names, hard links) and
// every key of those names in their parents' indexes, also in an INDX
// block, at each close: small, large, grown over several closes, cut,
// resident grown past its record; a named stream's sizes stay its own. ntfsinfo shows the names and the keys,
// ntfsls the listing, the engine's own getSize the key; ntfsfix finds the
// volume clean.
#include "NtfsMountVolume.h"

#include "TestSupport/NtfsNamesShown.h"

#include "Filesystem/Neutral/DirectoryEntry.h"
#include "Filesystem/Neutral/Stream.h"
#include "Filesystem/Status/FilesystemStatus.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <vector>

using namespace Tovra::Filesystem;
using namespace NtfsTest;

namespace {

// A stream's opening: each write, then the length when it is not negative.
struct Opening {
    std::vector<std::pair<std::int64_t, std::int64_t>> writes; // offset, count
    std::int64_t length = -1;
};

struct NtfsPublishedSizesCase {
    const char* folder; // "" for the root
    const char16_t* name;
    std::vector<Opening> openings;
    std::int64_t size;
};

std::string ntfsPublishedSizesUtf8(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

std::string pathOf(const std::string& folder, const std::u16string& name)
{
    return folder + "/" + ntfsPublishedSizesUtf8(name);
}

class NtfsPublishedSizes : public MountedVolumeTest {
protected:
    void SetUp() override
    {
        if (!haveNtfsTools() || run("command -v ntfsinfo && command -v ntfsls && command -v ntfsfix") != 0)
            GTEST_SKIP() << "ntfs-3g's tools (mkntfs, ntfsinfo, ntfsls, ntfsfix) are not installed";
        ASSERT_TRUE(makeNtfs(image_, 32, "-c 4096"));
    }
    std::string dumpOf(const std::string& path)
    {
        return output("ntfsinfo -v -F '" + (path.empty() ? std::string("/") : path) + "' '" + image_ + "' 2>&1");
    }
    // The $DATA's allocation as the tools find it: rounded to 8 bytes in
    // its record, else the clusters it has.
    std::uint64_t allocationOf(const std::string& path)
    {
        const std::string dump = dumpOf(path);
        const std::string data = dump.substr(std::min(dump.size(), dump.find("Dumping attribute $DATA")));
        std::smatch m;
        if (data.find("Resident: \t\t Yes") != std::string::npos &&
            std::regex_search(data, m, std::regex("Data size:\\s+([0-9]+)")))
            return (std::stoull(m[1]) + 7) / 8 * 8;
        return std::regex_search(data, m, std::regex("Allocated size:\\s+([0-9]+)")) ? std::stoull(m[1]) : 0;
    }
};

TEST_F(NtfsPublishedSizes, EveryCloseWritesTheSizesIntoEveryNameAndItsKey)
{
    const std::vector<NtfsPublishedSizesCase> cases = {
        {"", u"small.txt", {{{{0, 100}}}}, 100},
        {"", u"big.bin", {{{{0, 300000}}}}, 300000},
        {"", u"grown.bin", {{{{0, 5000}}}, {{{5000, 70000}}}, {{{200000, 1}}}}, 200001},
        {"", u"cut.bin", {{{{0, 100000}}}, {{}, 10000}}, 10000},
        {"", u"resident grown.bin", {{{{0, 100}}}, {{{100, 10000}}}}, 10100},
        {"", u"Long Name File.txt", {{{{0, 50000}}}}, 50000},
        {"/sub", u"Inner Long Name.bin", {{{{0, 123456}}}, {{{7, 10}}}}, 123456},
    };
    {
        FileBasedFilesystemRef mounted = mount(mountReadWrite);
        ASSERT_TRUE(mounted);
        FilesystemStatus status;
        const DirectoryEntryRef root = mounted->getRootDirectory();
        const DirectoryEntryRef sub = root->createDirectory(status, u"sub", 1);
        ASSERT_TRUE(sub) << status.code();
        // Enough siblings for the folder's index to need INDX blocks.
        for (int i = 0; i < 60; ++i) {
            const std::string name = "sibling file number " + std::to_string(i) + ".txt";
            ASSERT_TRUE(sub->createFile(status, std::u16string(name.begin(), name.end()), 1)) << status.code();
        }
        for (const NtfsPublishedSizesCase& c : cases) {
            SCOPED_TRACE(pathOf(c.folder, c.name));
            const DirectoryEntryRef folder = *c.folder != 0 ? sub : root;
            const DirectoryEntryRef file = folder->createFile(status, c.name, 1);
            ASSERT_TRUE(file) << status.code();
            if (*c.folder != 0) {
                // A second name in another folder, made before the data.
                ASSERT_TRUE(root->createHardLink(status, u"link to inner", *file)) << status.code();
            }
            for (const Opening& opening : c.openings) {
                StreamRef stream = file->getStream(status, StreamId(), streamReadWrite, 0);
                ASSERT_TRUE(stream) << status.code();
                for (const auto& [offset, count] : opening.writes) {
                    const std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count), 0x5A);
                    ASSERT_EQ(stream->writeAt(status, offset, bytes.data(), count), count) << status.code();
                }
                if (opening.length >= 0) {
                    stream->setLength(status, opening.length);
                    ASSERT_EQ(status.code(), FilesystemStatus::fsOk);
                }
            }
            // The engine reads the key of a name it finds again.
            const DirectoryEntryRef found = folder->find(status, c.name);
            ASSERT_TRUE(found);
            EXPECT_EQ(found->getSize(), c.size);
        }
        // A named stream's sizes are not the file's.
        const DirectoryEntryRef small = root->find(status, u"small.txt");
        ASSERT_TRUE(small);
        StreamRef side = small->createStream(status, StreamId(1, u"side"), streamReadWrite, 0);
        ASSERT_TRUE(side) << status.code();
        const std::vector<std::uint8_t> bytes(5000, 0x33);
        ASSERT_EQ(side->writeAt(status, 0, bytes.data(), 5000), 5000);
        side.reset();
    }

    EXPECT_EQ(ntfsToolComplaints(image_), "");
    const std::string subDump = dumpOf("/sub");
    ASSERT_NE(subDump.find("Dumping attribute $INDEX_ALLOCATION"), std::string::npos) << subDump;
    // ntfsls sizes a file by its $DATA, not by its key.
    const std::string ls = output("ntfsls -l '" + image_ + "' 2>&1") + output("ntfsls -l -p /sub '" + image_ + "' 2>&1");
    for (const NtfsPublishedSizesCase& c : cases) {
        const std::string path = pathOf(c.folder, c.name);
        SCOPED_TRACE(path);
        const auto size = static_cast<std::uint64_t>(c.size);
        const std::uint64_t allocated = allocationOf(path);
        EXPECT_GE(allocated, size);
        EXPECT_NE(ls.find(" " + std::to_string(size) + " "), std::string::npos) << ls;

        // Every name of the file, in its record and in its parent's keys.
        const auto names = TestSupport::ntfsNamesShown(dumpOf(path));
        std::vector<std::pair<std::string, std::string>> keys; // name, parent dump
        for (const auto& [name, shown] : names) {
            if (shown.where != "$FILE_NAME")
                continue;
            SCOPED_TRACE(name + " " + shown.nameSpace);
            EXPECT_EQ(shown.data, size);
            EXPECT_EQ(shown.allocated, allocated);
            keys.emplace_back(name, name == "link to inner" ? dumpOf("") : (*c.folder != 0 ? subDump : dumpOf("")));
        }
        std::set<std::string> spaces;
        for (const auto& [name, shown] : names)
            if (shown.where == "$FILE_NAME")
                spaces.insert(shown.nameSpace);
        if (ntfsPublishedSizesUtf8(c.name).find("Long Name") != std::string::npos) {
            EXPECT_TRUE(spaces.count("DOS") && spaces.count("Win32")) << "a long name and its DOS alias";
        }
        if (*c.folder != 0) {
            EXPECT_EQ(names.count("link to inner"), 1u);
        }
        EXPECT_FALSE(keys.empty());
        for (const auto& [name, parent] : keys) {
            SCOPED_TRACE("key of " + name);
            const auto shown = TestSupport::ntfsNamesShown(parent);
            const auto [first, end] = shown.equal_range(name);
            ASSERT_NE(first, end);
            for (auto key = first; key != end; ++key) {
                EXPECT_TRUE(key->second.where == "$INDEX_ROOT" || key->second.where == "$INDEX_ALLOCATION");
                EXPECT_EQ(key->second.data, size);
                EXPECT_EQ(key->second.allocated, allocated);
            }
        }
    }
    // The subfolder's file has its keys in INDX blocks, not the root alone.
    bool inBlock = false;
    for (const auto& [name, shown] : TestSupport::ntfsNamesShown(subDump))
        inBlock = inBlock || (name == "Inner Long Name.bin" && shown.where == "$INDEX_ALLOCATION");
    EXPECT_TRUE(inBlock) << subDump;

    // Mounted again, the engine finds each size in the key.
    FileBasedFilesystemRef mounted = mount(mountReadOnly);
    ASSERT_TRUE(mounted);
    FilesystemStatus status;
    const DirectoryEntryRef root = mounted->getRootDirectory();
    const DirectoryEntryRef sub = root->find(status, u"sub");
    ASSERT_TRUE(sub);
    for (const NtfsPublishedSizesCase& c : cases) {
        const DirectoryEntryRef found = (*c.folder != 0 ? sub : root)->find(status, c.name);
        ASSERT_TRUE(found) << ntfsPublishedSizesUtf8(c.name);
        EXPECT_EQ(found->getSize(), c.size) << ntfsPublishedSizesUtf8(c.name);
    }
    const DirectoryEntryRef link = root->find(status, u"link to inner");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->getSize(), 123456);
}

} // namespace
