/*
 * Checks the items of a disc tree: how files split into extents and parts, how directory sizes
 * follow from their records, how host files are placed in a tree, and how directories are read
 * back from a disc. For the reading tests small images are built record by record in memory, saved
 * in the temporary folder and named in gDisc. readDirectoryRecords then fetches each directory
 * through the discContent callback, which opens that image and moves to the directory's sector. A
 * last test reads a Joliet tree made by xorriso, when it is installed.
 */
#include "OpticalMedia/IsoTree/IsoItem.h"

#include "OpticalMedia/Iostream/fstream.h"

#include "Core/ByteOrder.h"
#include "Platform/HostFileTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace Tovra {
namespace {

TEST(IsoItems, ExtentsOfLargeAndEmptyFiles)
{
    struct Case {
        std::uint64_t size;
        std::uint16_t extents;
        std::uint32_t lastStart, lastLength;
    };
    // An extent holds at most 4294965248 bytes, which is 2097151 whole sectors, so that its length
    // fits 32 bits and the next extent begins on a sector boundary. 5000000000 bytes leave
    // 705034752 for a second extent, starting at 500 + 2097151. An empty file has no extent at
    // all.
    for (const Case& c : {Case{5000000000ull, 2, 500 + 2097151, 705034752}, Case{4294965248ull, 1, 500, 4294965248u},
                          Case{0, 0, 0, 0}, Case{1, 1, 500, 1}}) {
        IsoSimpleFile file(nullptr, 500, c.size);
        EXPECT_EQ(file.extentCount, c.extents) << c.size;
        if (c.extents > 0) {
            EXPECT_EQ(file.getExtentStart(0), 500u);
            EXPECT_EQ(file.getExtentStart(c.extents - 1), c.lastStart) << c.size;
            EXPECT_EQ(file.getExtentLength(c.extents - 1), c.lastLength) << c.size;
        }
        EXPECT_EQ(file.getExtentLength(c.extents), 0u) << "past the last extent";
    }
    IsoSimpleFile file(nullptr, 500, 10000);
    // The offset is passed in and replaced: the call returns the sector that holds it and leaves
    // in it the bytes from there to the end of the extent. For 3000 that is sector 500 + 1 and
    // 10000 - 3000 = 7000.
    std::uint64_t offset = 3000;
    EXPECT_EQ(file.sectorForOffset(offset), 501u);
    EXPECT_EQ(offset, 7000u);
    // An offset equal to the size is already outside, which gives 0 for both results.
    offset = 10000;
    EXPECT_EQ(file.sectorForOffset(offset), 0u);
    EXPECT_EQ(offset, 0u);

    // Parts in the order of their offsets, whatever their keys' text order.
    IsoComplexFile parts;
    // The first part is 9 sectors long and the others one each, so they begin at sectors 0, 9 and
    // 10 of the file. As text, "10" would sort before "9".
    for (std::uint32_t sector : {100u, 300u, 900u})
        parts.addPart(std::make_shared<IsoSimpleFile>(nullptr, sector, sector == 100 ? 9 * 2048 : 2048));
    EXPECT_EQ(parts.extentCount, 3);
    EXPECT_EQ(parts.getExtentStart(2), 900u) << "the part at offset 20480 after the one at 18432";
    EXPECT_EQ(parts.getSize(), 11u * 2048);
    // 100 bytes into the second part, whose data lies at sector 300.
    offset = 9 * 2048 + 100;
    EXPECT_EQ(parts.sectorForOffset(offset), 300u);
    EXPECT_EQ(std::dynamic_pointer_cast<IsoSimpleFile>(parts.getLastPart())->startSector, 900u);
}

TEST(IsoItems, DirectorySizeCountsTheRecordsThatAreWritten)
{
    auto plain = std::make_shared<IsoDirectory>(false);
    auto joliet = std::make_shared<IsoDirectory>(true);
    for (int i = 0; i < 60; ++i) {
        char name[16];
        // The name has 13 bytes, so a record takes 33 + 13 = 46 with no padding byte.
        std::snprintf(name, sizeof name, "FILE%04d.TX;1", i);
        auto file = std::make_shared<IsoSimpleFile>(nullptr, 0, 10);
        plain->add(name, file);
    }
    // 68 + 43 * 46 = 2046 bytes fit the first sector. A record may not cross into the next one, so
    // the remaining 17 start at 2048 and end at 2048 + 782 = 2830.
    EXPECT_EQ(plain->getSize(), 2830u) << "43 records after the 68 bytes, the 44th on the next sector";
    // Joliet names take two bytes per character, so 111 characters are 222 bytes, just over the
    // bound.
    joliet->add(std::string(111, 'x'), std::make_shared<IsoSimpleFile>(nullptr, 0, 10));
    joliet->add("kept", std::make_shared<IsoSimpleFile>(nullptr, 0, 10));
    joliet->add("empty", std::make_shared<IsoSimpleFile>(nullptr, 0, 0));
    EXPECT_EQ(joliet->getSize(), 68u + 33 + 8 + 1) << "names over 220 bytes and empty files get no record";
    EXPECT_THROW(joliet->find("absent"), std::out_of_range);
    auto other = std::make_shared<IsoSimpleFile>(nullptr, 7, 1);
    // Adding under a name already in use replaces the item.
    joliet->add("kept", other);
    EXPECT_EQ(joliet->find("kept"), other);
}

class IsoTreeTest : public Platform::Testing::HostFolderTest {};

TEST_F(IsoTreeTest, FilesArePlacedInDirectoriesMadeOnTheWay)
{
    writeFile("a.tov", std::string(5000, 'a'));
    writeFile("boot.img", std::string(1474560, 'b'));
    IsoImageTree tree;
    // The path differs in case from the one added later, and the two must still match.
    tree.bootImagePath = "t:\\BOOT.IMG";
    tree.bootEmulation = true;
    // Both kinds of slash separate directories, and those at the ends are ignored; missing
    // directories are created.
    EXPECT_TRUE(addIsoFile(tree, "T:\\a.tov", "/one\\two/"));
    auto two = makeIsoDirectoryPath(tree, "one/two");
    ASSERT_TRUE(two);
    EXPECT_EQ(two->find("a.tov")->getSize(), 5000u);
    EXPECT_EQ(tree.files.at("a.tov"), two->find("a.tov"));
    // A directory refers to its parent through a weak pointer, so parent and child do not keep
    // each other alive.
    EXPECT_EQ(two->parent.lock(), makeIsoDirectoryPath(tree, "one"));
    EXPECT_FALSE(makeIsoDirectoryPath(tree, "one/two/a.tov/x")) << "a file on the way";
    EXPECT_FALSE(addIsoFile(tree, "T:\\two", "one")) << "the name is a directory";

    writeFile("a.tov", std::string(7000, 'a'));
    EXPECT_TRUE(addIsoFile(tree, "T:\\a.tov", "one/two"));
    EXPECT_EQ(two->find("a.tov")->getSize(), 7000u) << "the same item, its size anew";
    // A file that is missing on the host is still entered, with size 0; the failure shows when its
    // content is opened.
    EXPECT_TRUE(addIsoFile(tree, "T:\\missing.tov", ""));
    EXPECT_EQ(tree.root->find("missing.tov")->getSize(), 0u);
    EXPECT_FALSE(openItemContent(tree.root->find("missing.tov")));

    EXPECT_TRUE(addIsoFile(tree, "T:\\boot.img", ""));
    EXPECT_EQ(tree.bootImage, tree.root->find("boot.img"));
    // Emulation was asked for and the image has the size of a 1.44 MB floppy, hence media type 2
    // beside the bootable bit.
    EXPECT_EQ(tree.bootImage->bootFlags, 0x82);
    // This item has the boot image as its source, so opening it must lead on to the host file
    // behind that image.
    auto content = openItemContent(std::make_shared<IsoSimpleFile>(tree.bootImage));
    ASSERT_TRUE(content);
    EXPECT_EQ(content->get(), 'b');
}

// Directory content read from an image file, for the records reader.
std::string gDisc;
// Each call opens the image named by gDisc anew, so a test must set the name and write the file
// before it reads. An item that is not a directory, or an image that does not open, gives null.
std::unique_ptr<Iostream::istream> discContent(const std::shared_ptr<IsoItem>& item)
{
    auto directory = std::dynamic_pointer_cast<IsoDirectory>(item);
    auto stream = std::make_unique<Iostream::ifstream>(gDisc.c_str(), Iostream::kBinary);
    if (!directory || !stream->isOpen())
        return nullptr;
    stream->seekg(std::int64_t{directory->sector} * 2048);
    return stream;
}

void putRecord(std::vector<BYTE>& disc, std::size_t& at, std::uint32_t sector, std::uint32_t length, BYTE flags,
               const std::string& name)
{
    const std::size_t n = name.size();
    // A record is 33 bytes and the name, with one more byte when the name's length is even, so
    // that the total is even: "A.TXT;1" gives 40, "SELF" gives 38.
    const std::size_t size = 33 + n + (n % 2 == 0 ? 1 : 0);
    disc[at] = static_cast<BYTE>(size);
    Core::storeLittleEndian32(&disc[at + 2], sector);
    // ISO 9660 keeps the sector in both byte orders, one after the other.
    Core::storeBigEndian32(&disc[at + 6], sector);
    Core::storeLittleEndian32(&disc[at + 10], length);
    disc[at + 25] = flags;
    disc[at + 32] = static_cast<BYTE>(n);
    std::copy(name.begin(), name.end(), disc.begin() + static_cast<std::ptrdiff_t>(at + 33));
    // Moving the caller's position on lets records be written one behind the other.
    at += size;
}

// Directories at sectors 20, 21, ...: each holds its self and parent entries
// and the records given.
struct CraftedDirectory {
    std::uint32_t sector;
    // Sector, length, flags and name, in the order putRecord takes them.
    std::vector<std::tuple<std::uint32_t, std::uint32_t, BYTE, std::string>> records;
};

void writeCrafted(const std::string& path, const std::vector<CraftedDirectory>& directories)
{
    // The image has 200 zeroed sectors, so directories must lie below sector 200. The zeros behind
    // the last record have a length byte of 0 and so mark the end.
    std::vector<BYTE> disc(2048 * 200, 0);
    for (const CraftedDirectory& directory : directories) {
        std::size_t at = std::size_t{directory.sector} * 2048;
        // The names of these two entries are the single bytes 0 and 1, built by count because a
        // literal "\0" would give an empty string. Both point at the directory itself, so the
        // reader has to pass over them or it would find a loop in each directory.
        putRecord(disc, at, directory.sector, 2048, 0x02, std::string(1, '\0'));
        putRecord(disc, at, directory.sector, 2048, 0x02, std::string(1, '\1'));
        for (const auto& [sector, length, flags, name] : directory.records)
            putRecord(disc, at, sector, length, flags, name);
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(disc.data()), disc.size());
}

TEST_F(IsoTreeTest, RecordsMakeFilesDirectoriesAndMultiExtentFiles)
{
    // Flag 0x02 marks a directory and 0x80 says that another extent of the same file follows. The
    // two BIG.TOV records thus become one file of 2048 + 10 = 2058 bytes.
    writeCrafted(dir_ + "/disc.iso", {{20,
                                       {{30, 100, 0x00, "A.TXT;1"},
                                        {31, 2048, 0x80, "BIG.TOV;1"},
                                        {32, 10, 0x00, "BIG.TOV;1"},
                                        {21, 2048, 0x02, "SUB"}}},
                                      {21, {{40, 7, 0x00, "INNER.TXT;1"}}}});
    gDisc = "T:\\disc.iso";
    auto root = std::make_shared<IsoDirectory>(std::shared_ptr<IsoVolume>(), 20, 2048, false);
    ASSERT_TRUE(readDirectoryRecords(root, discContent));
    EXPECT_EQ(root->find("A.TXT;1")->getSize(), 100u);
    auto big = root->find("BIG.TOV;1");
    EXPECT_EQ(big->getSize(), 2058u);
    EXPECT_EQ(big->extentCount, 2);
    EXPECT_EQ(big->getExtentStart(1), 32u);
    auto sub = std::dynamic_pointer_cast<IsoDirectory>(root->find("SUB"));
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->find("INNER.TXT;1")->getExtentStart(0), 40u);
    EXPECT_EQ(sub->parent.lock(), root);
}

