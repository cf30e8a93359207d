#include "TextTestSupport.h"

#include "Utilities/Properties/BinaryStream.h"
#include "Utilities/Text/MultibyteToUCS2Translator.h"
#include "Utilities/Text/UCS2BinaryStreamTranslator.h"
#include "Utilities/Text/Utf16ToUCS2Translator.h"
#include "Utilities/Text/Utf8ToUCS2Translator.h"

#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

namespace {

using namespace Tovra::Utilities;
using namespace TextTest;

std::shared_ptr<BinaryStreamMemory> streamOf(const Bytes& bytes)
{
    auto stream = std::make_shared<BinaryStreamMemory>(bytes.size() + 1);
    if (!bytes.empty())
        stream->write(bytes.data(), bytes.size());
    stream->setPosition(0);
    return stream;
}

Bytes contentsOf(const BinaryStreamMemory& stream)
{
    return Bytes(stream.getBuffer(), stream.getBuffer() + stream.size());
}

std::u16string readAll(UCS2BinaryStreamTranslator& text)
{
    std::u16string out;
    char16_t unit = 0;
    while (text.readChar(unit))
        out.push_back(unit);
    return out;
}

template <typename T>
bool uses(const UCS2BinaryStreamTranslator& text)
{
    return dynamic_cast<const T*>(text.getTranslator().get()) != nullptr;
}

TEST(UCS2BinaryStreamTranslatorTest, SignatureIsSkippedAndHiddenFromPositions)
{
    UCS2BinaryStreamTranslator utf8(streamOf({0xEF, 0xBB, 0xBF, 0x41}));
    EXPECT_TRUE(uses<Utf8ToUCS2Translator>(utf8));
    EXPECT_EQ(utf8.getStart(), 3u);
    EXPECT_EQ(utf8.getPosition(), 0u);
    EXPECT_EQ(utf8.getLength(), 1u);
    char16_t unit = 0;
    EXPECT_TRUE(utf8.readChar(unit));
    EXPECT_EQ(unit, u'A');
    EXPECT_EQ(utf8.getPosition(), 1u);
    EXPECT_FALSE(utf8.readChar(unit));

    UCS2BinaryStreamTranslator le(streamOf({0xFF, 0xFE, 0x41, 0x00}));
    EXPECT_TRUE(uses<Utf16LeToUCS2Translator>(le));
    EXPECT_EQ(le.getLength(), 2u);
    EXPECT_EQ(readAll(le), u"A");

    UCS2BinaryStreamTranslator be(streamOf({0xFE, 0xFF, 0x20, 0xAC}));
    EXPECT_TRUE(uses<Utf16BeToUCS2Translator>(be));
    EXPECT_EQ(readAll(be), u"\u20AC");
}

TEST(UCS2BinaryStreamTranslatorTest, WithoutSignatureTheTextIsAnsi)
{
    // Too short for the UTF-8 signature, and no UTF-16 one.
    UCS2BinaryStreamTranslator cut(streamOf({0xEF, 0xBB}));
    EXPECT_TRUE(uses<MultibyteToUCS2Translator>(cut));
    EXPECT_EQ(cut.getStart(), 0u);
    EXPECT_EQ(readAll(cut), u"\u00EF\u00BB");

    UCS2BinaryStreamTranslator empty(streamOf({}));
    EXPECT_TRUE(uses<MultibyteToUCS2Translator>(empty));
    EXPECT_EQ(empty.getStart(), 0u);
    EXPECT_EQ(empty.getLength(), 0u);
    char16_t unit = u'x';
    EXPECT_FALSE(empty.readChar(unit));
    EXPECT_EQ(unit, u'x');

    // Recognition starts where the stream stands, and leaves it there.
    const Bytes bytes = {'a', 'b', 0xFF, 0xFE, 'c', 0};
    auto stream = streamOf(bytes);
    stream->setPosition(2);
    UCS2BinaryStreamTranslator offset(stream);
    EXPECT_TRUE(uses<Utf16LeToUCS2Translator>(offset));
    EXPECT_EQ(offset.getStart(), 4u);
    EXPECT_EQ(offset.getLength(), 2u);
    EXPECT_EQ(readAll(offset), u"c");
}

TEST(UCS2BinaryStreamTranslatorTest, CharacterCutOffByTheEnd)
{
    UCS2BinaryStreamTranslator utf8(streamOf({0xEF, 0xBB, 0xBF, 'A', 0xE2, 0x82}));
    EXPECT_EQ(readAll(utf8), u"A\uFFFD\uFFFD");
    UCS2BinaryStreamTranslator le(streamOf({0xFF, 0xFE, 'A', 0, 'B'}));
    EXPECT_EQ(readAll(le), u"A\uFFFD");
    char16_t unit = 0;
    EXPECT_FALSE(le.readChar(unit));
}

TEST(UCS2BinaryStreamTranslatorTest, SetPositionRestartsAfterTheSignature)
{
    UCS2BinaryStreamTranslator text(streamOf({0xEF, 0xBB, 0xBF, 'a', 0xC3, 0xA9, 'b'}));
    char16_t unit = 0;
    ASSERT_TRUE(text.readChar(unit));
    ASSERT_TRUE(text.readChar(unit));
    EXPECT_EQ(unit, u'\u00E9');
    EXPECT_EQ(text.getPosition(), 3u);
    text.setPosition(0);
    EXPECT_EQ(readAll(text), u"a\u00E9b");
    text.setPosition(3);
    EXPECT_EQ(readAll(text), u"b");
}

TEST(UCS2BinaryStreamTranslatorTest, WritingWithAndWithoutSignature)
{
    struct Case {
        std::shared_ptr<UCS2Translator> translator;
        bool signature;
        Bytes expected;
    };
    const Case cases[] = {
        {std::make_shared<Utf8ToUCS2Translator>(), true, {0xEF, 0xBB, 0xBF, 0xC3, 0xA9}},
        {std::make_shared<Utf8ToUCS2Translator>(), false, {0xC3, 0xA9}},
        {std::make_shared<Utf16LeToUCS2Translator>(), true, {0xFF, 0xFE, 0xE9, 0x00}},
        {std::make_shared<Utf16BeToUCS2Translator>(), true, {0xFE, 0xFF, 0x00, 0xE9}},
        {std::make_shared<MultibyteToUCS2Translator>(850), true, {0x82}},
    };
    for (const Case& c : cases) {
        auto stream = std::make_shared<BinaryStreamMemory>();
        UCS2BinaryStreamTranslator text(stream, c.translator, c.signature);
        EXPECT_TRUE(text.writeChar(u'\u00E9'));
        EXPECT_EQ(contentsOf(*stream), c.expected);
        EXPECT_EQ(text.getPosition(), c.expected.size() - text.getStart());
    }
}

TEST(UCS2BinaryStreamTranslatorTest, ShortWriteIsReported)
{
    std::uint8_t buffer[4] = {};
    auto stream = std::make_shared<BinaryStreamMemory>(static_cast<void*>(buffer), sizeof buffer);
    UCS2BinaryStreamTranslator text(stream, std::make_shared<Utf8ToUCS2Translator>());
    EXPECT_TRUE(text.writeChar(u'\u00E9'));
    EXPECT_FALSE(text.writeChar(u'\u20AC'));
    // What fitted stays written.
    EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{0xC3, 0xA9, 0xE2, 0x82}));
}

