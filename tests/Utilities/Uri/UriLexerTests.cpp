/*
 * Checks how the lexer cuts UTF-16 text into tokens and how its look-ahead buffer behaves. A peek
 * reads as many tokens as it needs into the buffer, in the context given at that moment, and
 * consume drops them from the front. The read position belongs to the input and moves when tokens
 * are read, not when they are consumed. The table tests collect whole token lists, while the
 * others follow buffer and read position step by step.
 */
#include "UriTestSupport.h"

#include <string>
#include <vector>

using namespace UriTest;
namespace T = Tovra::Utilities::UriTokenType;

namespace {

struct Tok {
    std::int32_t type;
    std::u16string text;
    std::uint64_t position;

    bool operator==(const Tok&) const = default;
};

// googletest finds this operator by the argument's type and uses it to print the lists when a
// comparison fails; without it a mismatch would show as raw bytes.
std::ostream& operator<<(std::ostream& out, const Tok& t)
{
    return out << "{" << t.type << ", '" << utf8(t.text) << "', " << t.position << "}";
}

// Every token up to and including the first EndOfInput.
std::vector<Tok> tokens(const std::u16string& input, bool valueContext)
{
    UriLexer lexer(input);
    std::vector<Tok> out;
    for (;;) {
        // The order matters, and a braced list guarantees evaluation from left to right: peekType
        // reads the token in the wanted context, then the other two calls find it in the buffer.
        // If peekText came first, it would read the token in its default context.
        out.push_back({lexer.peekType(0, valueContext), lexer.peekText(0), lexer.peekPosition(0)});
        lexer.consume(1);
        // Looks at the collected copy, since the token itself has just been consumed. The end
        // token is stored before the loop stops, so each expected list closes with it.
        if (out.back().type == T::EndOfInput)
            return out;
    }
}

struct TokenCase {
    std::u16string input;
    bool valueContext;
    std::vector<Tok> expected;
};

// The end token carries this text instead of an empty one, and it reappears as the text of
// premature end errors.
const std::u16string kEnd = u"EndOfInput";

// Positions count UTF-16 units in the input and cannot be worked out from the texts, because
// numbers and literals are normalised. "0" gives an empty Number, "007" gives "07", "+5" gives "5"
// and "0X1f" gives "0x1f". A single letter before a colon is a drive letter, so "C:" is one token
// and "ab:" two. In "0xg" at position 7 the number fails: the token is "0", the "x" is swallowed
// with it, and "g" follows at 9.
const std::vector<TokenCase> kTokenCases = {
    {u"", false, {{T::EndOfInput, kEnd, 0}}},
    {u"( ) :\t= , < >", false,
     {{T::LeftParenthesis, u"(", 0}, {T::RightParenthesis, u")", 2}, {T::Colon, u":", 4}, {T::Equals, u"=", 6},
      {T::Comma, u",", 8}, {T::LeftCaret, u"<", 10}, {T::RightCaret, u">", 12}, {T::EndOfInput, kEnd, 13}}},
    // Punctuation comes first in value context too.
    {u"<,=>", true,
     {{T::LeftCaret, u"<", 0}, {T::Comma, u",", 1}, {T::Equals, u"=", 2}, {T::RightCaret, u">", 3},
      {T::EndOfInput, kEnd, 4}}},
    {u"C: DISK Disk9 x", false,
     {{T::DriveLetterSpec, u"C:", 0}, {T::Name, u"DISK", 3}, {T::Name, u"Disk9", 8}, {T::Name, u"x", 14},
      {T::EndOfInput, kEnd, 15}}},
    {u"ab:", false, {{T::Name, u"ab", 0}, {T::Colon, u":", 2}, {T::EndOfInput, kEnd, 3}}},
    {u"DISK_1", false, {{T::Name, u"DISK", 0}, {T::Unknown, u"_", 4}, {T::Number, u"1", 5}, {T::EndOfInput, kEnd, 6}}},
    // Value context: a letter starts an unquoted literal, which runs to a
    // comma or ">".
    {u"C:\\\\x y ,Data>", true,
     {{T::StringLiteral, u"C:\\x y ", 0}, {T::Comma, u",", 8}, {T::StringLiteral, u"Data", 9},
      {T::RightCaret, u">", 13}, {T::EndOfInput, kEnd, 14}}},
    {u"'it' \"a b\" ''", false,
     {{T::StringLiteral, u"it", 0}, {T::StringLiteral, u"a b", 5}, {T::StringLiteral, u"", 11},
      {T::EndOfInput, kEnd, 13}}},
    {u"0 007 +5 -12 0X1f 0xAbC 12ab", false,
     {{T::Number, u"", 0}, {T::Number, u"07", 2}, {T::Number, u"5", 6}, {T::Number, u"-12", 9},
      {T::Number, u"0x1f", 13}, {T::Number, u"0xAbC", 18}, {T::Number, u"12", 24}, {T::Name, u"ab", 26},
      {T::EndOfInput, kEnd, 28}}},
    // A failed number is an Unknown token of its first character; what it
    // read stays read.
    {u"- + -x 0xg", false,
     {{T::Unknown, u"-", 0}, {T::Unknown, u"+", 2}, {T::Unknown, u"-", 4}, {T::Name, u"x", 5},
      {T::Unknown, u"0", 7}, {T::Name, u"g", 9}, {T::EndOfInput, kEnd, 10}}},
    {u"\t  /a b/c.d?x", false,
     {{T::Path, u"/a b/c.d", 3}, {T::Unknown, u"?", 11}, {T::Name, u"x", 12}, {T::EndOfInput, kEnd, 13}}},
    {u"# \u00E9 \u00C4b", false,
     {{T::Unknown, u"#", 0}, {T::Unknown, u"\u00E9", 2}, {T::Unknown, u"\u00C4", 4}, {T::Name, u"b", 5},
      {T::EndOfInput, kEnd, 6}}},
    {std::u16string(u"\0/x", 3), false, {{T::Unknown, std::u16string(1, u'\0'), 0}, {T::Path, u"/x", 1}, {T::EndOfInput, kEnd, 3}}},
};

TEST(UriLexerTest, CutsTextIntoTokens)
{
    for (const TokenCase& c : kTokenCases) {
        SCOPED_TRACE(utf8(c.input) + (c.valueContext ? " (value context)" : ""));
        EXPECT_EQ(tokens(c.input, c.valueContext), c.expected);
    }
}

TEST(UriLexerTest, BufferedTokensKeepTheContextTheyWereReadIn)
{
    const std::u16string input = u"abc,def>";
    UriLexer lexer(input);
    EXPECT_EQ(lexer.peekType(0, false), T::Name);
    // The context counts when a token is first read. Token 0 is already buffered, so asking again
    // in value context does not turn it into a literal.
    EXPECT_EQ(lexer.peekType(0, true), T::Name);
    // Token 1 is read now, in value context; token 0 stays a Name.
    EXPECT_EQ(lexer.peekType(1, true), T::Comma);
    EXPECT_EQ(lexer.peekType(2, true), T::StringLiteral);
    EXPECT_EQ(lexer.peekText(2), u"def");
    EXPECT_EQ(lexer.peekText(0, true), u"abc");
    // Three tokens have been read and none consumed, so the position is the end of "def": 3 units,
    // the comma, and 3 more make 7.
    EXPECT_EQ(lexer.getReadPosition(), 7u);

    lexer.consume(0);
    EXPECT_EQ(lexer.peekText(0), u"abc");
    lexer.consume(2);
    EXPECT_EQ(lexer.peekText(0), u"def");
    EXPECT_EQ(lexer.peekPosition(0), 4u);
    // Just "def" is buffered at this point. The surplus count does not skip unread input, so the
    // ">" at position 7 comes next.
    lexer.consume(5); // more than is buffered
    EXPECT_EQ(lexer.peekType(0), T::RightCaret);
}

TEST(UriLexerTest, EndOfInputRepeatsAtTheInputLength)
{
    const std::u16string input = u"ab ";
    UriLexer lexer(input);
    EXPECT_EQ(lexer.peekText(0), u"ab");
    lexer.consume(1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(lexer.peekType(0), T::EndOfInput);
        // The blank at position 2 is skipped before the end is reported, so the position is the
        // input length 3 and stays there however often the end is consumed.
        EXPECT_EQ(lexer.peekPosition(0), 3u);
        EXPECT_EQ(lexer.peekText(0), u"EndOfInput");
        lexer.consume(1);
    }
}

TEST(UriLexerTest, ReadPositionCanBeSetFromStartOrEnd)
{
    const std::u16string input = u"C:/a/b";
    UriLexer lexer(input);
    EXPECT_EQ(lexer.peekType(0), T::DriveLetterSpec);

    // The second argument selects the origin: 1 counts from the start and 2 from the end, so -2 in
    // six units gives 4 further down. With 0 or 3 the position stays where it was.
    lexer.setReadPosition(3, 1);
    EXPECT_EQ(lexer.getReadPosition(), 3u);
    EXPECT_EQ(lexer.peekType(0), T::DriveLetterSpec); // the buffer is not touched
    lexer.consume(1);
    EXPECT_EQ(lexer.peekType(0), T::Name);
    EXPECT_EQ(lexer.peekText(0), u"a");
    EXPECT_EQ(lexer.peekPosition(0), 3u);
    // Empties the buffer; otherwise the peek after the moves below would still return the old "a"
    // instead of reading "/b" at position 4.
    lexer.consume(1);

    lexer.setReadPosition(-2, 2);
    EXPECT_EQ(lexer.getReadPosition(), 4u);
    lexer.setReadPosition(0, 0);
    lexer.setReadPosition(1, 3);
    EXPECT_EQ(lexer.getReadPosition(), 4u);
    EXPECT_EQ(lexer.peekText(0), u"/b");
    EXPECT_EQ(lexer.peekPosition(0), 4u);

    // Past the end reads only the end.
    lexer.consume(1);
    lexer.setReadPosition(100, 1);
    EXPECT_EQ(lexer.peekType(0), T::EndOfInput);
    EXPECT_EQ(lexer.peekPosition(0), 6u);
}

TEST(UriLexerTest, TokenStringNamesEveryType)
{
    // The names do not depend on the input, so an empty one will do. They are the words that
    // appear in "Expected token" errors, and a number without a name yields a fixed text rather
    // than a failure.
    const std::u16string input;
    UriLexer lexer(input);
    const std::vector<std::pair<std::int32_t, std::u16string>> cases = {
        {T::StringLiteral, u"StringLiteral"},
        {T::EndOfInput, u"EndOfInput"},
        {T::Slash, u"/"},
        {T::DriveLetterSpec, u"DriveLetterSpec"},
        {T::ReservedCharacter, u"ReservedCharacter"},
        {T::LeftCaret, u"Left Caret"},
        {T::RightCaret, u"Right Caret"},
        {T::NameValuePair, u"Name-Value Pair"},
        {T::Value, u"Value"},
        {T::Path, u"Path"},
        {T::PathSegment, u"Path Segment"},
        {T::Unknown, u"Unknown"},
        {22, u"Token string missing in tokenString()"},
        {-1, u"Token string missing in tokenString()"},
    };
    for (const auto& [type, text] : cases)
        EXPECT_EQ(utf8(lexer.tokenString(type)), utf8(text)) << type;
}

TEST(UriTokenTest, HoldsItsOwnText)
{
    const UriToken empty(T::StringLiteral, std::u16string(), 7);
    EXPECT_EQ(empty.getText(), u"");
    EXPECT_EQ(empty.getPosition(), 7u);

    // Built from a single unit, the text has length 1 even for NUL, which must not be taken for a
    // terminator. The position shows that more than 32 bits are kept.
    const UriToken nul(T::Unknown, u'\0', 1ULL << 40);
    EXPECT_EQ(nul.getText(), std::u16string(1, u'\0'));
    EXPECT_EQ(nul.getType(), T::Unknown);
    EXPECT_EQ(nul.getPosition(), 1ULL << 40);

    UriToken copy = empty;
    // Assigning to the copy must leave the source unchanged, so tokens do not share text that one
    // of them could alter.
    copy = UriToken(T::Name, u"other", 0);
    EXPECT_EQ(empty.getText(), u"");
    EXPECT_EQ(copy.getText(), u"other");
}

} // namespace