TEST_F(IsoTreeTest, ALoopingOrTooDeepHierarchyIsRefused)
{
    gDisc = "T:\\loop.iso";
    // SUB holds a directory whose extent is the root's.
    writeCrafted(dir_ + "/loop.iso", {{20, {{21, 2048, 0x02, "SUB"}}}, {21, {{20, 2048, 0x02, "BACK"}}}});
    auto root = std::make_shared<IsoDirectory>(std::shared_ptr<IsoVolume>(), 20, 2048, false);
    EXPECT_FALSE(readDirectoryRecords(root, discContent));
    // A directory that names itself.
    writeCrafted(dir_ + "/loop.iso", {{20, {{20, 2048, 0x02, "SELF"}}}});
    root = std::make_shared<IsoDirectory>(std::shared_ptr<IsoVolume>(), 20, 2048, false);
    EXPECT_FALSE(readDirectoryRecords(root, discContent));
    // A chain deeper than the bound, each level a new extent.
    std::vector<CraftedDirectory> chain;
    // No extent occurs twice here, so the refusal can come from the depth alone and not from the
    // check for loops.
    for (std::uint32_t i = 0; i < kIsoMostDirectoryDepth + 5; ++i)
        chain.push_back({20 + i, {{21 + i, 2048, 0x02, "D"}}});
    chain.push_back({20 + kIsoMostDirectoryDepth + 5, {}});
    writeCrafted(dir_ + "/loop.iso", chain);
    root = std::make_shared<IsoDirectory>(std::shared_ptr<IsoVolume>(), 20, 2048, false);
    EXPECT_FALSE(readDirectoryRecords(root, discContent));
    // Cut to sectors 20 to 29, the chain needs an empty directory at 30 to end in, since the last
    // one kept still points there.
    chain.resize(10);
    chain.push_back({30, {}});
    writeCrafted(dir_ + "/loop.iso", chain);
    root = std::make_shared<IsoDirectory>(std::shared_ptr<IsoVolume>(), 20, 2048, false);
    EXPECT_TRUE(readDirectoryRecords(root, discContent)) << "ten levels are read";
}

