#include "TextTestSupport.h"

#include "Utilities/Text/MultibyteToUCS2Translator.h"
#include "Utilities/Text/StringConverter.h"
#include "Utilities/Text/Utf16ToUCS2Translator.h"
#include "Utilities/Text/Utf8ToUCS2Translator.h"

#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

namespace {

using namespace Tovra::Utilities;
using namespace TextTest;

TEST(UCS2TranslatorFormatTest, RegistryHoldsUtf8ThenUtf16ThenMultibyte)
{
    ASSERT_EQ(UCS2TranslatorFormat::getFormatCount(), 4u);
    EXPECT_NE(dynamic_cast<const Utf8ToUCS2TranslatorFormat*>(UCS2TranslatorFormat::getFormat(0)), nullptr);
    const UCS2TranslatorFormat* second = UCS2TranslatorFormat::getFormat(1);
    const UCS2TranslatorFormat* third = UCS2TranslatorFormat::getFormat(2);
    const bool beThenLe = dynamic_cast<const Utf16BeToUCS2TranslatorFormat*>(second) != nullptr
                          && dynamic_cast<const Utf16LeToUCS2TranslatorFormat*>(third) != nullptr;
    const bool leThenBe = dynamic_cast<const Utf16LeToUCS2TranslatorFormat*>(second) != nullptr
                          && dynamic_cast<const Utf16BeToUCS2TranslatorFormat*>(third) != nullptr;
    EXPECT_TRUE(beThenLe || leThenBe);
    EXPECT_NE(dynamic_cast<const MultibyteToUCS2TranslatorFormat*>(UCS2TranslatorFormat::getFormat(3)), nullptr);
    EXPECT_EQ(UCS2TranslatorFormat::getFormat(4), nullptr);
    EXPECT_EQ(&Utf8ToUCS2TranslatorFormat::instance(), UCS2TranslatorFormat::getFormat(0));
}

TEST(UCS2TranslatorFormatTest, FormatsComeAndGoInPriorityOrder)
{
    {
        const Utf8ToUCS2TranslatorFormat extra;
        ASSERT_EQ(UCS2TranslatorFormat::getFormatCount(), 5u);
        // Equal priority: the newcomer sorts among the UTF-8 formats, never below.
        EXPECT_EQ(UCS2TranslatorFormat::getFormat(0)->getPriority(), 2);
        EXPECT_EQ(UCS2TranslatorFormat::getFormat(1)->getPriority(), 2);
        EXPECT_EQ(UCS2TranslatorFormat::getFormat(4)->getPriority(), 0);
    }
    EXPECT_EQ(UCS2TranslatorFormat::getFormatCount(), 4u);
    EXPECT_EQ(&Utf8ToUCS2TranslatorFormat::instance(), UCS2TranslatorFormat::getFormat(0));
}

TEST(UCS2TranslatorFormatTest, SignaturesAndTheirTranslators)
{
    struct Case {
        const UCS2TranslatorFormat* format;
        Bytes signature;
        const std::type_info& translator;
    };
    const std::size_t count = UCS2TranslatorFormat::getFormatCount();
    auto find = [&](auto* probe) -> const UCS2TranslatorFormat* {
        using Format = std::remove_pointer_t<decltype(probe)>;
        for (std::size_t i = 0; i < count; ++i)
            if (auto* f = dynamic_cast<const Format*>(UCS2TranslatorFormat::getFormat(i)))
                return f;
        return nullptr;
    };
    const Case cases[] = {
        {find(static_cast<Utf8ToUCS2TranslatorFormat*>(nullptr)), {0xEF, 0xBB, 0xBF}, typeid(Utf8ToUCS2Translator)},
        {find(static_cast<Utf16BeToUCS2TranslatorFormat*>(nullptr)), {0xFE, 0xFF}, typeid(Utf16BeToUCS2Translator)},
        {find(static_cast<Utf16LeToUCS2TranslatorFormat*>(nullptr)), {0xFF, 0xFE}, typeid(Utf16LeToUCS2Translator)},
        {find(static_cast<MultibyteToUCS2TranslatorFormat*>(nullptr)), {}, typeid(MultibyteToUCS2Translator)},
    };
    const Bytes others[] = {{0xEF, 0xBB, 0xBE}, {0xFE, 0xFE, 0x00}, {0xFF, 0xFF, 0x00}, {0x41, 0x42, 0x43}};
    for (const Case& c : cases) {
        ASSERT_NE(c.format, nullptr);
        EXPECT_EQ(c.format->getSignatureLength(), c.signature.size());
        Bytes padded = c.signature;
        padded.resize(3, 0x00);
        EXPECT_TRUE(c.format->matchesSignature(padded.data()));
        for (const Bytes& other : others) {
            if (c.signature.empty())
                EXPECT_TRUE(c.format->matchesSignature(other.data()));
            else
                EXPECT_FALSE(c.format->matchesSignature(other.data())) << c.translator.name();
        }
        const std::shared_ptr<UCS2Translator> translator = c.format->makeTranslator();
        ASSERT_TRUE(translator);
        const UCS2Translator& made = *translator;
        EXPECT_EQ(typeid(made), c.translator);
        EXPECT_EQ(translator->getSignatureLength(), c.signature.size());
        Bytes written(c.signature.size());
        translator->getSignature(written.data());
        EXPECT_EQ(written, c.signature);
    }
}

TEST(Utf8ToUCS2TranslatorTest, DecodesAsTheCallersFeedIt)
{
    struct Case {
        Bytes input;
        std::u16string expected;
    };
    const Case cases[] = {
        {{0x41, 0x7F}, u"A\x7F"},
        {{0xC3, 0xA9}, u"\u00E9"},
        {{0xE2, 0x82, 0xAC}, u"\u20AC"},
        {{0xC0, 0x80}, std::u16string(1, u'\0')},
        {{0xED, 0xA0, 0xBD}, u"\xD83D"},
        // A character beyond UCS-2: one U+FFFD per byte.
        {{0xF0, 0x9F, 0x98, 0x80}, u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        // Cut off by the end of the source.
        {{0x41, 0xE2, 0x82}, u"A\uFFFD\uFFFD"},
        {{0x80, 0x41}, u"\uFFFDA"},
        {{0xBF}, u"\uFFFD"},
    };
    for (const Case& c : cases) {
        Utf8ToUCS2Translator translator;
        EXPECT_EQ(feed(translator, c.input), c.expected);
        EXPECT_TRUE(translator.isEmpty());
    }
}

TEST(Utf8ToUCS2TranslatorTest, HoldsBytesBackUntilASequenceEnds)
{
    Utf8ToUCS2Translator translator;
    char16_t unit = u'x';
    const std::uint8_t lead = 0xE2;
    translator.putFirstBytes(&lead, 1);
    EXPECT_FALSE(translator.getChar(unit));
    EXPECT_EQ(unit, u'x');
    EXPECT_EQ(translator.getBytesWanted(), 2u);
    const std::uint8_t rest[] = {0x82, 0xAC};
    translator.putBytes(rest, 2);
    EXPECT_TRUE(translator.getChar(unit));
    EXPECT_EQ(unit, u'\u20AC');
    EXPECT_EQ(translator.getBytesWanted(), 1u);

    // Several bytes in one call: a bad continuation gives U+FFFD for the lead.
    const std::uint8_t broken[] = {0xE2, 0x28, 0x41};
    translator.putBytes(broken, 3);
    std::u16string got;
    while (translator.getChar(unit))
        got.push_back(unit);
    EXPECT_EQ(got, u"\uFFFD(A");

    // Ending on a stray continuation byte converts nothing yet.
    const std::uint8_t stray[] = {0xE2, 0x28, 0xA1};
    translator.putBytes(stray, 3);
    EXPECT_FALSE(translator.getChar(unit));
    const std::uint8_t clean = 0x42;
    translator.putBytes(&clean, 1);
    got.clear();
    while (translator.getChar(unit))
        got.push_back(unit);
    EXPECT_EQ(got, u"\uFFFD(\uFFFDB");

    // A stray byte alone waits for the end-of-source call.
    const std::uint8_t alone = 0x9C;
    translator.putBytes(&alone, 1);
    EXPECT_FALSE(translator.getChar(unit));
    translator.putBytes(nullptr, 0);
    EXPECT_TRUE(translator.getChar(unit));
    EXPECT_EQ(unit, u'\uFFFD');
    EXPECT_TRUE(translator.isEmpty());
}

TEST(Utf8ToUCS2TranslatorTest, EncodesOneToThreeBytes)
{
    struct Case {
        char16_t unit;
        Bytes bytes;
    };
    const Case cases[] = {
        {u'A', {0x41}},
        {u'\u00E9', {0xC3, 0xA9}},
        {u'\u07FF', {0xDF, 0xBF}},
        {u'\u20AC', {0xE2, 0x82, 0xAC}},
        {u'\xD83D', {0xED, 0xA0, 0xBD}},
        {u'\uFFFF', {0xEF, 0xBF, 0xBF}},
    };
    for (const Case& c : cases) {
        Utf8ToUCS2Translator translator;
        std::uint8_t buffer[8] = {};
        const std::size_t n = translator.putChar(c.unit, buffer, sizeof buffer);
        EXPECT_EQ(Bytes(buffer, buffer + n), c.bytes);
        EXPECT_TRUE(translator.isEmpty());
    }
    // A small buffer takes the bytes in turns.
    Utf8ToUCS2Translator translator;
    std::uint8_t buffer[2];
    EXPECT_EQ(translator.putChar(u'\u20AC', buffer, 2), 2u);
    EXPECT_FALSE(translator.isEmpty());
    EXPECT_EQ(translator.getBytes(buffer, 2), 1u);
    EXPECT_EQ(buffer[0], 0xAC);
    EXPECT_TRUE(translator.isEmpty());
}

TEST(Utf16ToUCS2TranslatorTest, BothByteOrders)
{
    Utf16LeToUCS2Translator le;
    Utf16BeToUCS2Translator be;
    EXPECT_EQ(feed(le, {0x41, 0x00, 0xAC, 0x20, 0x3D, 0xD8}), u"A\u20AC\xD83D");
    EXPECT_EQ(feed(be, {0x00, 0x41, 0x20, 0xAC, 0xD8, 0x3D}), u"A\u20AC\xD83D");
    // An odd byte at the end gives U+FFFD.
    EXPECT_EQ(feed(le, {0x41, 0x00, 0x42}), u"A\uFFFD");
    EXPECT_EQ(feed(be, {0x7F}), u"\uFFFD");

    EXPECT_EQ(encode(le, u"A\u20AC"), (Bytes{0x41, 0x00, 0xAC, 0x20}));
    EXPECT_EQ(encode(be, u"A\u20AC"), (Bytes{0x00, 0x41, 0x20, 0xAC}));
    EXPECT_TRUE(le.isEmpty());

    // The end-of-source call and a drained translator give nothing more.
    std::uint8_t buffer[8];
    EXPECT_EQ(le.getBytes(buffer, sizeof buffer), 0u);
    le.putBytes(nullptr, 0);
    char16_t unit = u'x';
    EXPECT_FALSE(le.getChar(unit));
}

TEST(UCS2TranslatorTest, ResetDiscardsBothDirections)
{
    Utf8ToUCS2Translator utf8;
    Utf16LeToUCS2Translator utf16;
    MultibyteToUCS2Translator multibyte(1252);
    UCS2Translator* translators[] = {&utf8, &utf16, &multibyte};
    const std::uint8_t input[] = {0x41, 0x42};
    std::uint8_t buffer[1];
    for (UCS2Translator* translator : translators) {
        translator->putFirstBytes(input, 2);
        translator->reset();
        char16_t unit = u'x';
        EXPECT_FALSE(translator->getChar(unit));
        EXPECT_TRUE(translator->isEmpty());

        translator->putChar(u'\u00E9', buffer, 1);
        translator->putChar(u'\u00E9', buffer, 0);
        EXPECT_FALSE(translator->isEmpty());
        translator->reset();
        EXPECT_TRUE(translator->isEmpty());
        EXPECT_EQ(translator->getBytes(buffer, 1), 0u);
    }
}

TEST(MultibyteToUCS2TranslatorTest, DoubleByteCodePageWaitsForTheTrailByte)
{
    if (!isValidCodePage(932))
        GTEST_SKIP() << "code page 932 is not available";
    MultibyteToUCS2Translator translator(932);
    EXPECT_EQ(translator.getCodePage(), 932u);
    char16_t unit = 0;
    const std::uint8_t lead = 0x82;
    translator.putFirstBytes(&lead, 1);
    EXPECT_FALSE(translator.getChar(unit));
    EXPECT_EQ(translator.getBytesWanted(), 1u);
    const std::uint8_t trail = 0xA0;
    translator.putBytes(&trail, 1);
    EXPECT_TRUE(translator.getChar(unit));
    EXPECT_EQ(unit, u'\u3042');
    EXPECT_FALSE(translator.getChar(unit));

    // Single-byte characters of the code page come at once.
    EXPECT_EQ(feed(translator, {0x41, 0xB1, 0x82, 0xA0}), u"A\uFF71\u3042");
    // A lead byte cut off by the end is converted alone.
    const std::u16string cut = feed(translator, {0x41, 0x82});
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[0], u'A');
    EXPECT_EQ(cut[1], u'\uFFFD');

    EXPECT_EQ(encode(translator, u"A\u3042"), (Bytes{0x41, 0x82, 0xA0}));
}

TEST(MultibyteToUCS2TranslatorTest, DefaultIsTheAnsiCodePage)
{
    MultibyteToUCS2Translator translator;
    EXPECT_EQ(translator.getCodePage(), getCodePageIdServer().ansiCodePage());
    EXPECT_EQ(translator.getCodePage(), 1252u);
    EXPECT_EQ(feed(translator, {0x80, 0xE9, 0x41}), u"\u20AC\u00E9A");
    // Characters the code page lacks become its default character.
    EXPECT_EQ(encode(translator, u"\u20AC\u0416\xD83D"), (Bytes{0x80, '?', '?'}));
}

TEST(MultibyteToUCS2TranslatorTest, UnknownCodePageProducesNothing)
{
    ASSERT_FALSE(isValidCodePage(99999));
    MultibyteToUCS2Translator translator(99999);
    EXPECT_EQ(feed(translator, {0x41, 0x42}), u"");
    EXPECT_EQ(encode(translator, u"AB"), Bytes{});
    EXPECT_TRUE(translator.isEmpty());
}

} // namespace
