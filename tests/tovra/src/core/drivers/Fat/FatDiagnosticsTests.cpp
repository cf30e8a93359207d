/*
 * Checks the text forms of FAT directory data and the reading of long file names. Hand-made
 * 32-byte entries go through the formatters, LongNameAssembly and Xtrace, and the results, error
 * numbers and report text are compared. The last test feeds LongNameAssembly the root directory of
 * a volume that mkfs.fat and mcopy wrote. The assembly keeps state between calls, so entries must
 * arrive in disk order, highest piece first.
 */
#include "tovra/src/core/drivers/Fat/FatDiagnostics.h"

#include "LogFilesSupport.h"
#include "EngineErrorFixture.h"
#include "TestSupport/FileContent.h"
#include "tovra/src/core/drivers/Fat/BPBX.h"
#include "tovra/src/core/drivers/Fat/FatFileFilter.h"
#include "tovra/src/core/base/GError.h"

#include "ErrorCodeOf.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace Tovra::Testing {
namespace {


using Entry = std::array<std::uint8_t, 32>;

// The long-name entries of name in on-disk order (last piece first), sequence of count pieces.
std::vector<Entry> longNameEntries(const std::u16string& name, unsigned count)
{
    // Byte offsets of the 13 UTF-16 units in a long-name entry; the gaps hold the sequence number,
    // attribute, type, checksum and cluster fields.
    static constexpr int kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    std::vector<Entry> entries;
    for (unsigned piece = count; piece >= 1; --piece) {
        Entry e{};
        e.fill(0xFF);
        // The highest piece comes first on disk and carries 0x40: with count 3 the first bytes are
        // 0x43, 0x02, 0x01.
        e[0] = static_cast<std::uint8_t>(piece | (piece == count ? 0x40 : 0));
        e[11] = 0x0F;
        e[12] = 0;
        e[26] = e[27] = 0;
        for (int i = 0; i < 13; ++i) {
            const std::size_t at = (piece - 1) * 13 + static_cast<std::size_t>(i);
            // One zero unit ends the name and 0xFFFF pads the rest: "abc" in one piece gives three
            // letters, a zero and nine 0xFFFF. A name that exactly fills its pieces gets no
            // terminator.
            const char16_t c = at < name.size() ? name[at] : at == name.size() ? u'\0' : u'\xFFFF';
            e[static_cast<std::size_t>(kOffsets[i])] = static_cast<std::uint8_t>(c);
            e[static_cast<std::size_t>(kOffsets[i] + 1)] = static_cast<std::uint8_t>(c >> 8);
        }
        entries.push_back(e);
    }
    return entries;
}

class FatDiagnosticsTest : public EngineErrorFixture {};

TEST_F(FatDiagnosticsTest, AttributesAndDates)
{
    EXPECT_EQ(FmtAttrib(0), "      ");
    EXPECT_EQ(FmtAttrib(0x20), "      ");
    // Each attribute has a fixed column in the order H, S, R, D, V, *. So 0x03 (read-only and
    // hidden) leaves the S column blank, and 0x20 alone shows nothing.
    EXPECT_EQ(FmtAttrib(0x03), "H R   ");
    EXPECT_EQ(FmtAttrib(0x16), "HS D  ");
    EXPECT_EQ(FmtAttrib(0x88), "    V*");
    EXPECT_EQ(FmtDate(0), "1980-00-00");
    // Years count from 1980 in the top seven bits, then four bits of month and five of day: 25, 3,
    // 9 reads as 2005-03-09. A zero month or day is printed as it is.
    EXPECT_EQ(FmtDate(static_cast<std::uint16_t>((25 << 9) | (3 << 5) | 9)), "2005-03-09");
    EXPECT_EQ(FmtDate(static_cast<std::uint16_t>((127 << 9) | (12 << 5) | 31)), "2107-12-31");
}

TEST_F(FatDiagnosticsTest, LongNameSequences)
{
    {
        SCOPED_TRACE("two pieces");
        LongNameAssembly names;
        // The name has 27 characters: 13 in each of the first two pieces and one in the third.
        for (const Entry& e : longNameEntries(u"A rather long file name.txt", 3))
            names.FmtLongName(e.data());
        EXPECT_TRUE(names.valid());
        EXPECT_FALSE(names.wide());
        EXPECT_EQ(names.narrow(), "A rather long file name.txt");
    }
    {
        SCOPED_TRACE("twenty pieces, the longest VFAT writes");
        const std::u16string longest(255, u'x');
        LongNameAssembly names;
        for (const Entry& e : longNameEntries(longest, 20))
            names.FmtLongName(e.data());
        EXPECT_TRUE(names.valid());
        EXPECT_EQ(names.text(), longest);
    }
    {
        SCOPED_TRACE("more than twenty pieces is a bad name");
        LongNameAssembly names;
        // 270 characters need 21 pieces. The rejected sequence must also be closed, so that a
        // later entry cannot continue it.
        for (const Entry& e : longNameEntries(std::u16string(270, u'y'), 21))
            names.FmtLongName(e.data());
        EXPECT_FALSE(names.valid());
        EXPECT_FALSE(names.isOpen());
    }
    {
        SCOPED_TRACE("a character above 255");
        LongNameAssembly names;
        // U+00E9 still fits in a byte; U+4E2D does not and makes the name wide.
        for (const Entry& e : longNameEntries(u"caf\u00e9 \u4e2d.txt", 1))
            names.FmtLongName(e.data());
        EXPECT_TRUE(names.valid());
        EXPECT_TRUE(names.wide());
        EXPECT_EQ(names.narrow(), "?V");
    }
    {
        SCOPED_TRACE("a skipped sequence number leaves the sequence open");
        LongNameAssembly names;
        auto entries = longNameEntries(u"0123456789abcdefghijklmnopqrstuvwxyz", 3);
        names.FmtLongName(entries[0].data());
        // entries[0] is piece 3 and entries[2] is piece 1, so piece 2 is still awaited. Piece 1 is
        // ignored here and has to be sent again after piece 2.
        names.FmtLongName(entries[2].data());
        EXPECT_TRUE(names.isOpen());
        EXPECT_FALSE(names.valid());
        names.FmtLongName(entries[1].data());
        names.FmtLongName(entries[2].data());
        EXPECT_TRUE(names.valid());
    }
    {
        SCOPED_TRACE("a first entry without the last-piece bit");
        LongNameAssembly names;
        auto entries = longNameEntries(u"abc", 1);
        entries[0][0] = 1;
        names.FmtLongName(entries[0].data());
        EXPECT_FALSE(names.isOpen());
        EXPECT_FALSE(names.valid());
    }
}

TEST_F(FatDiagnosticsTest, XtraceStopsAtMalformedEntries)
{
    Entry lfn = longNameEntries(u"abc", 1)[0];
    // A long-name entry must have zero in its cluster field at byte 26; a nonzero value is what
    // raises 19070.
    lfn[26] = 5;
    FatDiagnostics d;
    EXPECT_EQ(errorCodeOf([&] { d.Xtrace(1, 3, 7, lfn.data(), nullptr); }), 19070);
    std::ostringstream report;
    d.writeXtraceReport(report, "Xtrace: A_HSRV and start_cluster");
    EXPECT_NE(report.str().find("Xtrace: 1 3 7 "), std::string::npos);
    // The dump starts with 0x41, the single piece number 1 with the last-piece bit, and continues
    // in rows of 16 bytes.
    EXPECT_NE(report.str().find("000: 41 "), std::string::npos);
    EXPECT_NE(report.str().find("016: "), std::string::npos);
    std::ostringstream other;
    // The report is written for the Xtrace error text; with another message the stream stays empty
    // although the entry was recorded.
    d.writeXtraceReport(other, "Some other error");
    EXPECT_TRUE(other.str().empty());

    Entry bad{};
    std::memcpy(bad.data(), "BADENTRYTXT", 11);
    // 0x3F sets the volume and directory bits together and is not the 0x0F of a long name, so this
    // is a bad entry with its own number.
    bad[11] = 0x3F;
    FatDiagnostics d3;
    EXPECT_EQ(errorCodeOf([&] { d3.Xtrace(0, 0, 0, bad.data(), nullptr); }), 19080);

    Entry good{};
    std::memcpy(good.data(), "GOOD    TXT", 11);
    good[11] = 0x20;
    good[26] = 9;
    good[28] = 100;
    std::uint32_t seenCluster = 0;
    std::uint32_t seenSize = 0;
    FatDiagnostics ok;
    // The callback receives the start cluster from byte 26 and the file size from byte 28.
    ok.Xtrace(0, 0, 0, good.data(), [&](std::uint32_t c, std::uint32_t s) {
        seenCluster = c;
        seenSize = s;
    });
    EXPECT_EQ(ok.Xabort, 0);
    EXPECT_EQ(seenCluster, 9u);
    EXPECT_EQ(seenSize, 100u);
    // Same bad cluster field as above, but the deleted mark 0xE5 in the first byte takes
    // precedence and no error is raised.
    Entry deleted = lfn;
    deleted[0] = 0xE5;
    EXPECT_EQ(errorCodeOf([&] { FatDiagnostics().Xtrace(0, 0, 0, deleted.data(), nullptr); }), 0);

    FatPartInfo source;
    source.FatType = 16;
    source.clusters = 1234;
    // The destination keeps its default values, and its section is then left out of the details.
    FatPartInfo destination;
    std::ostringstream details;
    FatDiagnostics::writeFatDetails(details, source, destination);
    EXPECT_NE(details.str().find("Fat details:\n  SRC:\n  FatType..........16\n"), std::string::npos);
    EXPECT_NE(details.str().find("  clusters.........1234\n"), std::string::npos);
    EXPECT_EQ(details.str().find("DST"), std::string::npos);
}

int run(const std::string& command)
{
    // Zero means the shell ran the command and it succeeded; a missing tool gives a nonzero status
    // too.
    return std::system((command + " >/dev/null 2>&1").c_str());
}

// Long names mcopy writes, read back from the root directory of a FAT16 volume.
TEST_F(FatDiagnosticsTest, LongNamesOfMcopy)
{
    TempFolder folder("tovralfn");
    const std::string image = folder.file("fat16.img");
    const std::string data = folder.file("data.txt");
    std::ofstream(data) << "hello";
    const std::vector<std::string> names = {"A rather long file name.txt", "Mixed Case Name With Spaces.document",
                                            std::string(200, 'n') + ".bin", "short.txt"};
    if (run("truncate -s 16M " + image) != 0 || run("mkfs.fat -F 16 " + image) != 0)
        GTEST_SKIP() << "mkfs.fat is not available";
    for (const std::string& name : names)
        ASSERT_EQ(run("MTOOLS_NO_VFAT=0 mcopy -i " + image + " " + data + " '::" + name + "'"), 0) << name;
    std::vector<std::uint8_t> bytes = TestSupport::fileContent<std::vector<std::uint8_t>>(image);
    BPBX bpb;
    GetBPBX(bpb, bytes.data());
    // On FAT16 the root directory follows the FAT copies: 1 reserved sector and two FATs of 32
    // sectors would put it at sector 65, byte 33280.
    const std::size_t root = (bpb.reservedSectors + static_cast<std::size_t>(bpb.numberOfFats) * bpb.sectorsPerFat) * 512;
    LongNameAssembly assembly;
    std::map<std::string, std::string> found;
    for (std::size_t at = root; at < root + bpb.rootEntries * 32u; at += 32) {
        const std::uint8_t* e = bytes.data() + at;
        // A zero first byte marks the end of the directory; nothing after it is in use.
        if (e[0] == 0)
            break;
        if (e[0] == 0xE5)
            continue;
        if (e[11] == 0x0F) {
            assembly.FmtLongName(e);
            continue;
        }
        // The long-name pieces precede the short entry they belong to. Clearing the flag after use
        // keeps the next short entry from taking over this name.
        if (assembly.valid()) {
            found[assembly.narrow()] = QrGetDosName(e);
            assembly.clearValid();
        } else {
            found[QrGetDosName(e)] = QrGetDosName(e);
        }
    }
    for (const std::string& name : names) {
        // This name is expected without long-name pieces, so it is found under its stored
        // upper-case form.
        const bool shortName = name == "short.txt";
        EXPECT_EQ(found.count(shortName ? "SHORT.TXT" : name), 1u) << name;
    }
}

} // namespace
} // namespace Tovra::Testing
