/*
 * Checks two lookups against fixed tables: from a charset name to its numeric code page, and from
 * an ISO code page to the page that stands in for it. The name lookup reports success by its
 * return value and hands the number back through a reference, so the tests preset that variable
 * and look at both. Letter case does not matter in the names listed, while a stray blank or letter
 * at the end makes a name unknown.
 */
#include "Utilities/Units/CharsetNames.h"

#include <gtest/gtest.h>

#include <cstdint>

using Tovra::Utilities::codePageFromCharsetName;
using Tovra::Utilities::substituteCodePage;

namespace {

TEST(CharsetNamesTest, RecognisedNames)
{
    struct Case {
        const char* name;
        std::uint32_t codePage;
    };
    const Case cases[] = {
        {"utf-8", 65001},          {"UTF-8", 65001},          {"Utf-16", 1200},
        {"unicodeFFFE", 1201},     {"Windows-1252", 1252},    {"windows-1250", 1250},
        {"CP850", 850},            {"cp99999", 99999},        {"x-cp50227", 50227},
        {"X-CP20936", 20936},      {"ibm437", 437},           {"IBM852", 852},
        {"dos-862", 862},          {"cp0", 0},                {"shift-jis", 932},
        {"shift_jis", 932},        {"x-sjis", 932},           {"EUC-JIS", 932},
        {"gb2312", 936},           {"csGB2312", 936},         {"CN-GB", 936},
        {"ks_c_5601-1987", 949},   {"KSC5601", 949},          {"big5", 950},
        {"Big5-HKSCS", 950},       {"iso-8859-1", 28591},     {"ISO_8859-1:1987", 28591},
        {"iso-8859-2", 28592},     {"iso-8859-9", 28599},     {"iso-8859-11", 874},
        {"iso-8859-15", 28605},    {"iso_8859-15:1998", 28605}, {"iso-8859-01", 28591},
    };
    for (const Case& c : cases) {
        // No row expects 1, so a call that returns true without storing a result fails here, even
        // for "cp0", whose code page is 0.
        std::uint32_t codePage = 1;
        EXPECT_TRUE(codePageFromCharsetName(c.name, codePage)) << c.name;
        EXPECT_EQ(codePage, c.codePage) << c.name;
    }
}

TEST(CharsetNamesTest, UnknownNames)
{
    // After "cp" there must be plain digits up to the end: a sign, a blank or a trailing letter is
    // refused. 99999999999 is refused because it exceeds 4294967295, the largest 32-bit value.
    for (const char* name : {"euc-kr", "cp1252x", "cp", "windows-", "cp-5", "cp+850", "cp 850", "windows1252",
                             "iso-8859-10", "iso-8859-16", "iso-8859-1:", "iso-8859-1:87x", "iso-8859-1x",
                             "iso8859-1", "iso-8859_1", "latin1", "", "utf8", "utf-8 ", "cp99999999999"}) {
        // A failed lookup must leave the caller's variable alone, so the preset value has to
        // survive the call.
        std::uint32_t codePage = 4711;
        EXPECT_FALSE(codePageFromCharsetName(name, codePage)) << '"' << name << '"';
        EXPECT_EQ(codePage, 4711u) << name;
    }
    std::uint32_t codePage = 4711;
    EXPECT_FALSE(codePageFromCharsetName(nullptr, codePage));
}

TEST(CharsetNamesTest, SubstitutesOfIsoCodePages)
{
    struct Case {
        std::uint32_t codePage;
        std::uint32_t substitute;
    };
    // Two ISO pages may share a substitute, as 28593 and 28599 do with 1254, so the mapping cannot
    // be reversed.
    const Case cases[] = {
        {28591, 1252}, {28592, 1250}, {28593, 1254}, {28594, 1257}, {28595, 1251}, {28596, 1256},
        {28597, 1253}, {28598, 1255}, {28599, 1254}, {28605, 1252},
        // No substitute: the code page itself.
        {874, 874}, {932, 932}, {1252, 1252}, {65001, 65001}, {1200, 1200}, {12345, 12345}, {0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(substituteCodePage(c.codePage), c.substitute) << c.codePage;
}

} // namespace
