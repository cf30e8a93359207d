// FAT names: long and 8.3 validity, the stored 11-byte form, basis names,
// numeric tails, repaired long names; and the ~n tails mtools gives match
// the helper's forms.
#include "FatTestGraph.h"

#include "Filesystem/Fat/FatNameHelper.h"
#include "Utilities/Text/StringConverter.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace FatTest;

// Code page 437 decides which characters a short name can hold, so the expected basis names below
// depend on it.
Fs::FatNameHelper helper437()
{
    return Fs::FatNameHelper(Tovra::Utilities::makeStringConverter(437));
}

TEST(FatNameHelper, LongAndShortNameValidity)
{
    const Fs::FatNameHelper names = helper437();
    struct LongCase {
        std::u16string name;
        bool valid;
    };
    // Names of blanks alone are refused, the length limit is 255 units, and the characters + , ; =
    // [ ] that 8.3 names exclude are allowed. A trailing dot is valid here, though not in the
    // canonical form checked below.
    const LongCase longCases[] = {{u"   ", false},
                                  {u"a.", true},
                                  {u" a", true},
                                  {std::u16string(255, u'x'), true},
                                  {std::u16string(256, u'x'), false},
                                  {u"a*b", false},
                                  {u"a:b", false},
                                  {u"a\x01", false},
                                  {u"+,;=[]", true},
                                  {u"My Document.txt", true}};
    for (const LongCase& c : longCases)
        EXPECT_EQ(names.isValidLongName(c.name), c.valid) << std::string(c.name.begin(), c.name.end());
    EXPECT_TRUE(names.isValidCanonicalLongName(u""));
    EXPECT_FALSE(names.isValidCanonicalLongName(u"a."));
    // Leading spaces go, and so does any mix of spaces and dots at the end; the space between a
    // and b stays.
    EXPECT_EQ(names.trimLongName(u"  a b . . "), u"a b");

    // With dotted set, the text is a base and extension joined by a dot. Without it, the text is
    // one run of up to 11 characters, as in a volume label, and a dot is refused.
    struct ShortCase {
        const char* name;
        bool dotted;
        bool valid;
    };
    // A trailing dot with no extension passes, while two dots do not. The byte 0xE5 marks a
    // deleted entry on disk, yet it is a valid first character of a name at this level.
    const ShortCase shortCases[] = {
        {"ABCDEFGH.TXT", true, true}, {"ABCDEFGHI", true, false},     {"A.TXTX", true, false},
        {"A..B", true, false},        {"ABC.", true, true},           {"ABC DEF.TXT", true, true},
        {"abc", true, false},         {" ABC", true, false},          {".ABC", true, false},
        {"A+B", true, false},         {"\xE5XY", true, true},         {"HELLO WORLD", false, true},
        {"HELLO.TXT", false, false},  {"HELLO WORLD1", false, false}, {"", true, false},
    };
    for (const ShortCase& c : shortCases)
        EXPECT_EQ(names.isValidShortName(c.name, c.dotted), c.valid) << c.name;
    EXPECT_EQ(names.getNameIfShort(u"README.TXT"), "README.TXT");
    // Lower case is not folded: an empty result says that the name is not an 8.3 name as it
    // stands.
    EXPECT_EQ(names.getNameIfShort(u"readme.txt"), "");
}

