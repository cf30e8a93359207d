#include "Core/Ucs2.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace Tovra::ExtLib;

namespace {

// Units as hex words, so a mismatch shows where it is.
std::string units(const std::u16string& s)
{
    std::string out;
    char buf[8];
    for (char16_t u : s) {
        std::snprintf(buf, sizeof buf, "%s%04X", out.empty() ? "" : " ", static_cast<unsigned>(u));
        out += buf;
    }
    return out;
}

std::string bytes(const std::string& s)
{
    std::string out;
    char buf[8];
    for (char c : s) {
        std::snprintf(buf, sizeof buf, "%s%02X", out.empty() ? "" : " ",
                      static_cast<unsigned>(static_cast<unsigned char>(c)));
        out += buf;
    }
    return out;
}

} // namespace

TEST(Ucs2NarrowConversion, NarrowToUcs2ReplacesDropsAndReportsNonAscii)
{
    struct Case {
        std::string input;
        char16_t replacement;
        std::u16string expected;
        bool lossy;
    };
    const Case cases[] = {
        {"A\xE9" "B", kUcs2Replacement, u"A\uFFFD" "B", true},
        {"A\xE9" "B", 0, u"AB", true},
        {"A\xE9" "B", u'?', u"A?B", true},
        {"plain ascii \x7F", kUcs2Replacement, u"plain ascii \x7F", false},
        {"", kUcs2Replacement, u"", false},
        {"\x80\xFF", u'#', u"##", true},
        {"\x80\xFF", 0, u"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(bytes(c.input));
        bool lossy = !c.lossy;
        EXPECT_EQ(units(narrowToUcs2(c.input.c_str(), c.replacement, &lossy)), units(c.expected));
        EXPECT_EQ(lossy, c.lossy);
        lossy = !c.lossy;
        EXPECT_EQ(units(narrowStringToUcs2(c.input, c.replacement, &lossy)), units(c.expected));
        EXPECT_EQ(lossy, c.lossy);
    }
    // A null lossy pointer is allowed.
    EXPECT_EQ(narrowToUcs2("x\xE9", kUcs2Replacement, nullptr), u"x\uFFFD");
}

TEST(Ucs2NarrowConversion, StringVariantKeepsZeroBytesAndTextVariantStops)
{
    const std::string withZero("a\0b", 3);
    EXPECT_EQ(units(narrowStringToUcs2(withZero)), "0061 0000 0062");
    EXPECT_EQ(units(narrowToUcs2(withZero.c_str())), "0061");
}

TEST(Ucs2NarrowConversion, Ucs2ToNarrowReplacesDropsAndReportsNonAscii)
{
    struct Case {
        std::u16string input;
        char replacement;
        std::string expected;
        bool lossy;
    };
    const Case cases[] = {
        {u"\u00E9", '?', "?", true},
        {u"a\u00E9b\u20AC", '\0', "ab", true},
        {u"a\u0080\uFFFF", '_', "a__", true},
        {std::u16string(u"x\0\x7Fy", 4), '?', std::string("x\0\x7Fy", 4), false},
        {u"", '?', "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(units(c.input));
        bool lossy = !c.lossy;
        EXPECT_EQ(bytes(ucs2ToNarrow(c.input, c.replacement, &lossy)), bytes(c.expected));
        EXPECT_EQ(lossy, c.lossy);
    }
}

TEST(Ucs2NarrowConversion, LongTextsCrossTheStagingBufferIntact)
{
    // Lengths around multiples of the staging size, with dropped characters
    // spread through them.
    for (std::size_t length : {31u, 32u, 33u, 64u, 65u, 1000u}) {
        std::string narrow;
        std::u16string expectedWide;
        std::u16string wide;
        std::string expectedNarrow;
        for (std::size_t i = 0; i < length; ++i) {
            const char c = static_cast<char>('a' + i % 26);
            if (i % 7 == 3) {
                narrow += '\xC4';
                wide += u'\u0100';
            } else {
                narrow += c;
                expectedWide += static_cast<char16_t>(c);
                wide += static_cast<char16_t>(c);
                expectedNarrow += c;
            }
        }
        SCOPED_TRACE(length);
        EXPECT_EQ(narrowStringToUcs2(narrow, 0, nullptr), expectedWide);
        EXPECT_EQ(ucs2ToNarrow(wide, '\0', nullptr), expectedNarrow);
    }
}

TEST(Ucs2Utf8, DecoderTable)
{
    struct Case {
        const char* name;
        std::string input;
        std::u16string expected;
    };
    const Case cases[] = {
        {"ascii", "Az~", u"Az~"},
        {"two bytes", "\xC3\xA9", u"\u00E9"},
        {"two bytes max", "\xDF\xBF", u"\u07FF"},
        {"three bytes", "\xE2\x82\xAC", u"\u20AC"},
        {"three bytes max", "\xEF\xBF\xBF", u"\uFFFF"},
        {"lead then non-continuation", "\xC3" "A", u"\uFFFD" "A"},
        {"lead at end", "x\xC3", u"x\uFFFD"},
        {"three-byte lead cut after one", "\xE2\x82", u"\uFFFD\uFFFD"},
        {"three-byte lead, bad third", "\xE2\x82" "A", u"\uFFFD\uFFFD" "A"},
        {"three-byte lead, bad second", "\xE2" "A\xAC", u"\uFFFD" "A\uFFFD"},
        {"stray continuation", "\x80\xBF" "a", u"\uFFFD\uFFFD" "a"},
        {"four-byte sequence", "\xF0\x9F\x98\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"bytes F0 to FF", "\xF5\xF8\xFC\xFE\xFF", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"overlong two-byte zero", std::string("\xC0\x80", 2), std::u16string(1, u'\0')},
        {"overlong two-byte A", "\xC1\x81", u"A"},
        {"overlong three-byte zero", "\xE0\x80\x80", std::u16string(1, u'\0')},
        {"overlong three-byte slash", "\xE0\x80\xAF", u"/"},
        {"encoded surrogate", "\xED\xA0\xBD", u"\xD83D"},
        {"lead, lead", "\xC3\xC3\xA9", u"\uFFFD\u00E9"},
        {"embedded zero kept", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"zero after lead", std::string("\xC3\0", 2), std::u16string(u"\uFFFD\0", 2)},
        {"empty", "", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(units(utf8StringToUcs2(c.input)), units(c.expected));
        // Without zero bytes the zero-terminated decoder gives the same.
        if (c.input.find('\0') == std::string::npos) {
            EXPECT_EQ(units(utf8ToUcs2(c.input.c_str())), units(c.expected));
        }
    }
}

TEST(Ucs2Utf8, ZeroTerminatedDecoderStopsAtTheFirstZero)
{
    const std::string text("ab\0cd", 5);
    EXPECT_EQ(utf8ToUcs2(text.c_str()), u"ab");
    EXPECT_EQ(units(utf8StringToUcs2(text)), "0061 0062 0000 0063 0064");
    // A zero right after a lead byte ends the text; the lead alone is undecodable.
    const std::string cut("\xE2\x82\0\xAC", 4);
    EXPECT_EQ(units(utf8ToUcs2(cut.c_str())), "FFFD FFFD");
    const std::string leadZero("\xC3\0\xA9", 3);
    EXPECT_EQ(units(utf8ToUcs2(leadZero.c_str())), "FFFD");
}

TEST(Ucs2Utf8, EncoderTable)
{
    struct Case {
        char16_t unit;
        std::string expected;
    };
    const Case cases[] = {
        {0x0000, std::string(1, '\0')},
        {0x0041, "\x41"},
        {0x007F, "\x7F"},
        {0x0080, "\xC2\x80"},
        {0x00E9, "\xC3\xA9"},
        {0x07FF, "\xDF\xBF"},
        {0x0800, "\xE0\xA0\x80"},
        {0x20AC, "\xE2\x82\xAC"},
        {0xD83D, "\xED\xA0\xBD"},
        {0xDE00, "\xED\xB8\x80"},
        {0xFFFD, "\xEF\xBF\xBD"},
        {0xFFFF, "\xEF\xBF\xBF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.unit));
        EXPECT_EQ(bytes(ucs2ToUtf8(std::u16string(1, c.unit))), bytes(c.expected));
    }
    // A surrogate pair is not combined: each unit is encoded on its own.
    EXPECT_EQ(bytes(ucs2ToUtf8(u"\xD83D\xDE00")), "ED A0 BD ED B8 80");
}

TEST(Ucs2Utf8, EveryUnitSurvivesEncodeThenDecode)
{
    std::u16string all;
    for (unsigned u = 0; u <= 0xFFFF; ++u)
        all += static_cast<char16_t>(u);
    const std::string utf8 = ucs2ToUtf8(all);
    EXPECT_EQ(utf8.size(), 0x80u * 1 + (0x800u - 0x80u) * 2 + (0x10000u - 0x800u) * 3);
    EXPECT_TRUE(utf8StringToUcs2(utf8) == all);
}

TEST(Ucs2Copies, TextAndBufferCopies)
{
    const char16_t text[] = u"ab\0c";
    const std::uint16_t raw[] = {0x0041, 0xFFFF, 0x0000, 0x0042};
    EXPECT_EQ(ucs2TextToNarrow(text), u"ab");
    EXPECT_EQ(units(ucs2TextToNarrow(raw)), "0041 FFFF");
    EXPECT_EQ(units(ucs2BufferToNarrow(text, 4)), "0061 0062 0000 0063");
    EXPECT_EQ(units(ucs2BufferToNarrow(raw, 4)), "0041 FFFF 0000 0042");
    EXPECT_EQ(ucs2BufferToNarrow(raw, 0), u"");
}

TEST(Ucs2Units, ValueConversions)
{
    EXPECT_EQ(toUcs2Char(-3), u'\uFFFD');
    EXPECT_EQ(toUcs2Char(0x12345), u'\x2345');
    EXPECT_EQ(ucs2CharValue(-1), 0xFFFFu);
    EXPECT_EQ(ucs2CharValue(0x10041), 0x41u);
    EXPECT_EQ(narrowCharCode('\xE9'), 0xE9u);
    EXPECT_EQ(narrowCharCode('A'), 0x41u);
    EXPECT_EQ(ucs2ToAsciiChar(u'z'), 'z');
    EXPECT_EQ(ucs2ToAsciiChar(u'\x7F'), '\x7F');
    EXPECT_EQ(ucs2ToAsciiChar(u'\x80'), '\0');
    EXPECT_EQ(ucs2ToAsciiChar(u'\x0141'), '\0');
}

TEST(Ucs2Case, SingleUnitMappings)
{
    struct Case {
        char16_t unit;
        char16_t lower;
        char16_t upper;
    };
    const Case cases[] = {
        {u'A', u'a', u'A'},
        {u'z', u'z', u'Z'},
        {u'@', u'@', u'@'},
        {u'[', u'[', u'['},
        {0x00FF, 0x00FF, 0x0178},
        {0x0178, 0x00FF, 0x0178},
        {0x00C9, 0x00E9, 0x00C9},
        {0x03C2, 0x03C2, 0x03A3}, // final sigma maps up only
        {0x03A3, 0x03C3, 0x03A3},
        {0x0241, 0x0294, 0x0241},
        {0x0294, 0x0294, 0x0241},
        {0x0242, 0x0242, 0x0242}, // assigned after 4.1
        {0x10A0, 0x2D00, 0x10A0},
        {0x2D25, 0x2D25, 0x10C5},
        {0x10D0, 0x10D0, 0x10D0},
        {0x2C00, 0x2C30, 0x2C00}, // Glagolitic
        {0x2C80, 0x2C81, 0x2C80}, // Coptic
        {0x2160, 0x2170, 0x2160}, // Roman numerals
        {0x24B6, 0x24D0, 0x24B6}, // circled letters
        {0x24E9, 0x24E9, 0x24CF},
        {0xFF21, 0xFF41, 0xFF21}, // full-width Latin
        {0x0401, 0x0451, 0x0401},
        {0x2C60, 0x2C60, 0x2C60}, // Latin Extended-C, after 4.1
        {0x1E9E, 0x1E9E, 0x1E9E},
        {0x0251, 0x0251, 0x0251},
        // Units without a two-way partner stay as they are.
        {0x00B5, 0x00B5, 0x00B5},
        {0x00DF, 0x00DF, 0x00DF},
        {0x0130, 0x0130, 0x0130},
        {0x0131, 0x0131, 0x0131},
        {0x017F, 0x017F, 0x017F},
        {0x0345, 0x0345, 0x0345},
        {0x1FBE, 0x1FBE, 0x1FBE},
        {0x2126, 0x2126, 0x2126},
        {0x212A, 0x212A, 0x212A},
        {0x212B, 0x212B, 0x212B},
        {0x01C5, 0x01C5, 0x01C5},
        {0x01C8, 0x01C8, 0x01C8},
        {0x01CB, 0x01CB, 0x01CB},
        {0x01F2, 0x01F2, 0x01F2},
        {0x0000, 0x0000, 0x0000},
        {0xFFFF, 0xFFFF, 0xFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.unit));
        EXPECT_EQ(static_cast<unsigned>(ucs2LowerChar(c.unit)), static_cast<unsigned>(c.lower));
        EXPECT_EQ(static_cast<unsigned>(ucs2UpperChar(c.unit)), static_cast<unsigned>(c.upper));
    }
}

TEST(Ucs2Case, TablesHoldOnlyTwoWayPairs)
{
    unsigned lowered = 0;
    unsigned raised = 0;
    for (unsigned u = 0; u <= 0xFFFF; ++u) {
        const char16_t unit = static_cast<char16_t>(u);
        const char16_t lower = ucs2LowerChar(unit);
        const char16_t upper = ucs2UpperChar(unit);
        if (lower != unit) {
            ++lowered;
            EXPECT_EQ(static_cast<unsigned>(ucs2UpperChar(lower)), u) << std::hex << u;
        }
        if (upper != unit) {
            ++raised;
            if (unit != 0x03C2) {
                EXPECT_EQ(static_cast<unsigned>(ucs2LowerChar(upper)), u) << std::hex << u;
            }
        }
        EXPECT_FALSE(lower != unit && upper != unit) << std::hex << u;
    }
    EXPECT_EQ(lowered, 844u);
    EXPECT_EQ(raised, 845u);
}

TEST(Ucs2Case, InPlaceConversionAndClasses)
{
    std::u16string text = u"Straße ΣΑΣ ς Ÿ 123";
    ucs2ToUpperInPlace(text);
    EXPECT_EQ(text, u"STRAßE ΣΑΣ Σ Ÿ 123");
    ucs2ToLowerInPlace(text);
    EXPECT_EQ(text, u"straße σασ σ ÿ 123");

    EXPECT_TRUE(ucs2IsLower(u'a'));
    EXPECT_TRUE(ucs2IsLower(0x03C2));
    EXPECT_FALSE(ucs2IsLower(u'A'));
    EXPECT_FALSE(ucs2IsLower(0x00DF));
    EXPECT_TRUE(ucs2IsUpper(u'A'));
    EXPECT_TRUE(ucs2IsUpper(0x0178));
    EXPECT_FALSE(ucs2IsUpper(0x0130));
    EXPECT_FALSE(ucs2IsUpper(u'1'));
}

TEST(Ucs2Case, CompareNoCase)
{
    struct Case {
        std::u16string a;
        std::u16string b;
        int expected;
    };
    const Case cases[] = {
        {u"File.TXT", u"file.txt", 0},
        {u"", u"", 0},
        {u"ÀÉÎ", u"àéî", 0},
        {u"ΣΑΣ", u"σασ", 0},
        {u"abc", u"ab", 1},
        {u"ab", u"abc", -1},
        {u"", u"a", -1},
        {u"abc", u"abd", u'c' - u'd'},
        // The difference is taken of the units as they stand.
        {u"aB", u"ac", u'B' - u'c'},
        {u"AbC", u"abD", u'C' - u'D'},
        // Final sigma only maps up; its lower form differs from small sigma.
        {u"\u03C2", u"\u03C3", 0x03C2 - 0x03C3},
        {u"\u0130", u"i", 0x0130 - u'i'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(units(c.a) + " / " + units(c.b));
        EXPECT_EQ(ucs2CompareNoCase(c.a, c.b), c.expected);
    }
}

TEST(Ucs2Classes, ClassTable)
{
    using Class = bool (*)(char16_t) noexcept;
    struct Case {
        const char* name;
        Class test;
        std::vector<char16_t> yes;
        std::vector<char16_t> no;
    };
    const Case cases[] = {
        {"space", ucs2SpaceClass,
         {0x0009, 0x000D, 0x0020, 0x00A0, 0x2000, 0x200B, 0x202F, 0x3000},
         {0x0008, 0x000E, 0x001F, 0x0085, 0x1680, 0x200C, 0x2028, 0x2029, 0x205F, u'a'}},
        {"control", ucs2IsControl, {0x0000, 0x001F, 0x0080, 0x009F},
         {0x0020, 0x007F, 0x00A0, 0x0100, 0x0180, 0x200B}},
        {"decimal digit", ucs2IsDecimalDigit,
         {u'0', u'9', 0x0660, 0x06F9, 0x0966, 0x0BE7, 0x0BEF, 0x1369, 0x1371, 0x17E0, 0x1819,
          0xFF10, 0xFF19},
         {u'/', u':', 0x00B2, 0x0BE6, 0x1372, 0x181A, 0xFF1A, 0x4E09}},
        {"number", ucs2IsNumber,
         {u'5', 0x00B2, 0x00B3, 0x00B9, 0x00BC, 0x00BD, 0x00BE, 0x09F4, 0x0F33, 0x2070, 0x2074,
          0x2089, 0x2153, 0x2183, 0x2460, 0x249B, 0x24EA, 0x2776, 0x2793, 0x3007, 0x3021, 0x303A,
          0x3192, 0x3229, 0x3289, 0x4E00, 0x4E03, 0x4E09, 0x4E5D, 0x5341, 0x767E, 0x96F6},
         {u'a', 0x00B4, 0x00BB, 0x2071, 0x2073, 0x208A, 0x2184, 0x24E9, 0x24EB, 0x3008, 0x4E01,
          0x4E2D}},
        {"alpha", ucs2IsAlpha,
         {u'A', u'Z', u'_', u'[', u'`', u'a', u'z', 0x00C0, 0x04FF, 0x0530, 0x0900, 0x3042,
          0xAC00, 0xD7A3, 0xFB06, 0xFE70, 0xFFEF, 0x1E00, 0x13A0},
         {u'@', u'{', u'5', 0x00BF, 0x0500, 0x0750, 0x0966, 0x0E50, 0x1040, 0x16EE, 0x16F0,
          0x3007, 0x3021, 0x4E2D, 0x4E09, 0x9FFF, 0x3400, 0xD7A4, 0xFB07, 0xFFF0, 0x2000}},
        {"print", ucs2IsPrint, {u' ', u'a', 0x007F, 0x00A0, 0x2069, 0xD7FF, 0xF900, 0xFEFE, 0xFFEF},
         {0x0000, 0x001F, 0x0080, 0x009F, 0x206A, 0x206F, 0xD800, 0xDFFF, 0xF8FF, 0xFEFF, 0xFFF0,
          0xFFFF}},
        {"punctuation block", ucs2InPunctuationBlock,
         {0x0020, u'a', 0x00BF, 0x2000, 0x206F, 0x3000, 0x303F, 0xFE30, 0xFE6F},
         {0x001F, 0x00C0, 0x1FFF, 0x2070, 0x3040, 0xFE2F, 0xFE70}},
        {"hex digit", ucs2IsHexDigit, {u'0', u'9', u'A', u'F', u'a', u'f'},
         {u'G', u'g', u'/', u':', u'@', u'`', 0xFF10, 0xFF21, 0x0660}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (char16_t u : c.yes)
            EXPECT_TRUE(c.test(u)) << std::hex << static_cast<unsigned>(u);
        for (char16_t u : c.no)
            EXPECT_FALSE(c.test(u)) << std::hex << static_cast<unsigned>(u);
    }
}
