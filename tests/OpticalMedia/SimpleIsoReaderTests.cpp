// The ISO reader on discs that xorriso makes: span files of the root by
// their names, the Joliet view first, the span header of later spans, and a
// disc whose hierarchy loops.
#include "OpticalTools.h"

#include "OpticalMedia/CdrLib.h"
#include "OpticalMedia/IsoReader/SimpleIsoReader.h"

#include "Core/ByteOrder.h"
#include "Platform/HostFileTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace Tovra {
namespace {

using Testing::haveTool;
using Testing::patterned;

TEST(IsoSpanNames, NumbersOfSpanFiles)
{
    const std::pair<const char*, int> cases[] = {
        {"CDR00003.TOV", 3}, {"cdr00012.tov", 12}, {"CDR00002.TOV;1", 2}, {"IMAGE.TOV", 1}, {"IMAGE001.TVS", 2},
        {"image12.tvs", 13}, {"CD.TOV", 1},        {"README.TXT", -1},    {"CDR00001", -1}, {".TOV", -1},
    };
    for (const auto& [name, number] : cases)
        EXPECT_EQ(isoSpanNumber(name), number) << name;
}

class SimpleIsoReaderTest : public Platform::Testing::HostFolderTest {
protected:
    void SetUp() override
    {
        HostFolderTest::SetUp();
        if (!haveTool("xorriso"))
            GTEST_SKIP() << "xorriso is not installed";
    }
    // A disc of the folder "root" made by xorriso (with Joliet unless not).
    std::shared_ptr<SimpleIsoReader> disc(bool joliet = true)
    {
        const std::string command = "xorriso -as mkisofs" + std::string(joliet ? " -J" : "") + " -o '" + dir_ +
                                    "/disc.iso' '" + dir_ + "/root' >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return reader();
    }
    std::shared_ptr<SimpleIsoReader> reader()
    {
        auto reader = std::make_shared<SimpleIsoReader>();
        reader->attach(CDRLIB_GetNewIsoFileICdDrive("T:\\disc.iso"));
        return reader;
    }
    void put(const std::string& path, const std::string& bytes)
    {
        std::filesystem::create_directories(std::filesystem::path(dir_ + "/root/" + path).parent_path());
        std::ofstream(dir_ + "/root/" + path, std::ios::binary) << bytes;
    }
    static std::string all(I_SimpleIsoReader& reader)
    {
        std::string bytes;
        char chunk[5000];
        for (std::int64_t n; (n = reader.read(sizeof chunk, chunk)) > 0;)
            bytes.append(chunk, static_cast<std::size_t>(n));
        return bytes;
    }
};

TEST_F(SimpleIsoReaderTest, SpansOfTheRootAndTheirHeaders)
{
    const std::string third = patterned(70000, 3);
    const std::string fourth = patterned(9000, 4);
    put("CDR00003.TOV", third);
    put("CDR00004.TOV", fourth);
    put("CDR00001.TOV/inside.txt", "a directory of that name");
    put("sub/CDR00002.TOV", "not in the root");
    put("notes.txt", "no span");
    std::shared_ptr<SimpleIsoReader> r = disc();
    ASSERT_TRUE(r->tree().root) << "the Joliet view";
    ASSERT_EQ(r->open(), Ok);
    EXPECT_EQ(r->open(), Error) << "open already";
    int first = 0;
    int last = 0;
    r->getSpanRange(&first, &last);
    EXPECT_EQ(first, 3);
    EXPECT_EQ(last, 4);
    bool skipped = true;
    ASSERT_TRUE(r->openFile(3, &skipped));
    EXPECT_FALSE(skipped);
    EXPECT_EQ(r->fileSize(), 70000);
    EXPECT_EQ(all(*r), third);
    ASSERT_TRUE(r->openFile(4, &skipped));
    EXPECT_TRUE(skipped) << "a later span starts with its span header";
    EXPECT_EQ(all(*r), fourth.substr(512));
    EXPECT_TRUE(r->seek(100));
    char byte = 0;
    EXPECT_EQ(r->read(1, &byte), 1);
    EXPECT_EQ(byte, fourth[100]);
    for (int span : {1, 2, 5}) {
        bool unset = true;
        EXPECT_FALSE(r->openFile(span, &unset)) << span;
        EXPECT_TRUE(unset) << "left as it was";
    }
    r->close();
    EXPECT_EQ(r->read(1, &byte), 0) << "nothing open";
}

TEST_F(SimpleIsoReaderTest, CopiedImagesAndTheIsoViewsVersions)
{
    put("IMAGE.TOV", "first");
    put("IMAGE001.TVS", patterned(600, 9));
    std::shared_ptr<SimpleIsoReader> r = disc(false);
    EXPECT_FALSE(r->tree().root) << "no Joliet view";
    ASSERT_TRUE(r->tree().isoRoot);
    EXPECT_NE(r->tree().isoRoot->children.count("IMAGE.TOV;1"), 0u);
    ASSERT_EQ(r->open(), Ok);
    int first = 0;
    int last = 0;
    r->getSpanRange(&first, &last);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 2);
    ASSERT_TRUE(r->openFile(1, nullptr));
    EXPECT_EQ(all(*r), "first");
}

TEST_F(SimpleIsoReaderTest, ADiscWithoutSpanFilesAndALoopingDisc)
{
    put("sub/deeper/file.txt", "text");
    std::shared_ptr<SimpleIsoReader> r = disc();
    ASSERT_TRUE(r->tree().root);
    EXPECT_EQ(r->open(), NoMedium);

    // The Joliet root's "sub" record pointed back at the root itself.
    std::fstream iso(dir_ + "/disc.iso", std::ios::in | std::ios::out | std::ios::binary);
    std::vector<std::uint8_t> sector(2048);
    for (int n = 16; n < 32 && sector[0] != 2; ++n) {
        iso.seekg(n * 2048);
        iso.read(reinterpret_cast<char*>(sector.data()), 2048);
    }
    ASSERT_EQ(sector[0], 2) << "the supplementary descriptor";
    const std::uint32_t root = Core::loadLittleEndian32(sector.data() + 158);
    iso.seekg(std::streamoff{root} * 2048);
    iso.read(reinterpret_cast<char*>(sector.data()), 2048);
    std::size_t at = 0;
    for (int record = 0; record < 2; ++record)
        at += sector[at];
    ASSERT_NE(sector[at + 25] & 0x02, 0) << "the first child is the directory";
    Core::storeLittleEndian32(sector.data() + at + 2, root);
    iso.seekp(std::streamoff{root} * 2048);
    iso.write(reinterpret_cast<const char*>(sector.data()), 2048);
    iso.close();
    r = reader();
    EXPECT_FALSE(r->tree().root) << "a hierarchy that loops is refused";
    EXPECT_TRUE(r->tree().isoRoot) << "the other view stays";
}

} // namespace
} // namespace Tovra
