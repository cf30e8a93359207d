#include "TextTestSupport.h"

#include "Utilities/Text/MultibyteToUCS2Translator.h"
#include "Utilities/Text/StringConverter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace Tovra::Utilities;
using namespace TextTest;

// Every byte 0x00-0xFF of a single-byte code page, read and written through
// the translator, against iconv's conversion of the same byte. A byte iconv
// rejects reads as U+FFFD.
void compareWithIconv(std::uint32_t codePage, const std::string& iconvName)
{
    ASSERT_TRUE(isValidCodePage(codePage)) << codePage;
    TempDir dir;
    // One run for all bytes: each byte followed by a line feed, invalid bytes
    // dropped (-c), so the n-th line holds what byte n gives.
    Bytes input;
    for (unsigned b = 0; b < 0x100; ++b) {
        if (b == 0x0A)
            continue;
        input.push_back(static_cast<std::uint8_t>(b));
        input.push_back(0x0A);
    }
    const IconvResult result = runIconv(dir, iconvName, "UTF-16LE", input, true);
    ASSERT_FALSE(result.output.empty()) << "iconv gave nothing for " << iconvName;
    const std::u16string all = fromUtf16Le(result.output);
    std::vector<std::u16string> lines(1);
    for (char16_t unit : all) {
        if (unit == u'\n')
            lines.emplace_back();
        else
            lines.back().push_back(unit);
    }
    ASSERT_EQ(lines.size(), 256u) << iconvName;

    std::size_t line = 0;
    for (unsigned b = 0; b < 0x100; ++b) {
        std::u16string expected = b == 0x0A ? std::u16string(u"\n") : lines[line++];
        if (expected.empty())
            expected = u"\uFFFD";
        MultibyteToUCS2Translator translator(static_cast<std::int32_t>(codePage));
        const std::u16string got = feed(translator, {static_cast<std::uint8_t>(b)});
        EXPECT_EQ(got, expected) << iconvName << " byte " << b;
        if (expected != u"\uFFFD" && got.size() == 1) {
            EXPECT_EQ(encode(translator, got), Bytes{static_cast<std::uint8_t>(b)}) << iconvName << " byte " << b;
        }
    }
}

TEST(CodePageTest, SingleByteCodePagesMatchIconv)
{
    if (!haveIconv())
        GTEST_SKIP() << "no iconv command";
    compareWithIconv(437, "CP437");
    compareWithIconv(850, "CP850");
    compareWithIconv(1252, "CP1252");
    compareWithIconv(1251, "CP1251");
}

TEST(CodePageTest, DoubleByteTextMatchesIconv)
{
    if (!haveIconv())
        GTEST_SKIP() << "no iconv command";
    if (!isValidCodePage(932))
        GTEST_SKIP() << "code page 932 is not available";
    TempDir dir;
    const std::string utf8 = "ASCII \xE3\x81\x82\xE3\x81\x84 \xEF\xBD\xB1\xE6\xBC\xA2\xE5\xAD\x97";
    const IconvResult sjis = runIconv(dir, "UTF-8", "CP932", bytesOf(utf8));
    ASSERT_EQ(sjis.exitCode, 0);
    const IconvResult utf16 = runIconv(dir, "UTF-8", "UTF-16LE", bytesOf(utf8));
    ASSERT_EQ(utf16.exitCode, 0);

    MultibyteToUCS2Translator translator(932);
    EXPECT_EQ(feed(translator, sjis.output), fromUtf16Le(utf16.output));
    EXPECT_EQ(encode(translator, fromUtf16Le(utf16.output)), sjis.output);
}

TEST(StringConverterTest, ConversionsAndTheLossyFlag)
{
    const std::shared_ptr<StringConverter> converter = makeStringConverter(1252);
    EXPECT_EQ(converter->getCodePage(), 1252u);
    bool lossy = true;
    EXPECT_EQ(converter->toUcs2("", 0, &lossy), u"");
    EXPECT_FALSE(lossy);
    EXPECT_EQ(converter->toUcs2("caf\xE9 \x80", 0, &lossy), u"caf\u00E9 \u20AC");
    EXPECT_FALSE(lossy);
    EXPECT_EQ(converter->toUcs2("a\x81z", 0, &lossy), u"a\uFFFDz");
    EXPECT_TRUE(lossy);

    EXPECT_EQ(converter->fromUcs2(u"caf\u00E9", 0, &lossy), "caf\xE9");
    EXPECT_FALSE(lossy);
    EXPECT_EQ(converter->fromUcs2(u"a\u0416b", '?', &lossy), "a?b");
    EXPECT_TRUE(lossy);
    EXPECT_EQ(converter->fromUcs2(u"a\u0416b", '#', &lossy), "a#b");
    EXPECT_EQ(converter->fromUcs2(u"a\u0416b"), "a?b");
    EXPECT_FALSE(converter->isLeadByte(0x82));

    // A longer text than any before, then a shorter one.
    const std::u16string longText(5000, u'\u00E9');
    EXPECT_EQ(converter->fromUcs2(longText), std::string(5000, '\xE9'));
    EXPECT_EQ(converter->toUcs2(std::string(5000, '\xE9')), longText);
    EXPECT_EQ(converter->toUcs2("ab"), u"ab");

    const std::shared_ptr<StringConverter> utf8 = makeStringConverter(65001);
    EXPECT_EQ(utf8->fromUcs2(u"\u20AC", 0, &lossy), "\xE2\x82\xAC");
    EXPECT_FALSE(lossy);
    EXPECT_EQ(utf8->fromUcs2(std::u16string(1, u'\xD83D'), 0, &lossy), "\xEF\xBF\xBD");
    EXPECT_TRUE(lossy);

    const std::shared_ptr<StringConverter> unknown = makeStringConverter(99999);
    EXPECT_EQ(unknown->toUcs2("abc", 0, &lossy), u"");
    EXPECT_TRUE(lossy);
    EXPECT_EQ(unknown->fromUcs2(u"abc"), "");
}

} // namespace
