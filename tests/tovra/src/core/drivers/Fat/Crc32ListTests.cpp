#include "tovra/src/core/drivers/Fat/Crc32List.h"

#include "EngineErrorFixture.h"
#include "drivers/Fat/FatTestSupport.h"
#include "LogFilesSupport.h"
#include "TestSupport/FileContent.h"
#include "tovra/src/core/drivers/Fat/BPBX.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace Tovra::Testing {
namespace {

FatDirEntry entry(const char* name11, std::uint8_t attributes, std::uint32_t size, std::uint16_t date)
{
    FatDirEntry e{};
    std::memcpy(e.data(), name11, 11);
    e[11] = attributes;
    e[24] = static_cast<std::uint8_t>(date);
    e[25] = static_cast<std::uint8_t>(date >> 8);
    for (int i = 0; i < 4; ++i)
        e[28 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * i));
    return e;
}

constexpr std::uint16_t kMarch9th2005 = (25 << 9) | (3 << 5) | 9;

class Crc32ListTest : public EngineErrorFixture {};

TEST_F(Crc32ListTest, EntryLinesHaveFixedColumns)
{
    EXPECT_EQ(commaNumber(0), "0");
    EXPECT_EQ(commaNumber(999), "999");
    EXPECT_EQ(commaNumber(1000), "1,000");
    EXPECT_EQ(commaNumber(4294967295u), "4,294,967,295");

    const std::string file = crc32EntryLine(entry("README  TXT", 0x03, 1234567, kMarch9th2005), 3735928559u, nullptr);
    EXPECT_EQ(file, "README.TXT    H R   2005-03-09 3735928559     1,234,567 ");
    EXPECT_EQ(file.size(), 56u);
    const std::string dir = crc32EntryLine(entry("SUB        ", 0x10, 0, kMarch9th2005), 0, nullptr);
    EXPECT_EQ(dir, std::string(14, ' ') + "   D  2005-03-09 " + std::string(24, ' ') + " ");

    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    ASSERT_TRUE(readCrc32LineValues(file, crc, size));
    EXPECT_EQ(crc, 3735928559u);
    EXPECT_EQ(size, 1234567u);
    EXPECT_EQ(GetName(file), "README.TXT");
    EXPECT_FALSE(readCrc32LineValues("short", crc, size));
    EXPECT_FALSE(readCrc32LineValues(dir, crc, size));
}

TEST_F(Crc32ListTest, PathLinesAndLongNames)
{
    std::ostringstream out;
    Crc32ListWriter writer(out);
    LongNameAssembly names;
    writer.QrGenCRC32Head();
    FatDirEntry lfn{};
    lfn[0] = 0x41;
    lfn[11] = 0x0F;
    const char16_t text[] = u"Long name.txt";
    const int offsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (int i = 0; i < 13; ++i)
        lfn[static_cast<std::size_t>(offsets[i])] = static_cast<std::uint8_t>(text[i]);
    writer.QrGenCRC32File(0, "\\", lfn, 0, names, false);
    writer.QrGenCRC32File(0, "\\", entry("LONGNA~1TXT", 0x20, 10, kMarch9th2005), 7, names, false);
    writer.QrGenCRC32File(0, "\\", entry("PLAIN   TXT", 0x20, 0, 0), 0, names, false);
    writer.QrGenCRC32File(1, "\\SUB\\", entry("SUB        ", 0x10, 0, 0), 0, names, false);
    writer.QrGenCRC32File(1, "\\SUB\\", entry("IN      BIN", 0x20, 5, 0), 9, names, false);
    writer.endOfListing();
    writer.QrGenCRC32File(0, "\\", entry("AFTER   TXT", 0x20, 1, 0), 1, names, false);
    std::istringstream lines(out.str());
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);)
        got.push_back(line);
    ASSERT_EQ(got.size(), 8u);
    EXPECT_EQ(got[0], "\\");
    EXPECT_EQ(got[1].substr(56), "Long name.txt");
    EXPECT_EQ(got[2].size(), 56u); // the long name is used once
    EXPECT_EQ(got[3], "\\SUB\\");
    EXPECT_EQ(GetName(got[5]), "IN.BIN");
    EXPECT_EQ(got[6], "\\");
    EXPECT_EQ(GetName(got[7]), "AFTER.TXT");
}

// The date and size columns of a file mcopy puts on a volume with its time kept.
TEST_F(Crc32ListTest, LineOfAFileFromMcopy)
{
    TempFolder folder("tovracrcl");
    const std::string image = folder.file("v.img");
    const std::string data = folder.file("data.bin");
    std::ofstream(data, std::ios::binary) << std::string(123456, 'z');
    if (runQuietly("truncate -s 16M " + image) != 0 || runQuietly("mkfs.fat -F 16 " + image) != 0)
        GTEST_SKIP() << "mkfs.fat is not available";
    ASSERT_EQ(runQuietly("touch -d '2005-03-09 10:20:30' " + data + " && mcopy -m -i " + image + " " + data +
                         " ::DATA.BIN && mattrib -i " + image + " +r +h ::DATA.BIN"),
              0);
    std::vector<std::uint8_t> bytes = TestSupport::fileContent<std::vector<std::uint8_t>>(image);
    BPBX b;
    GetBPBX(b, bytes.data());
    const std::size_t root = (b.reservedSectors + static_cast<std::size_t>(b.numberOfFats) * b.sectorsPerFat) * 512;
    FatDirEntry e{};
    for (std::size_t at = root; at < root + 32u * b.rootEntries; at += 32)
        if (std::memcmp(bytes.data() + at, "DATA    BIN", 11) == 0)
            std::memcpy(e.data(), bytes.data() + at, 32);
    ASSERT_EQ(e[0], 'D');
    EXPECT_EQ(crc32EntryLine(e, 42, nullptr), "DATA.BIN      H R   2005-03-09         42       123,456 ");
}

} // namespace
} // namespace Tovra::Testing
