/*
 * Checks the NTFS naming rules on plain strings, without a volume: how a long name becomes a DOS
 * alias, how that alias moves on after collisions, which names count as long or short, and which
 * formats a new volume can have. The alias tests build an NTFSShortFileName from a name, read the
 * current candidate with getShortName and step to the next with increment. Two small helpers
 * convert between byte strings and UTF-16, so that tables and failure messages stay readable.
 */
#include "Filesystem/Ntfs/NTFSFacets.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSShortFileName.h"
#include "Filesystem/Ntfs/NTFSSupportedFormats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tovra::Filesystem;

namespace {

// Widens byte by byte with no decoding, so the text must be plain ASCII, as the names in the alias
// table are.
std::u16string ntfsDirectoryNameWide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

// Gives one character per UTF-16 unit, with '?' for units from 0x80 up, so the length of the
// result can stand for the length of the name.
std::string ntfsDirectoryNameNarrow(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// A row with both checksums 0 states no expected checksums; the test then checks just the alias.
struct AliasCase {
    const char* longName;
    std::uint16_t checksum1;
    std::uint16_t checksum2;
    const char* first;
};

// Checksum digits are written lowest nibble first: A.B.C loses its inner dot, the base AB is
// short, so 0xA072 adds 270A and the alias is AB270A~1.C. A longer base is cut to six characters
// before the tilde.
TEST(NtfsShortFileName, FirstCandidateAndChecksums)
{
    const std::vector<AliasCase> cases = {
        {"LONG FILE NAME.TXT", 0x7EA7, 0x0BAB, "LONGFI~1.TXT"},
        {"ABC", 0x8063, 0x6566, "ABC~1"},
        {".PROFILE", 0x388E, 0x2DCF, "PROFIL~1"},
        {"A.B.C", 0xA072, 0xCAC2, "AB270A~1.C"},
        {"NAME.", 0x806D, 0x7C77, "NAME~1"},
        {"X", 0x0058, 0x0058, "X8500~1"},
        {"AB+CD;EF.HTML", 0x92F7, 0xB572, "AB_CD_~1.HTM"},
        {"PROGRAM FILES", 0, 0, "PROGRA~1"},
        {"NAME.  ", 0, 0, "NAME~1."},
    };
    for (const AliasCase& c : cases) {
        SCOPED_TRACE(c.longName);
        const std::u16string name = ntfsDirectoryNameWide(c.longName);
        if (c.checksum1 != 0 || c.checksum2 != 0) {
            EXPECT_EQ(NTFSShortFileName::computeChecksum1(name), c.checksum1);
            EXPECT_EQ(NTFSShortFileName::computeChecksum2(name), c.checksum2);
        }
        EXPECT_EQ(ntfsDirectoryNameNarrow(NTFSShortFileName(name).getShortName()), c.first);
    }
    EXPECT_EQ(NTFSShortFileName().getShortName(), u"");
}

TEST(NtfsShortFileName, CandidatesAfterCollisions)
{
    NTFSShortFileName alias(u"LONG FILE NAME.TXT");
    std::vector<std::string> names{ntfsDirectoryNameNarrow(alias.getShortName())};
    // Index 0 holds the first candidate, so names[i] is the alias after i increments.
    for (int i = 0; i < 120; ++i) {
        alias.increment();
        names.push_back(ntfsDirectoryNameNarrow(alias.getShortName()));
    }
    const std::vector<std::string> start = {"LONGFI~1.TXT", "LONGFI~2.TXT", "LONGFI~3.TXT",
                                            "LONGFI~4.TXT", "LO7AE7~1.TXT", "LO7AE7~2.TXT",
                                            "LO7AE7~3.TXT", "LO7AE7~4.TXT", "LOBAB0~1.TXT"};
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 9), start);
    // Checksum 2 starts at index 8, so number n stands at names[8 + n - 1]. As the number grows
    // the base gives up a character, LOBAB0~9 to LOBAB~10, to stay within eight.
    EXPECT_EQ(names[8 + 8], "LOBAB0~9.TXT");
    EXPECT_EQ(names[8 + 9], "LOBAB~10.TXT");
    EXPECT_EQ(names[8 + 98], "LOBAB~99.TXT");
    EXPECT_EQ(names[8 + 99], "LOBA~100.TXT");
    for (const std::string& name : names)
        EXPECT_LE(name.size(), 12u) << name;