// A name whose base and extension are each in one case is an 8.3 name
// with the case flags of byte 12; mixed case takes a long name.
TEST(FatNameHelper, ShortNamesWithCaseFlags)
{
    const Fs::FatNameHelper names = helper437();
    // Flag 0x08 means a lower-case base, 0x10 a lower-case extension, and 0x18 both.
    struct CaseName {
        std::u16string name;
        const char* shortName; // "" when it takes a long name
        std::uint8_t flags;
    };
    // Digits have no case, so "2024.log" sets the flag of the extension alone. One capital in a
    // lower-case part, as in "Keep.txt", rules out the flags, and so does a name that breaks the
    // 8.3 form.
    const CaseName cases[] = {{u"README.TXT", "README.TXT", 0x00}, {u"keep.txt", "KEEP.TXT", 0x18},
                              {u"keep.TXT", "KEEP.TXT", 0x08},     {u"KEEP.txt", "KEEP.TXT", 0x10},
                              {u"docs", "DOCS", 0x08},             {u"sub", "SUB", 0x08},
                              {u"2024.log", "2024.LOG", 0x10},     {u"Keep.txt", "", 0x00},
                              {u"keep.Txt", "", 0x00},             {u"kept big.bin", "", 0x00},
                              {u"toolongname.txt", "", 0x00},      {u"a.b.c", "", 0x00}};
    for (const CaseName& c : cases) {
        // Preset to a value that no row expects, so the flags must be written even when the name
        // is refused.
        std::uint8_t flags = 0xFF;
        EXPECT_EQ(names.getShortNameWithCase(c.name, flags), c.shortName) << std::string(c.name.begin(), c.name.end());
        EXPECT_EQ(flags, c.flags) << std::string(c.name.begin(), c.name.end());
        if (*c.shortName != '\0') {
            const std::string s = c.shortName;
            // The way back: the upper-case name and its flags must give the original spelling
            // again, or a listing would show another name than the one created.
            EXPECT_EQ(Fs::FatNameHelper::applyCaseFlags(std::u16string(s.begin(), s.end()), c.flags), c.name);
        }
    }
}

TEST(FatNameHelper, StoredFormBasisNamesAndTails)
{
    const Fs::FatNameHelper names = helper437();
    // Eight bytes of base and three of extension, without a terminator, hence the explicit length
    // when it is turned into a string.
    std::uint8_t stored[11];
    names.convertShortNameToStorageFormat("A.B", stored);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(stored), 11), "A       B  ");
    // Without a dot the text runs straight across the border of base and extension: "HELLO WO"
    // fills the first eight bytes and "RLD" the last three.
    names.convertShortNameToStorageFormat("HELLO WORLD", stored);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(stored), 11), "HELLO WORLD");
    struct Stored {
        const char* bytes;
        bool dotted;
        const char* text;
    };
    // Padding is dropped at the end of each part while inner spaces stay: "A B     C  " gives "A
    // B.C". With dotted off, the 11 bytes are read as one text.
    const Stored storedCases[] = {{"FOO        ", true, "FOO"},
                                  {"FOO     BAR", true, "FOO.BAR"},
                                  {"MY DISK    ", false, "MY DISK"},
                                  {"A B     C  ", true, "A B.C"}};
    for (const Stored& c : storedCases)
        EXPECT_EQ(
            names.convertShortNameFromStorageFormat(reinterpret_cast<const std::uint8_t*>(c.bytes), c.dotted, true),
            c.text);
    // The last argument asks for validation. With it, the lower-case bytes fail with status 40;
    // without it, the same bytes are converted as they are.
    EXPECT_EQ(statusOf([&] {
                  names.convertShortNameFromStorageFormat(reinterpret_cast<const std::uint8_t*>("bad     txt"), true,
                                                          true);
              }),
              40);
    EXPECT_EQ(
        names.convertShortNameFromStorageFormat(reinterpret_cast<const std::uint8_t*>("bad     txt"), true, false),
        "bad.txt");

    // The tail flag reports that the basis lost something of the long name and needs a numeric
    // tail to stay distinct.
    struct Basis {
        std::u16string name;
        const char* basis;
        bool tail;
    };
    // A change of case alone asks for no tail, nor does a dropped leading dot. The base ends at
    // the first inner dot and the extension follows the last, so "archive.tar.gz" gives
    // "ARCHIVE.GZ". Characters outside the code page become underscores.
    const Basis basisCases[] = {{u"readme.txt", "README.TXT", false},
                                {u"ReadMe.TXT", "README.TXT", false},
                                {u"My Document.txt", "MYDOCUME.TXT", true},
                                {u"a+b.c", "A_B.C", true},
                                {u"archive.tar.gz", "ARCHIVE.GZ", true},
                                {u".profile", "PROFILE", false},
                                {u"...", "", false},
                                {u"\u4E2D\u6587", "__", true}};
    for (const Basis& c : basisCases) {
        bool tail = false;
        EXPECT_EQ(names.formBasisName(c.name, tail), c.basis);
        EXPECT_EQ(tail, c.tail) << c.basis;
    }
    // The base is cut so that it and the tail fit in eight characters: "~1" leaves six of
    // LONGFILE, "~10" five, and "~999999" just one. A short base such as AB is kept whole.
    EXPECT_EQ(names.formNameWithNumericTail("LONGFILE.TXT", 1), "LONGFI~1.TXT");
    EXPECT_EQ(names.formNameWithNumericTail("LONGFILE.TXT", 10), "LONGF~10.TXT");
    EXPECT_EQ(names.formNameWithNumericTail("LONGFILE.TXT", 999999), "L~999999.TXT");
    EXPECT_EQ(names.formNameWithNumericTail("AB.C", 1), "AB~1.C");
    EXPECT_EQ(names.formNameWithNumericTail("ABCDEFGH", 12345), "AB~12345");
}