// Files made by the real tools, read back as iconv reads them.
class ToolMadeFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveIconv() || !ResourceTest::haveTool("printf"))
            GTEST_SKIP() << "no iconv or printf command";
    }

    Bytes printfBytes(const std::string& format)
    {
        const std::string out = dir_.file("printf-out");
        EXPECT_EQ(runToolTo({"printf", format}, out), 0);
        return ResourceTest::readFile(out);
    }

    Bytes convert(const std::string& from, const std::string& to, const Bytes& input)
    {
        const IconvResult result = runIconv(dir_, from, to, input);
        EXPECT_EQ(result.exitCode, 0) << from << " -> " << to;
        return result.output;
    }

    static Bytes join(Bytes a, const Bytes& b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    TempDir dir_;
    // Every byte of its UTF-8 and UTF-16 forms is defined in code page 1252.
    const Bytes text_ = bytesOf("Gr\xC3\xBC\xC3\x9F" "e, 10 \xE2\x82\xAC \xE2\x80\x93 na\xC3\xAFve \xE2\x9C\x93\r\nend");
};

TEST_F(ToolMadeFilesTest, ReadBackAsIconvSays)
{
    const std::u16string unicode = fromUtf16Le(convert("UTF-8", "UTF-16LE", text_));
    ASSERT_FALSE(unicode.empty());
    const Bytes le = convert("UTF-8", "UTF-16LE", text_);
    const Bytes be = convert("UTF-8", "UTF-16BE", text_);
    struct Case {
        const char* name;
        Bytes file;
        std::size_t signature;
        std::u16string expected;
    };
    const Case cases[] = {
        {"UTF-8 with mark", join(printfBytes("\\357\\273\\277"), text_), 3, unicode},
        {"UTF-16LE with mark", join(printfBytes("\\377\\376"), le), 2, unicode},
        {"UTF-16BE with mark", join(printfBytes("\\376\\377"), be), 2, unicode},
        {"UTF-16 marked by iconv", convert("UTF-8", "UTF-16", text_), 2, unicode},
        // Without a mark every file is code-page text.
        {"UTF-8 without mark", text_, 0, fromUtf16Le(convert("CP1252", "UTF-16LE", text_))},
        {"UTF-16LE without mark", le, 0, fromUtf16Le(convert("CP1252", "UTF-16LE", le))},
        {"UTF-16BE without mark", be, 0, fromUtf16Le(convert("CP1252", "UTF-16LE", be))},
    };
    for (const Case& c : cases) {
        const std::string path = dir_.file("text.txt");
        ResourceTest::writeFile(path, c.file);
        UCS2BinaryStreamTranslator text(streamOf(ResourceTest::readFile(path)));
        EXPECT_EQ(text.getStart(), c.signature) << c.name;
        EXPECT_EQ(text.getLength(), c.file.size() - c.signature) << c.name;
        EXPECT_EQ(readAll(text), c.expected) << c.name;
    }
}

