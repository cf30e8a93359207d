/*
 * Checks the exception that the URI parser throws: the message built from kind, text and position,
 * the polymorphic copy, and the route from the parser to a handler that knows just the base class.
 * The fields are read back through the derived type, which the tests recover with a dynamic_cast.
 */
#include "UriTestSupport.h"

#include <memory>
#include <sstream>

using namespace UriTest;

namespace {

TEST(UriExceptionTest, ErrorTextByKind)
{
    struct Case {
        // A plain integer, so that values outside the known kinds, such as -1 and 42, can be
        // passed in; they yield a fixed text without token or position.
        std::int32_t kind;
        // Not each kind shows its text: "abc" and "<" do not appear in the messages for a
        // premature end and for too deep nesting. An illegal escape reads like an illegal
        // character, so the two differ by getKind() alone.
        std::u16string text;
        std::uint64_t position;
        std::string errorText;
    } const cases[] = {
        {UriErrorKind::UnexpectedToken, u"\\", 4, "Unexpected token '\\' at position 4\n"},
        {UriErrorKind::ExpectedToken, u"Path", 8, "Expected token 'Path' at position 8\n"},
        {UriErrorKind::InvalidName, u"FOO", 1, "Invalid name 'FOO' at position 1\n"},
        {UriErrorKind::IllegalCharacter, u"q", 15, "Illegal character 'q' at position 15\n"},
        {UriErrorKind::IllegalEscape, u"q", 15, "Illegal character 'q' at position 15\n"},
        {UriErrorKind::PrematureEnd, u"abc", 20, "Premature end of input at position 20\n"},
        {UriErrorKind::NestingTooDeep, u"<", 600, "Nesting too deep at position 600\n"},
        {-1, u"x", 3, "Unknown error...\n"},
        {42, u"x", 3, "Unknown error...\n"},
        // Units from 0x80 up are dropped, a NUL is kept; positions are 64-bit.
        {UriErrorKind::InvalidName, u"\u00C4rger\u65E5", 1ULL << 40, "Invalid name 'rger' at position 1099511627776\n"},
        {UriErrorKind::UnexpectedToken, std::u16string(u"a\0b", 3), 0, std::string("Unexpected token 'a") + '\0' + "b' at position 0\n"},
    };
    for (const Case& c : cases) {
        const UriException e(TOVRA_HERE, c.kind, c.position, c.text);
        const std::u16string text = e.getErrorText();
        EXPECT_EQ(Tovra::ExtLib::ucs2ToNarrow(text), c.errorText) << c.kind;
        // The second comparison is made on 16-bit text, so a unit that got lost in the narrowing
        // above would still be noticed.
        EXPECT_EQ(text, Tovra::ExtLib::narrowStringToUcs2(c.errorText)) << c.kind;
    }
}

TEST(UriExceptionTest, CloneKeepsLocationKindPositionAndText)
{
    const UriException original(Tovra::Core::SourceLocation("src/a/UriParser.cpp", 77), UriErrorKind::InvalidName,
                                5, u"FOO");
    // The caller owns the clone, hence the unique_ptr. Its static type is the base class, and the
    // cast below proves that the copy kept its derived part.
    std::unique_ptr<Tovra::Core::GeneralException> copy(original.clone());
    const auto* uriCopy = dynamic_cast<const UriException*>(copy.get());
    ASSERT_NE(uriCopy, nullptr);
    EXPECT_EQ(uriCopy->getKind(), UriErrorKind::InvalidName);
    EXPECT_EQ(uriCopy->getPosition(), 5u);
    EXPECT_EQ(uriCopy->getText(), u"FOO");
    // The location is printed from the last slash on, slash included: "src/a/UriParser.cpp" and 77
    // become "/UriParser.cpp:77".
    EXPECT_EQ(uriCopy->getLocation().toString(), "/UriParser.cpp:77");
    std::ostringstream described;
    copy->describe(described);
    EXPECT_NE(described.str().find("UriParser.cpp:77"), std::string::npos);
}

TEST(UriExceptionTest, ParserThrowsItAsAGeneralException)
{
    const std::u16string input = u"<FOO=1>/x";
    UriLexer lexer(input);
    UriParser parser(lexer);
    try {
        parser.parse();
        FAIL() << "no exception";
    } catch (const Tovra::Core::GeneralException& e) {
        const auto* uri = dynamic_cast<const UriException*>(&e);
        ASSERT_NE(uri, nullptr);
        EXPECT_EQ(uri->getKind(), UriErrorKind::InvalidName);
        // The location has to name the source that threw, not this test.
        EXPECT_NE(std::string(e.getLocation().file).find("UriParser.cpp"), std::string::npos);
    }
}

} // namespace