TEST(FatNameHelper, RepairedLongNames)
{
    Fs::FatNameHelper names = helper437();
    EXPECT_EQ(names.getValidLongName(u"fine name"), u"fine name");
    const std::u16string repaired = names.getValidLongName(u"a*b?c");
    // Five characters of "a_b_c", the "#" and four hexadecimal digits make ten. The digits are
    // checked for their form, not their value.
    ASSERT_EQ(repaired.size(), 10u);
    EXPECT_EQ(repaired.substr(0, 6), u"a_b_c#");
    for (char16_t unit : repaired.substr(6))
        EXPECT_NE(std::u16string(u"0123456789ABCDEF").find(unit), std::u16string::npos);
    // A run of invalid characters becomes a single underscore.
    EXPECT_EQ(names.getValidLongName(u"x::y").substr(0, 4), u"x_y#");
    const std::u16string withExtension = names.getValidLongName(u"bad|name.txt");
    // The added part goes in front of the extension, so the file keeps its type.
    EXPECT_EQ(withExtension.substr(withExtension.size() - 4), u".txt");
    EXPECT_LE(names.getValidLongName(std::u16string(300, u'?')).size(), 255u);
}

// The tails mtools gives eleven long names of one basis are the helper's.
TEST(FatNameHelper, NumericTailsMatchMtools)
{
    DiskTest::TempFolder folder;
    const std::string image = folder.file("v.img");
    if (!makeFatImage(image, 2, "-F 12"))
        GTEST_SKIP() << "mkfs.fat is not available";
    const Fs::FatNameHelper names = helper437();
    // Eleven files take the tail from one digit to two, where the base must give up another
    // character: "LONGFI~1" but "LONGF~10".
    for (int i = 1; i <= 11; ++i) {
        const std::string name = "Long file name " + std::to_string(i) + ".text";
        const std::string local = folder.file("f");
        writeBytes(local, {'x'});
        // The files go in one by one, so file i meets the tails 1 to i - 1 already taken and
        // should get tail i.
        ASSERT_TRUE(mtools("mcopy -i '" + image + "' '" + local + "' '::/" + name + "'"));
        bool tail = false;
        const std::string basis = names.formBasisName(std::u16string(name.begin(), name.end()), tail);
        EXPECT_TRUE(tail);
        const std::string expected = names.formNameWithNumericTail(basis, static_cast<unsigned long>(i));
        const std::string listing = mtoolsOutput("mdir -a -i '" + image + "' ::/");
        std::string base = expected.substr(0, expected.find('.'));
        // mdir prints the base padded to eight characters, a space and then the extension without
        // its dot, as in "LONGF~10 TEX".
        base.resize(8, ' ');
        EXPECT_NE(listing.find(base + " " + expected.substr(expected.find('.') + 1)), std::string::npos)
            << expected << "\n"
            << listing;
    }
}

} // namespace