TEST_F(ToolMadeFilesTest, WrittenAsIconvWritesIt)
{
    const std::u16string unicode = fromUtf16Le(convert("UTF-8", "UTF-16LE", text_));
    const Bytes ansiText = bytesOf("Gr\xC3\xBC\xC3\x9F" "e, 10 \xE2\x82\xAC \xE2\x80\x93 na\xC3\xAFve");
    struct Case {
        const char* name;
        std::shared_ptr<UCS2Translator> translator;
        std::u16string text;
        Bytes expected;
    };
    const Case cases[] = {
        {"UTF-8", std::make_shared<Utf8ToUCS2Translator>(), unicode,
         join(printfBytes("\\357\\273\\277"), text_)},
        {"UTF-16LE", std::make_shared<Utf16LeToUCS2Translator>(), unicode,
         join(printfBytes("\\377\\376"), convert("UTF-8", "UTF-16LE", text_))},
        {"UTF-16BE", std::make_shared<Utf16BeToUCS2Translator>(), unicode,
         join(printfBytes("\\376\\377"), convert("UTF-8", "UTF-16BE", text_))},
        {"CP1252", std::make_shared<MultibyteToUCS2Translator>(1252),
         fromUtf16Le(convert("UTF-8", "UTF-16LE", ansiText)), convert("UTF-8", "CP1252", ansiText)},
    };
    for (const Case& c : cases) {
        auto stream = std::make_shared<BinaryStreamMemory>();
        UCS2BinaryStreamTranslator text(stream, c.translator, true);
        for (char16_t unit : c.text)
            ASSERT_TRUE(text.writeChar(unit)) << c.name;
        EXPECT_EQ(contentsOf(*stream), c.expected) << c.name;

        // And read back through recognition.
        UCS2BinaryStreamTranslator back(streamOf(contentsOf(*stream)));
        EXPECT_EQ(readAll(back), c.text) << c.name;
    }
}

} // namespace
