/*
 * Checks the parser that turns URI text into a tree, either a drive letter with a path or an
 * expression in angle brackets with a path. Most tests go through runParser, which yields a tree
 * with the read position or an error, and compare a textual dump of the tree. Its flag selects
 * between parse, which insists on the end of the input, and parseUri, which stops after the path
 * and leaves the rest to the caller. The last group builds very long and very deep inputs to pin
 * down the nesting limit and to show that list length does not count towards it.
 */
#include "UriTestSupport.h"

#include <string>
#include <vector>

using namespace UriTest;

namespace {

struct TreeCase {
    std::u16string input;
    std::string tree;
    // Where the lexer stands after parseUri, which is the number of units the URI took, including
    // any blanks before it.
    std::uint64_t readPosition;
};

// In a dump, a leaf is its type name with the quoted text, and an inner node lists its children in
// parentheses. A comma node holds one pair on the left and the remaining list on the right, so
// three pairs a, b and c read ,(a, ,(b, c)). In "C:/a/b c: d" the blank belongs to the segment "b
// c" and the colon at position 8 ends the path, hence read position 8.
const std::vector<TreeCase> kTreeCases = {
    {u"C:/dir/file.ext", "ConcreteUri(Path'C:', Path'/dir/file.ext')", 15},
    {u"z:/a", "ConcreteUri(Path'z:', Path'/a')", 4},
    {u"C: /x", "ConcreteUri(Path'C:', Path'/x')", 5},
    {u"C:/a.b.c/d e/f", "ConcreteUri(Path'C:', Path'/a.b.c/d e/f')", 14},
    {u"C:/a,b;c(1)/x", "ConcreteUri(Path'C:', Path'/a,b;c(1)/x')", 13},
    // The path ends before a reserved character, which stays unread.
    {u"C:/a|rest", "ConcreteUri(Path'C:', Path'/a')", 4},
    {u"C:/a/b c: d", "ConcreteUri(Path'C:', Path'/a/b c')", 8},
    {u"<DISK=1,PARTITIONOFFSET=0x7E00>/images/a b.img",
     "AbstractUri(Expression(,(Name-Value Pair(Name'DISK', Number'1'), "
     "Name-Value Pair(Name'PARTITIONOFFSET', Number'0x7E00'))), Path'/images/a b.img')",
     46},
    {u"<DISK=1,VOLUME=2,DISKBIOSID=0x80>/x",
     "AbstractUri(Expression(,(Name-Value Pair(Name'DISK', Number'1'), "
     ",(Name-Value Pair(Name'VOLUME', Number'2'), Name-Value Pair(Name'DISKBIOSID', Number'0x80')))), "
     "Path'/x')",
     35},
    {u"<volumelabel=My Data>/x",
     "AbstractUri(Expression(Name-Value Pair(Name'volumelabel', StringLiteral'My Data')), Path'/x')", 23},
    // An unquoted literal keeps the blanks before its end.
    {u"<VOLUMELABEL=My Data  ,DISK=2>/x",
     "AbstractUri(Expression(,(Name-Value Pair(Name'VOLUMELABEL', StringLiteral'My Data  '), "
     "Name-Value Pair(Name'DISK', Number'2'))), Path'/x')",
     32},
    {u"<VOLUMELABEL='a,b'>/x",
     "AbstractUri(Expression(Name-Value Pair(Name'VOLUMELABEL', StringLiteral'a,b')), Path'/x')", 21},
    {u"<VOLUMELABEL=\"x>y\">/x",
     "AbstractUri(Expression(Name-Value Pair(Name'VOLUMELABEL', StringLiteral'x>y')), Path'/x')", 21},
    {u"<VOLUMELABEL=\"say \\\"hi\\\" \\\\ ok\">/x",
     "AbstractUri(Expression(Name-Value Pair(Name'VOLUMELABEL', StringLiteral'say \"hi\" \\ ok')), Path'/x')",
     34},
    {u"<VOLUMELABEL='a\\\"b'>/x",
     "AbstractUri(Expression(Name-Value Pair(Name'VOLUMELABEL', StringLiteral'a\"b')), Path'/x')", 22},
    {u"<VOLUMELABEL=''>/x",
     "AbstractUri(Expression(Name-Value Pair(Name'VOLUMELABEL', StringLiteral'')), Path'/x')", 18},
    {u"<DISK=0>/x", "AbstractUri(Expression(Name-Value Pair(Name'DISK', Number'')), Path'/x')", 10},
    {u"<DISK=007,DISK=+5,DISK=-12,DISK=0X1f>/x",
     "AbstractUri(Expression(,(Name-Value Pair(Name'DISK', Number'07'), "
     ",(Name-Value Pair(Name'DISK', Number'5'), ,(Name-Value Pair(Name'DISK', Number'-12'), "
     "Name-Value Pair(Name'DISK', Number'0x1f'))))), Path'/x')",
     39},
    {u" < DiskSignatureNT = 0x1234 , VOLUME\t= 2 > /x",
     "AbstractUri(Expression(,(Name-Value Pair(Name'DiskSignatureNT', Number'0x1234'), "
     "Name-Value Pair(Name'VOLUME', Number'2'))), Path'/x')",
     45},
    {u"<DISK=<VOLUME=2>>/x",
     "AbstractUri(Expression(Name-Value Pair(Name'DISK', Expression(Name-Value Pair(Name'VOLUME', Number'2')))), "
     "Path'/x')",
     19},
    // Beyond ASCII: kept in literals and paths.
    {u"C:/Bilder/\u00C4rger \u65E5\u672C.img", "ConcreteUri(Path'C:', Path'/Bilder/\u00C4rger \u65E5\u672C.img')", 22},
    {u"<VOLUMELABEL='Daten \u00FC\u0416'>/\u00E9t\u00E9",
     "AbstractUri(Expression(Name-Value Pair(Name'VOLUMELABEL', StringLiteral'Daten \u00FC\u0416')), "
     "Path'/\u00E9t\u00E9')",
     28},
};

TEST(UriParserTest, BuildsTreesAndStopsAfterThePath)
{
    for (const TreeCase& c : kTreeCases) {
        SCOPED_TRACE(utf8(c.input));
        const UriOutcome outcome = runParser(c.input, false);
        // Reports and moves on instead of ending the test, so one refused input does not hide the
        // results of the remaining rows. The tree is not dumped in that case.
        if (outcome.error) {
            ADD_FAILURE() << utf8(outcome.error->getErrorText());
            continue;
        }
        EXPECT_EQ(dump(outcome.tree), c.tree);
        EXPECT_EQ(outcome.readPosition, c.readPosition);
    }
}

// One refused input with the error it must raise; kind, text and position are all compared, so a
// change in where the parser notices a mistake shows up too.
struct ErrorCase {
    std::u16string input;
    bool whole; // through parse, else parseUri
    std::int32_t kind;
    std::u16string text;
    std::uint64_t position;
};

// An "Expected token" error names what was wanted and points at what stood there instead: in
// "<DISK=  >/x" the blanks are skipped and the position is 8, that of the ">". Paths differ: after
// a slash the error points at the slash, so "C:/dir/" gives 6, but after a dot it points behind
// the dot, so "C:/file." gives 8. Literals that never close report the input length and the text
// read so far. A backslash as the last unit reports U+FFFF in place of the missing character.
const std::vector<ErrorCase> kErrorCases = {
    {u"", false, UriErrorKind::PrematureEnd, u"EndOfInput", 0},
    {u"   ", false, UriErrorKind::PrematureEnd, u"EndOfInput", 3},
    {u"<FOO=1>/x", false, UriErrorKind::InvalidName, u"FOO", 1},
    {u"<DISK=1>", false, UriErrorKind::ExpectedToken, u"Path", 8},
    {u"<DISK=1>C:/x", false, UriErrorKind::ExpectedToken, u"Path", 8},
    {u"C:", false, UriErrorKind::ExpectedToken, u"Path", 2},
    {u"C:x", false, UriErrorKind::ExpectedToken, u"Path", 2},
    {u"<DISK=1,>/x", false, UriErrorKind::ExpectedToken, u"Name-Value Pair", 8},
    {u"<>", false, UriErrorKind::ExpectedToken, u"Name-Value Pair", 1},
    {u"<<DISK=1>>/x", false, UriErrorKind::ExpectedToken, u"Name-Value Pair", 1},
    {u"<DISK=1/x", false, UriErrorKind::ExpectedToken, u"Right Caret", 7},
    {u"<DISK=1 VOLUME=2>/x", false, UriErrorKind::ExpectedToken, u"Right Caret", 8},
    {u"<DISK", false, UriErrorKind::ExpectedToken, u"=", 5},
    {u"<DISK:1>/x", false, UriErrorKind::ExpectedToken, u"=", 5},
    {u"<DISK=>/x", false, UriErrorKind::ExpectedToken, u"Value", 6},
    {u"<DISK=,>/x", false, UriErrorKind::ExpectedToken, u"Value", 6},
    {u"<DISK=  >/x", false, UriErrorKind::ExpectedToken, u"Value", 8},
    {u"<DISK=->/x", false, UriErrorKind::ExpectedToken, u"Value", 6},
    {u"<DISK=0x>/x", false, UriErrorKind::ExpectedToken, u"Value", 6},
    {u"C:/dir/", false, UriErrorKind::ExpectedToken, u"Path Segment", 6},
    {u"C:/file.", false, UriErrorKind::ExpectedToken, u"Path Segment", 8},
    {u"C://x", false, UriErrorKind::ExpectedToken, u"Path Segment", 2},
    {u"C:/ x", false, UriErrorKind::ExpectedToken, u"Path Segment", 2},
    {u"C:/.x", false, UriErrorKind::ExpectedToken, u"Path Segment", 2},
    {u"C:/a..b", false, UriErrorKind::ExpectedToken, u"Path Segment", 5},
    {u"C:/a./b", false, UriErrorKind::ExpectedToken, u"Path Segment", 5},
    {u"<VOLUMELABEL='abc>/x", false, UriErrorKind::PrematureEnd, u"abc>/x", 20},
    {u"<DISK=x", false, UriErrorKind::PrematureEnd, u"x", 7},
    {u"<VOLUMELABEL=a\\q>/x", false, UriErrorKind::IllegalEscape, u"q", 15},
    {u"<VOLUMELABEL='a\\", false, UriErrorKind::IllegalEscape, u"\uFFFF", 16},
    {u"/x", false, UriErrorKind::UnexpectedToken, u"/x", 0},
    {u"#", false, UriErrorKind::UnexpectedToken, u"#", 0},
    {u"'C:'/x", false, UriErrorKind::UnexpectedToken, u"C:", 0},
    {u"C:/a\\b", true, UriErrorKind::UnexpectedToken, u"\\", 4},
    {u"C:/x>", true, UriErrorKind::UnexpectedToken, u">", 4},
    {u"<DISK=1>/x<", true, UriErrorKind::UnexpectedToken, u"<", 10},
    // Beyond ASCII: no such unit is a letter, digit or blank.
    {u"<D\u0130SK=1>/x", false, UriErrorKind::InvalidName, u"D", 1},
    {u"\u00C4:/x", false, UriErrorKind::UnexpectedToken, u"\u00C4", 0},
    {u"<VOLUMELABEL=\u00C4bc>/x", false, UriErrorKind::ExpectedToken, u"Value", 13},
    {u"\u3000C:/x", false, UriErrorKind::UnexpectedToken, u"\u3000", 0},
    // A U+FFFF unit inside the text is no end of input.
    {u"C:/a\uFFFFb", true, UriErrorKind::UnexpectedToken, u"\uFFFF", 4},
    {u"\uFFFFC:/x", false, UriErrorKind::UnexpectedToken, u"\uFFFF", 0},
};

TEST(UriParserTest, RefusesBadInputWithPositionedErrors)
{
    for (const ErrorCase& c : kErrorCases) {
        SCOPED_TRACE(utf8(c.input) + (c.whole ? " (parse)" : " (parseUri)"));
        const UriOutcome outcome = runParser(c.input, c.whole);
        // Has to end the test when there is no error, because the lines below dereference it. The
        // dump in the message shows what was accepted by mistake.
        ASSERT_TRUE(outcome.error.has_value()) << dump(outcome.tree);
        // An error comes without a tree, so no half-built result reaches the caller.
        EXPECT_EQ(outcome.tree, nullptr);
        EXPECT_EQ(outcome.error->getKind(), c.kind) << utf8(outcome.error->getErrorText());
        EXPECT_EQ(utf8(outcome.error->getText()), utf8(c.text));
        EXPECT_EQ(outcome.error->getPosition(), c.position);
    }
}

TEST(UriParserTest, ParseUriLeavesTheRestForTheCaller)
{
    // The file-access layer counts what the URI took from the read position.
    const std::u16string input = u"C:/a\\b";
    UriLexer lexer(input);
    UriParser parser(lexer);
    EXPECT_EQ(dump(parser.parseUri()), "ConcreteUri(Path'C:', Path'/a')");
    // The path ends at the backslash at position 4. Had the parser peeked at it, the lexer would
    // already stand at 5 and the caller would count one unit too many.
    EXPECT_EQ(lexer.getReadPosition(), 4u);
    // Nothing was read ahead: the next token is read now, in value context.
    EXPECT_EQ(lexer.peekType(0, true), UriTokenType::Unknown);
    EXPECT_EQ(lexer.peekPosition(0), 4u);

    // Blanks after the last segment belong to it.
    const std::u16string whole = u"<DISK=1>/x ";
    UriLexer wholeLexer(whole);
    // parse accepts this input although it ends in a blank, because the path token has taken the
    // blank and nothing is left over.
    EXPECT_EQ(dump(UriParser(wholeLexer).parse()),
              "AbstractUri(Expression(Name-Value Pair(Name'DISK', Number'1')), Path'/x ')");
}

TEST(UriParserTest, AcceptsTheNineAttributeNamesInAnyCase)
{
    for (const char16_t* name : {u"VOLUMELABEL", u"VOLUME", u"DISK", u"DISKBIOSID", u"DISKSIGNATURE9X",
                                 u"DISKSIGNATURENT", u"PARTITIONOFFSET", u"DISKSERIALNUMBER", u"DISKMODELNUMBER",
                                 u"disk", u"DiskModelNumber", u"diskSignature9x"})
        EXPECT_TRUE(UriParser::isValidName(name)) << utf8(name);
    for (const char16_t* name : {u"", u"DIS", u"DISKS", u"DISK1", u"VOLUME LABEL", u"D\u0130SK", u"DISK\u00DF"})
        EXPECT_FALSE(UriParser::isValidName(name)) << utf8(name);
}

TEST(UriParserTest, ErrorsCarryTheirReadableText)
{
    struct Case {
        std::u16string input;
        std::u16string errorText;
    } const cases[] = {
        {u"<DISK=1>", u"Expected token 'Path' at position 8\n"},
        {u"<FOO=1>/x", u"Invalid name 'FOO' at position 1\n"},
        {u"<VOLUMELABEL=a\\q>/x", u"Illegal character 'q' at position 15\n"},
        {u"", u"Premature end of input at position 0\n"},
        {u"<D\u0130SK=1>/x", u"Invalid name 'D' at position 1\n"},
        {u"\u00C4:/x", u"Unexpected token '' at position 0\n"},
    };
    for (const Case& c : cases) {
        const UriOutcome outcome = runParser(c.input, false);
        ASSERT_TRUE(outcome.error.has_value()) << utf8(c.input);
        EXPECT_EQ(utf8(outcome.error->getErrorText()), utf8(c.errorText)) << utf8(c.input);
    }
}

// --- Nesting limit -----------------------------------------------------------

// `levels` nested expressions, each opened by `level` and closed by ">".
std::u16string nestedExpressions(std::size_t levels, const std::u16string& level = u"<DISK=")
{
    // Two levels with the default opening give "<DISK=<DISK=1>>/x". The innermost value is the
    // number 1, and the path is added once, behind the last ">".
    std::u16string text;
    for (std::size_t i = 0; i < levels; ++i)
        text += level;
    text += u"1";
    text.append(levels, u'>');
    return text + u"/x";
}

std::u16string longList(std::size_t pairs)
{
    // Three pairs give "<DISK=1,DISK=1,DISK=1>/x". The first pair goes without a comma, since an
    // empty place in the list would be a syntax error.
    std::u16string text = u"<";
    for (std::size_t i = 0; i < pairs; ++i)
        text += i ? u",DISK=1" : u"DISK=1";
    return text + u">/x";
}

// A list of `pairs` pairs as the value of an outer pair.
std::u16string nestedList(std::size_t pairs)
{
    const std::u16string inner = longList(pairs);
    // Cuts the two units "/x" off the inner text but keeps its ">", because a path may follow just
    // the outermost expression. Two pairs give "<DISK=<DISK=1,DISK=1>>/x".
    return u"<DISK=" + inner.substr(0, inner.size() - 2) + u">/x";
}

// `levels` nested expressions, each a list of two pairs whose second value
// is the next level.
std::u16string nestedInLists(std::size_t levels)
{
    // Two levels give "<DISK=1,DISK=<DISK=1,DISK=1>>/x". Each level opens with 13 units, which the
    // expected positions further down rely on.
    return nestedExpressions(levels, u"<DISK=1,DISK=");
}

std::size_t pairsOf(const UriAstPtr& list)
{
    // A list of n pairs holds n - 1 comma nodes, so counting starts at 1; a lone pair has no comma
    // node and gives 1. The loop follows the right children without recursion, so a list of 100000
    // pairs needs no deep stack.
    std::size_t pairs = 1;
    for (UriAstPtr node = list; node->getType() == UriTokenType::Comma; node = node->getRight())
        ++pairs;
    return pairs;
}

TEST(UriParserNestingTest, AcceptsNestingUpToTheLimit)
{
    const std::size_t limit = UriParser::kMaxNestingDepth;

    UriOutcome nested = runParser(nestedExpressions(limit), true);
    ASSERT_FALSE(nested.error.has_value()) << utf8(nested.error->getErrorText());
    std::size_t expressions = 0;
    // The left child of the root is the outer expression. Below each expression, the left child is
    // its pair and that pair's right child is the value, which is the next expression.
    for (UriAstPtr node = nested.tree->getLeft(); node; node = node->getLeft()->getRight()) {
        ASSERT_EQ(node->getType(), UriTokenType::Expression);
        ++expressions;
        // Stops at the innermost pair; one more step would land on the number and fail the type
        // check above.
        if (node->getLeft()->getRight()->getType() == UriTokenType::Number)
            break;
    }
    // Exactly the limit is still accepted, and counting the nodes shows that no level was dropped
    // from the tree.
    EXPECT_EQ(expressions, limit);

    // The same depth with a comma node on each level must also pass, so commas do not use up the
    // allowance.
    UriOutcome inLists = runParser(nestedInLists(limit), true);
    EXPECT_FALSE(inLists.error.has_value()) << utf8(inLists.error->getErrorText());
}

TEST(UriParserNestingTest, ListLengthIsNoNestingDepth)
{
    // A list is one level however many pairs it holds; a long one is parsed
    // and released without a call per pair.
    for (const std::size_t pairs : {std::size_t{2}, UriParser::kMaxNestingDepth + 1, std::size_t{151},
                                    std::size_t{100000}}) {
        SCOPED_TRACE(pairs);
        UriOutcome list = runParser(longList(pairs), true);
        ASSERT_FALSE(list.error.has_value()) << utf8(list.error->getErrorText());
        // First left is the expression, second left is its content: the top comma node of the
        // list, as there are at least two pairs.
        const UriAstPtr first = list.tree->getLeft()->getLeft();
        EXPECT_EQ(pairsOf(first), pairs);
        UriAstPtr last = first;
        while (last->getType() == UriTokenType::Comma)
            last = last->getRight();
        EXPECT_EQ(dump(last), "Name-Value Pair(Name'DISK', Number'1')");

        UriOutcome inner = runParser(nestedList(pairs), true);
        ASSERT_FALSE(inner.error.has_value()) << utf8(inner.error->getErrorText());
        // The path runs from the outer expression to its pair, to the pair's value, which is the
        // inner expression, and on to the top comma node of the inner list.
        EXPECT_EQ(pairsOf(inner.tree->getLeft()->getLeft()->getRight()->getLeft()), pairs);
    }

    // A pair missing after the last comma of a long list is still found.
    std::u16string broken = longList(1000);
    // The text ends in ">/x", so the comma goes in right before the ">". For 1000 pairs the length
    // is 7003 and the comma lands at 7000.
    broken.insert(broken.size() - 3, u",");
    const UriOutcome outcome = runParser(broken, true);
    ASSERT_TRUE(outcome.error.has_value());
    EXPECT_EQ(outcome.error->getKind(), UriErrorKind::ExpectedToken);
    EXPECT_EQ(utf8(outcome.error->getText()), "Name-Value Pair");
    // The string has grown by one unit, so the same expression now gives 7001, the position of the
    // ">" where a pair was expected.
    EXPECT_EQ(outcome.error->getPosition(), broken.size() - 3);
}

TEST(UriParserNestingTest, RefusesDeeperInputAtTheFirstLevelTooDeep)
{
    const std::size_t limit = UriParser::kMaxNestingDepth;
    // Each "<" of a nested expression opens a level, whatever lists stand
    // around it. Hostile lengths must not exhaust the stack.
    struct Case {
        std::u16string input;
        std::u16string text;
        // Levels open at multiples of the length of their opening text, 6 units for "<DISK=" and
        // 13 for the list form. The first "<" beyond the limit therefore stands at 6 or 13 times
        // the limit; a limit of 10 would give 60 and 130. One level too many and 100000 levels
        // expect the same position, since parsing stops at that "<" without going deeper.
        std::uint64_t position;
    } const cases[] = {
        {nestedExpressions(limit + 1), u"<", 6 * limit},
        {nestedExpressions(100000), u"<", 6 * limit},
        {nestedInLists(limit + 1), u"<", 13 * limit},
        {nestedInLists(100000), u"<", 13 * limit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.size());
        const UriOutcome outcome = runParser(c.input, true);
        ASSERT_TRUE(outcome.error.has_value());
        EXPECT_EQ(outcome.error->getKind(), UriErrorKind::NestingTooDeep);
        EXPECT_EQ(utf8(outcome.error->getText()), utf8(c.text));
        EXPECT_EQ(outcome.error->getPosition(), c.position);
        EXPECT_EQ(utf8(outcome.error->getErrorText()),
                  "Nesting too deep at position " + std::to_string(c.position) + "\n");
    }
}

} // namespace
