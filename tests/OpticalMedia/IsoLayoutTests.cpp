/*
 * Checks how short ISO 9660 names are formed, then lays out trees of files as disc images and
 * inspects the result. A tree is filled first, computeIsoLayout gives its files their sectors and
 * returns the total, and buildIsoMetadata fills the buffer that getMetadataBuffer returns, so the
 * calls come in that order. One test joins that buffer with the file contents and reads the image
 * back with external programs. The others look only at sector counts and raw directory bytes.
 */
#include "OpticalMedia/IsoBuilder/IsoLayout.h"

#include "Core/ByteOrder.h"
#include "OpticalTools.h"

#include "Platform/HostFileTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace Tovra {
namespace {

TEST(IsoShortNames, EightThreeNamesStrictlyIncrease)
{
    struct Case {
        const char* longName;
        bool file;
        const char* previous;
        const char* shortName;
    };
    // Each result must sort after the previous name. If the plain short name does not, the
    // previous base is padded with zeros to eight characters and counted up in the order 0-9, A-Z,
    // underscore: B becomes B0000001, and in PROGRAM_ the underscore wraps to 0 and carries M to
    // N. The umlauts take two UTF-8 bytes each, so a cut at eight bytes leaves six letters,
    // _BERL_.
    const Case cases[] = {
        {"B.txt", true, "", "B.TXT;1"},
        {"a.txt", true, "B.TXT;1", "B0000001.TXT;1"},
        {"Program Files", false, "", "PROGRAM_"},
        {"Program Files (x86)", false, "PROGRAM_", "PROGRAN0"},
        {"bootmgr", true, "", "BOOTMGR"},
        {"CDR00001.TOV", true, "", "CDR00001.TOV;1"},
        {"archive.tar.gz", true, "", "ARCHIVE.GZ;1"},
        {"my.dir", false, "", "MY_DIR"},
        {"Überlänge-Name.text", true, "", "_BERL_.TEX;1"},
        {"ZZ", false, "ZZ", "ZZ000001"},
        {"x", false, "ZZZZZZZ_", "ZZZZZZ_0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isoShortName(c.longName, c.file, c.previous), c.shortName) << c.longName;
}

class IsoLayoutTest : public Platform::Testing::HostFolderTest {
protected:
    // The metadata at sector 0 and every placed file at its sector.
    void writeDisc(IsoLayout& layout, IsoImageTree& tree, std::uint32_t sectors, const std::string& path)
    {
        // ASSERT macros return without a value on failure, so this helper has to be void.
        ASSERT_TRUE(buildIsoMetadata(layout, tree));
        std::ofstream disc(path, std::ios::binary);
        std::string image(std::size_t{sectors} * 2048, '\0');
        std::memcpy(image.data(), getMetadataBuffer(layout), std::size_t{layout.metadataSectors} * 2048);
        for (auto& [name, item] : tree.files) {
            auto* file = dynamic_cast<IsoSimpleFile*>(item.get());
            // The source is a path on volume T, and readFile takes names relative to the test
            // folder, so the three characters of "T:\" are dropped.
            const std::string content = readFile(std::get<std::string>(file->source).substr(3));
            std::memcpy(image.data() + std::size_t{file->startSector} * 2048, content.data(), content.size());
        }
        disc.write(image.data(), static_cast<std::streamsize>(image.size()));
    }
};

TEST_F(IsoLayoutTest, ADiscOfSpanFilesReadsBackWithTheTools)
{
    if (!Testing::haveTool("isoinfo") || !Testing::haveTool("iso-read") || !Testing::haveTool("xorriso"))
        GTEST_SKIP() << "isoinfo, iso-read or xorriso is not installed";
    std::string span(300000, '\0');
    // i * 31 alone repeats every 256 bytes and would make all sectors equal; the i / 977 term
    // makes neighbouring sectors differ, so a misplaced one shows in the final comparison.
    for (std::size_t i = 0; i < span.size(); ++i)
        span[i] = static_cast<char>(i * 31 + i / 977);
    writeFile("CDR00001.TOV", span);
    writeFile("CDR00002.TOV", "second span");
    writeFile("A long notes name.txt", "notes");
    IsoImageTree tree;
    tree.volumeLabel = "Tovra image 2026-12-18 with a long label";
    ASSERT_TRUE(addIsoFile(tree, "T:\\CDR00001.TOV", ""));
    ASSERT_TRUE(addIsoFile(tree, "T:\\CDR00002.TOV", ""));
    ASSERT_TRUE(addIsoFile(tree, "T:\\A long notes name.txt", "notes/2026"));
    IsoLayout layout;
    const std::uint32_t sectors = computeIsoLayout(layout, tree);
    ASSERT_GT(sectors, 20u);
    EXPECT_EQ(layout.jolietLPathTableSector, 20u) << "no boot catalogue";
    writeDisc(layout, tree, sectors, dir_ + "/x.iso");

    const std::string info = Testing::toolOutput("isoinfo -d -i '" + dir_ + "/x.iso' 2>&1");
    EXPECT_NE(info.find("Joliet with UCS level 1 found"), std::string::npos) << info;
    EXPECT_NE(info.find("Volume set size is: 1"), std::string::npos) << info;
    EXPECT_NE(info.find("Volume set sequence number is: 1"), std::string::npos) << info;
    // The volume identifier holds 32 characters: the label is cut there, put in upper case, and
    // its dashes become underscores.
    EXPECT_NE(info.find("Volume id: TOVRA IMAGE 2026_12_18 WITH A LO"), std::string::npos) << info;
    EXPECT_NE(info.find("Volume size is: " + std::to_string(sectors)), std::string::npos) << info;

    const std::string listing = Testing::toolOutput("isoinfo -l -J -i '" + dir_ + "/x.iso' 2>&1");
    EXPECT_NE(listing.find("CDR00001.TOV"), std::string::npos) << listing;
    EXPECT_NE(listing.find("A long notes name.txt"), std::string::npos) << listing;
    EXPECT_NE(listing.find("/notes/2026/"), std::string::npos) << listing;
    const std::string plain = Testing::toolOutput("isoinfo -l -i '" + dir_ + "/x.iso' 2>&1");
    EXPECT_NE(plain.find("CDR00002.TOV;1"), std::string::npos) << plain;
    EXPECT_NE(plain.find("A_LONG_N.TXT;1"), std::string::npos) << plain;

    const auto* first = dynamic_cast<IsoSimpleFile*>(tree.files.at("CDR00001.TOV").get());
    const std::string lbas =
        Testing::toolOutput("xorriso -indev '" + dir_ + "/x.iso' -find / -exec report_lba -- 2>/dev/null");
    EXPECT_NE(lbas.find(std::to_string(first->startSector)), std::string::npos) << lbas;
    EXPECT_NE(lbas.find("/CDR00001.TOV"), std::string::npos) << lbas;

    // Without Rock Ridge iso-read names files by their ISO 9660 names, lower case.
    ASSERT_EQ(
        std::system(
            ("iso-read -i '" + dir_ + "/x.iso' -e /cdr00001.tov -o '" + dir_ + "/back.tov' >/dev/null 2>&1").c_str()),
        0);
    EXPECT_EQ(readFile("back.tov"), span);
}

TEST_F(IsoLayoutTest, MetadataThatDoesNotFitItsSectorsIsRefused)
{
    IsoImageTree tree;
    for (int i = 0; i < 6000; ++i) {
        const std::string name = "file-with-a-rather-long-name-" + std::to_string(i) + ".bin";
        auto file = std::make_shared<IsoSimpleFile>(nullptr, 0, 1);
        tree.root->add(name, file);
        // The directory and the flat map share one object, so a sector assigned through either is
        // seen through both.
        tree.files[name] = file;
    }
    IsoLayout incremental;
    // This call is what sets the two layouts apart: asked before anything is computed, the size is
    // fixed at 304 sectors. A Joliet record for a 37-character name takes at least 33 + 74 bytes,
    // padded to 108, so at most 18 fit in a sector and 6000 files need about 330 sectors for that
    // directory alone.
    EXPECT_EQ(getMetadataSectors(incremental), 304);
    EXPECT_EQ(computeIsoLayout(incremental, tree), 0u) << "the directories would pass sector 304";
    EXPECT_FALSE(buildIsoMetadata(incremental, tree));
    EXPECT_FALSE(getMetadataBuffer(incremental));

    IsoLayout whole;
    EXPECT_GT(computeIsoLayout(whole, tree), 304u) << "a whole-tree layout takes the sectors it needs";
    EXPECT_TRUE(buildIsoMetadata(whole, tree));
}

TEST_F(IsoLayoutTest, RootOnlyTreeHasOneRecordPathTablesAndMultiExtentRecords)
{
    IsoImageTree tree;
    writeFile("small.bin", "abc");
    ASSERT_TRUE(addIsoFile(tree, "T:\\small.bin", ""));
    auto huge = std::make_shared<IsoSimpleFile>(nullptr, 0, 5000000000ull);
    tree.root->add("huge.tov", huge);
    tree.files["huge.tov"] = huge;
    IsoLayout layout;
    const std::uint32_t sectors = computeIsoLayout(layout, tree);
    // The root's single path table record is 8 fixed bytes, a one-byte identifier and a padding
    // byte.
    EXPECT_EQ(layout.isoPathTableSize, 10u);
    EXPECT_EQ(layout.jolietPathTableSize, 10u);
    // 5000000000 / 2048 is 2441406.25, rounded up to 2441407 sectors; the three bytes of small.bin
    // take one more.
    EXPECT_EQ(sectors, huge->startSector + 2441407u + 1) << "small.bin after it";
    ASSERT_TRUE(buildIsoMetadata(layout, tree));
    const std::uint8_t* buffer = getMetadataBuffer(layout);
    const std::uint8_t* root = buffer + std::size_t{tree.isoRoot->sector} * 2048;
    EXPECT_EQ(Core::loadLittleEndian32(root + 34 + 2), tree.isoRoot->sector) << "the root's parent is itself";
    // The root's own record and its parent record take 34 bytes each, so the first file's record
    // starts at byte 68.
    const std::uint8_t* record = root + 68;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record + 33), record[32]), "HUGE.TOV;1");
    // Flag 0x80 says that another extent of the same file follows; the last extent has it clear.
    EXPECT_EQ(record[25], 0x80);
    const std::uint8_t* second = record + record[0];
    EXPECT_EQ(second[25], 0x00);
    // A record's length field has 32 bits, so the first extent stops at 2097151 whole sectors,
    // 4294965248 bytes. The second starts right behind it and holds the remaining 705034752 bytes.
    EXPECT_EQ(Core::loadLittleEndian32(second + 2), huge->startSector + 2097151u);
    EXPECT_EQ(Core::loadLittleEndian32(second + 10), 705034752u);
    EXPECT_EQ(Core::loadLittleEndian16(record + 28), 1) << "volume sequence number 1";
}

}
}