bool haveXorriso()
{
    return std::system("command -v xorriso >/dev/null 2>&1") == 0;
}

TEST_F(IsoTreeTest, TheJolietTreeOfAnXorrisoDisc)
{
    if (!haveXorriso())
        GTEST_SKIP() << "xorriso is not installed";
    std::filesystem::create_directories(dir_ + "/src/sub/deeper");
    writeFile("src/CDR00003.TOV", "three");
    writeFile("src/CDR00004.TOV", "four!");
    writeFile("src/sub/deeper/Long file name.txt", "long");
    // A directory named like a file shows that the kind is taken from the record and not from the
    // name.
    std::filesystem::create_directories(dir_ + "/src/CDR00001.TOV");
    const std::string command = "xorriso -as mkisofs -quiet -J -o '" + dir_ + "/x.iso' '" + dir_ + "/src' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    gDisc = "T:\\x.iso";
    std::vector<BYTE> descriptor(2048);
    // The descriptors start at sector 16, so this is the second one.
    std::ifstream(dir_ + "/x.iso", std::ios::binary)
        .seekg(17 * 2048)
        .read(reinterpret_cast<char*>(descriptor.data()), 2048);
    ASSERT_EQ(descriptor[0], 2) << "the Joliet descriptor follows the primary one";
    // The root directory's record is embedded at byte 156 of the descriptor and has the same
    // fields as other records: sector at 2, length at 10.
    const std::uint32_t rootSector = Core::loadLittleEndian32(&descriptor[156 + 2]);
    const std::uint32_t rootLength = Core::loadLittleEndian32(&descriptor[156 + 10]);
    auto root = std::make_shared<IsoDirectory>(std::shared_ptr<IsoVolume>(), rootSector, rootLength, true);
    ASSERT_TRUE(readDirectoryRecords(root, discContent));
    EXPECT_EQ(root->find("CDR00003.TOV")->getSize(), 5u);
    EXPECT_EQ(root->find("CDR00004.TOV")->getSize(), 5u);
    EXPECT_TRUE(root->find("CDR00001.TOV")->isDirectory());
    auto sub = std::dynamic_pointer_cast<IsoDirectory>(root->find("sub"));
    ASSERT_TRUE(sub);
    auto deeper = std::dynamic_pointer_cast<IsoDirectory>(sub->find("deeper"));
    ASSERT_TRUE(deeper);
    // The long name comes back with its blanks and lower case and without a version suffix, as it
    // was on the host.
    EXPECT_EQ(deeper->find("Long file name.txt")->getSize(), 4u);
}

}
}
