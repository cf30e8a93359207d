/*
 * Writes disc images through IsoFileMedia and reads them back, both as raw bytes and with outside
 * ISO tools. The data begins at sector 304, with the sectors before it set aside for the metadata,
 * and a write to address 0 asks for the next free sector instead of storing anything. Two ways to
 * fill a disc are covered: laying out a finished tree and then writing it, and streaming runs
 * first and describing them in a tree afterwards. Both start with startWrite and finish with
 * endWrite.
 */
#include "OpticalMedia/Media/IsoFileMedia.h"

#include "Platform/HostFileTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace Tovra {
namespace {

class IsoFileMediaTest : public Platform::Testing::HostFolderTest {
protected:
    static bool have(const char* tool)
    {
        // The shell's own lookup answers with exit status 0 when the tool is found; its output is
        // thrown away.
        return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
    }
    static std::string pattern(std::size_t n, unsigned seed)
    {
        std::string data(n, '\0');
        for (std::size_t i = 0; i < n; ++i)
            data[i] = static_cast<char>(i * seed + i / 509);
        return data;
    }
};

TEST_F(IsoFileMediaTest, SectorWritesFollowTheNextSector)
{
    IsoFileMedia media("T:\\m.iso");
    // Started at a value that is neither answer, so that both the 304 and the later 0 are seen to
    // be stored.
    std::uint32_t next = 1;
    EXPECT_EQ(media.writeSectors(0, 16, nullptr, &next), Failed);
    EXPECT_EQ(next, 304u) << "the data starts behind the metadata";
    const std::string run = pattern(16 * 2048, 7);
    EXPECT_EQ(media.writeSectors(304, 16, run.data(), &next), Ok);
    EXPECT_EQ(next, 0u);
    EXPECT_EQ(media.nextSector(), 320u);
    EXPECT_EQ(media.writeSectors(400, 1, run.data(), &next), Ok);
    EXPECT_EQ(media.nextSector(), 320u) << "a write elsewhere does not move it";
    // 304 * 2048 = 622592 is the byte offset of the run in the image file, and 16 * 2048 = 32768
    // its length.
    EXPECT_EQ(readFile("m.iso").substr(622592, 32768), run);

    std::vector<char> back(2048);
    EXPECT_EQ(media.readSectors(305, 1, back.data()), Ok);
    EXPECT_EQ(std::string(back.data(), 2048), run.substr(2048, 2048));
    // The image ends behind sector 400, the last one written, so 500 is out of range; an image
    // file that does not exist gives a different result, NoMedium.
    EXPECT_EQ(media.readSectors(500, 1, back.data()), ReadFailed);

    IsoFileMedia missing("T:\\none.iso");
    EXPECT_EQ(missing.readSectors(0, 1, back.data()), NoMedium);
    EXPECT_FALSE(exists("none.iso"));
}

TEST_F(IsoFileMediaTest, ATreeWrittenWholeReadsBackWithTheTools)
{
    if (!have("isoinfo") || !have("iso-read"))
        GTEST_SKIP() << "isoinfo or iso-read is not installed";
    const std::string span = pattern(5000, 13);
    writeFile("CDR00001.TOV", span);
    writeFile("CDR00002.TOV", pattern(70000, 3));
    IsoImageTree tree;
    tree.volumeLabel = "Disc 1";
    ASSERT_TRUE(addIsoFile(tree, "T:\\CDR00001.TOV", ""));
    ASSERT_TRUE(addIsoFile(tree, "T:\\CDR00002.TOV", ""));
    IsoFileMedia media("T:\\whole.iso");
    // The layout gives the files their start sectors and must come before any writing, as those
    // sectors are what the writes are checked against.
    const std::uint32_t sectors = computeIsoLayout(media.layout(), tree);
    ASSERT_GT(sectors, 0u);
    ASSERT_EQ(media.startWrite(), Ok);

    // Out of order: nothing written.
    auto second = std::dynamic_pointer_cast<IsoSimpleFile>(tree.files.at("CDR00002.TOV"));
    std::uint64_t done = 0;
    // The first file's sectors come next on the disc, so the second cannot be written yet.
    EXPECT_EQ(media.writeFile(second, "CDR00002.TOV", &done, 0, nullptr), Failed);

    // 75000 is the sum of the two file sizes, 5000 + 70000.
    ASSERT_EQ(media.writeTree(tree, 75000, nullptr), Ok);
    ASSERT_EQ(media.endWrite(tree, nullptr), Ok);
    const std::string disc = readFile("whole.iso");
    EXPECT_EQ(disc.size(), std::size_t{sectors} * 2048);
    // 5000 bytes take three sectors, 6144 bytes, which leaves 1144 to be zero.
    const auto* first = dynamic_cast<IsoSimpleFile*>(tree.files.at("CDR00001.TOV").get());
    EXPECT_EQ(disc.substr(std::size_t{first->startSector} * 2048 + 5000, 1144), std::string(1144, '\0'))
        << "the rest of the last sector is zero";
    ASSERT_EQ(
        std::system(("iso-read -i '" + dir_ + "/whole.iso' -e /cdr00001.tov -o '" + dir_ + "/back.tov' >/dev/null 2>&1")
                        .c_str()),
        0);
    EXPECT_EQ(readFile("back.tov"), span);
}

TEST_F(IsoFileMediaTest, StreamedSpansBehindTheMetadataAreListed)
{
    if (!have("isoinfo") || !have("iso-read") || !have("xorriso"))
        GTEST_SKIP() << "isoinfo, iso-read or xorriso is not installed";
    IsoFileMedia media("T:\\spans.iso");
    ASSERT_EQ(media.startWrite(), Ok);
    IsoImageTree tree;
    tree.volumeLabel = "Spans";
    const std::string spans[2] = {pattern(100000, 5), pattern(3000, 11)};
    for (int i = 0; i < 2; ++i) {
        std::uint32_t start = 0;
        // Failed is the expected answer to the question for the next sector: 304 for the first
        // span and, as 100000 bytes take 49 sectors, 353 for the second.
        ASSERT_EQ(media.writeSectors(0, 1, nullptr, &start), Failed);
        std::string run = spans[i];
        // Runs are written in whole sectors, so the copy is padded with zeros; the original span
        // keeps its length.
        run.resize((run.size() + 2047) / 2048 * 2048, '\0');
        const auto count = static_cast<std::uint16_t>(run.size() / 2048);
        ASSERT_EQ(media.writeSectors(start, count, run.data(), nullptr), Ok);
        auto file = std::make_shared<IsoComplexFile>();
        // The part gets the true length and not the padded one, so the file listed on the disc
        // ends with the data.
        file->addPart(std::make_shared<IsoSimpleFile>(nullptr, start, spans[i].size()));
        const std::string name = "CDR0000" + std::to_string(i + 1) + ".TOV";
        // The file is entered both in the root directory and in the tree's list by name, as no
        // addIsoFile call does it here.
        tree.root->add(name, file);
        tree.files[name] = file;
    }
    ASSERT_EQ(media.endWrite(tree, nullptr), Ok);
    const std::string listing = [&] {
        std::string text;
        if (FILE* pipe = ::popen(
                ("xorriso -indev '" + dir_ + "/spans.iso' -find / -exec report_lba -- 2>/dev/null").c_str(), "r")) {
            char chunk[4096];
            std::size_t n = 0;
            while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
                text.append(chunk, n);
            ::pclose(pipe);
        }
        return text;
    }();
    EXPECT_NE(listing.find("/CDR00001.TOV"), std::string::npos) << listing;
    EXPECT_NE(listing.find("304"), std::string::npos) << listing;
    ASSERT_EQ(
        std::system(("iso-read -i '" + dir_ + "/spans.iso' -e /cdr00002.tov -o '" + dir_ + "/two.tov' >/dev/null 2>&1")
                        .c_str()),
        0);
    // The tool returns exactly 3000 bytes, without the 1096 zeros that fill the second sector.
    EXPECT_EQ(readFile("two.tov"), spans[1]);
}

}
}