    // A short base already carries checksum 1: the fifth candidate takes checksum 2.
    NTFSShortFileName shortBase(u"AB");
    EXPECT_EQ(shortBase.getShortName(), u"AB1400~1");
    for (int i = 0; i < 4; ++i)
        shortBase.increment();
    EXPECT_EQ(shortBase.getShortName(), u"AB7A90~1");
    // A base of three characters takes only one checksum digit.
    NTFSShortFileName threeBase(u"ABC");
    for (int i = 0; i < 4; ++i)
        threeBase.increment();
    // Checksum 1 of ABC is 0x8063; its lowest nibble, 3, follows the two characters that are kept.
    EXPECT_EQ(threeBase.getShortName(), u"AB3~1");
}

TEST(NtfsShortFileName, UnusableCharacters)
{
    // Only characters outside printable ASCII: four digits of checksum 1.
    const std::u16string greek = u"\u0391\u0392\u0393\u0394";
    const std::uint16_t sum = NTFSShortFileName::computeChecksum1(greek);
    std::u16string digits;
    for (int i = 0; i < 4; ++i) {
        const unsigned nibble = (sum >> (4 * i)) & 0xF;
        digits += static_cast<char16_t>(nibble < 10 ? u'0' + nibble : u'A' + nibble - 10);
    }
    EXPECT_EQ(NTFSShortFileName(greek).getShortName(), digits + u"~1");
    // Dropped characters still change the checksums.
    EXPECT_NE(NTFSShortFileName::computeChecksum2(u"AB\u00E9"), NTFSShortFileName::computeChecksum2(u"AB"));

    std::size_t position = 0;
    const std::u16string text = u" a\u00E9*.";
    // The calls share position: the first skips the space and raises a to A, the second skips the
    // accented letter and turns * into _, the third passes the dot and reports the end with 0.
    EXPECT_EQ(NTFSShortFileName::getNextChar(text, position, false), u'A');
    EXPECT_EQ(NTFSShortFileName::getNextChar(text, position, false), u'_');
    EXPECT_EQ(NTFSShortFileName::getNextChar(text, position, true), 0);
    EXPECT_EQ(position, text.size());
}

} // namespace

namespace {

// The table meets the length limits at their edges: 255 against 256 units for a long name, eight
// and three characters for a short one.
TEST(NtfsNameRules, LongAndShortNames)
{
    struct NameCase {
        std::u16string name;
        bool longName;
        bool shortName;
    };
    const std::vector<NameCase> cases = {
        {u"README.TXT", true, true},
        {u"Program Files", true, false},
        {u"", false, false},
        {u".", false, false},
        {u"..", false, false},
        {u"...", true, false},
        {u"a:b", false, false},
        {u"a\\b", false, false},
        {u"a\x1f", false, false},
        {u"a\"b", false, false},
        {u"A+B", true, false},
        {u"ABCDEFGH", true, true},
        {u"ABCDEFGHI", true, false},
        {u"ABCDEFGH.TXT", true, true},
        {u"ABCDEFGHI.TX", true, false},
        {u"NAME.", true, true},
        {u".PROFILE", true, false},
        {u"A.B.C", true, false},
        {u"A.TEXT", true, false},
        {u"\u00C9T\u00C9", true, true},
        {std::u16string(255, u'x'), true, false},
        {std::u16string(256, u'x'), false, false},
        {u"x", true, true},
        {u"abc.txt", true, true},
        {u"LONGNAME1.TXT", true, false},
        {u"NAME.HTML", true, false},
        {u"two words", true, false},
        {u"A.B", true, true},
        {u"a?b", false, false},
        {u"a*b", false, false},
        {u"a|b", false, false},
        {u"a<b>", false, false},
        {u"a/b", false, false},
        {u"a+b;c", true, false},
        {u"a,b", true, false},
        {u"a=b", true, false},
        {u"[ab]", true, false},
        {u"a\x7f", true, true},
        {u"\t", false, false},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(ntfsDirectoryNameNarrow(c.name));
        EXPECT_EQ(NTFSFilesystem::isValidLongName(c.name), c.longName);
        EXPECT_EQ(NTFSFilesystem::isValidShortName(c.name), c.shortName);
        NTFSTraitsFacet traits;
        // The facet accepts a name if either form does. No row is short without also being long,
        // so here the long column decides.
        EXPECT_EQ(traits.isValidName(c.name), c.longName || c.shortName);
    }
}

TEST(NtfsSupportedFormats, TheFiveFormatsANewVolumeCanHave)
{
    // Has to stop the test on a wrong count, since index 4 below needs a fifth format.
    ASSERT_EQ(NTFSSupportedFormats::getCount(), 5u);
    EXPECT_EQ(NTFSSupportedFormats::getFormat(0), fsfNtfsWindowsNt351);
    EXPECT_EQ(NTFSSupportedFormats::getFormat(4), fsfNtfsWindowsVista);
}

} // namespace
