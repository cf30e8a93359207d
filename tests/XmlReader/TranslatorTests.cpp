#include "XmlReader/TranslatorCursor.h"
#include "XmlReader/XmlError.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace Tovra::Xml;

namespace {

std::u16string readAll(TranslatorHolder& translator)
{
    TranslatorCursor cursor(&translator);
    std::u16string out;
    while (!cursor.atEnd())
        out.push_back(cursor.get());
    return out;
}

std::u16string decode(const std::string& bytes)
{
    auto begin = reinterpret_cast<const std::uint8_t*>(bytes.data());
    auto translator = makeTranslator(begin, begin + bytes.size());
    return readAll(translator);
}

// The OEM code page is pinned to 437 for the whole test program.
class XmlTranslator : public ::testing::Test {};

} // namespace

TEST_F(XmlTranslator, DetectionByMarkSignatureAndDeclaration)
{
    using namespace std::string_literals;
    struct Case {
        const char* what;
        std::string bytes;
        std::u16string units;
    };
    const Case cases[] = {
        {"UTF-8 mark", "\xEF\xBB\xBF<a/>", u"<a/>"},
        {"UTF-32LE mark", "\xFF\xFE\0\0<\0\0\0a\0\0\0"s, u"<a"},
        {"UTF-32BE mark", "\0\0\xFE\xFF\0\0\0<\0\0\0a"s, u"<a"},
        {"UTF-16LE mark", "\xFF\xFE<\0"s, u"<"},
        {"UTF-16BE mark", "\xFE\xFF\0<\0\xE9"s, u"<\u00E9"},
        {"UTF-16LE <?xml", "<\0?\0x\0m\0l\0"s, u"<?xml"},
        {"UTF-16BE <?xml", "\0<\0?\0x\0m\0l"s, u"<?xml"},
        {"UTF-32LE <?xml", "<\0\0\0?\0\0\0x\0\0\0m\0\0\0l\0\0\0"s, u"<?xml"},
        {"UTF-32BE <?xml", "\0\0\0<\0\0\0?\0\0\0x\0\0\0m\0\0\0l"s, u"<?xml"},
        {"windows-1252", "<?xml version='1.0' encoding='windows-1252'?>\x80",
         u"<?xml version='1.0' encoding='windows-1252'?>\u20AC"},
        {"iso-8859-1", "<?xml encoding=\"ISO-8859-1\"?>\xE9", u"<?xml encoding=\"ISO-8859-1\"?>\u00E9"},
        {"unknown name", "<?xml encoding='nonesuch'?>\xC3\xA9", u"<?xml encoding='nonesuch'?>\u00E9"},
        {"no declaration", "<?xml version='1.0'?>\xC3\xA9", u"<?xml version='1.0'?>\u00E9"},
        {"declaration past 80 bytes",
         "<?xml version='1.0'" + std::string(70, ' ') + "encoding='windows-1252'?>\xC3\xA9",
         u"<?xml version='1.0'" + std::u16string(70, u' ') + u"encoding='windows-1252'?>\u00E9"},
        {"OEM code page", "<a>\x82</a>", u"<a>\u00E9</a>"},
        {"empty", "", u""},
        {"UTF-8 stray byte", "<?xml?>a\x80z", u"<?xml?>a\uFFFDz"},
        {"UTF-8 above U+FFFF", "<?xml?>\xF0\x9F\x98\x80", u"<?xml?>\uF600"},
        {"OEM line ends", "a\r\nb\rc\r", u"a\r\nb\rc\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decode(c.bytes), c.units);
    }
}

TEST_F(XmlTranslator, DeclaredUtf16)
{
    const std::u16string units = decode("<?xml encoding='utf-16' ?>");
    ASSERT_EQ(units.size(), 13u);
    EXPECT_EQ(units[0], u'\u3F3C'); // the ASCII bytes read as UTF-16LE
}

TEST_F(XmlTranslator, CutUnitsFailToRead)
{
    using namespace std::string_literals;
    for (const std::string& bytes : {"\xFF\xFE<\0a"s, "\xFF\xFE\0\0<\0\0"s, "\xEF\xBB\xBF\xE2\x82"s}) {
        try {
            decode(bytes);
            ADD_FAILURE() << "read";
        } catch (const Reader::XmlError& e) {
            EXPECT_EQ(e.getMessage(), "Read from stream failed");
            EXPECT_EQ(e.getLine(), 0);
        }
    }
    EXPECT_TRUE(nullUnicodeTranslator()->atEnd());
    EXPECT_THROW(nullUnicodeTranslator()->current(), Reader::XmlError);
}

TEST_F(XmlTranslator, FactoriesForStringsAndFiles)
{
    const std::u16string wide = std::u16string(u"<\u00E9") + char16_t(0xD800) + u">";
    auto fromWide = makeTranslator(wide);
    EXPECT_EQ(readAll(fromWide), wide);

    auto fromC = makeTranslator("\xEF\xBB\xBF<a>");
    EXPECT_EQ(readAll(fromC), u"<a>");

    const std::string narrow = "\xC3\xA9";
    auto utf8 = makeTranslator(narrow);
    EXPECT_EQ(readAll(utf8), u"\u00E9");
    auto latin = makeTranslator(narrow, 1252);
    EXPECT_EQ(readAll(latin), u"\u00C3\u00A9");

    const auto path = std::filesystem::temp_directory_path() / ("xmltranslator-" + std::to_string(::getpid()));
    std::ofstream(path, std::ios::binary) << "\xFE\xFF" << std::string("\0<\0b", 4);
    {
        std::ifstream in(path, std::ios::binary);
        auto fromFile = makeTranslator(in);
        EXPECT_EQ(readAll(fromFile), u"<b");
    }
    std::filesystem::remove(path);
}

TEST(XmlCursor, MarksRewindAndRelease)
{
    const std::u16string text = u"ABCDEF";
    auto translator = makeTranslator(text);
    TranslatorCursor cursor(&translator);

    cursor.pushMark();
    EXPECT_EQ(cursor.get(), u'A');
    EXPECT_EQ(cursor.get(), u'B');
    EXPECT_EQ(cursor.get(), u'C');
    cursor.rewindToMark();
    EXPECT_EQ(cursor.get(), u'A');
    EXPECT_EQ(cursor.get(), u'B');
    EXPECT_EQ(cursor.get(), u'C');
    EXPECT_EQ(cursor.get(), u'D');
    EXPECT_FALSE(cursor.hasLookahead()); // dropped once the replay has caught up

    {
        CursorMark outer(cursor);
        EXPECT_EQ(cursor.get(), u'E');
        CursorMark inner(cursor);
        EXPECT_EQ(cursor.get(), u'F');
        inner.rewind();
        EXPECT_FALSE(cursor.atEnd()); // F is replayed although the translator is at its end
        EXPECT_EQ(cursor.get(), u'F');
        outer.rewind();
        EXPECT_EQ(cursor.get(), u'E');
        EXPECT_EQ(cursor.get(), u'F');
    }
    EXPECT_TRUE(cursor.atEnd());

    TranslatorCursor none(nullptr);
    EXPECT_TRUE(none.atEnd());
    EXPECT_TRUE(none.sameAs(cursor));
}

TEST(XmlCursor, ReleasedMarkKeepsUnitsRead)
{
    const std::u16string text = u"xyz";
    auto translator = makeTranslator(text);
    TranslatorCursor cursor(&translator);
    {
        CursorMark mark(cursor);
        cursor.get();
        cursor.get();
        mark.release();
    }
    EXPECT_FALSE(cursor.hasLookahead());
    EXPECT_EQ(cursor.get(), u'z');
}
