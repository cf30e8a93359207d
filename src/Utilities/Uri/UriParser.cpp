#include "Utilities/Uri/UriParser.h"

#include "Core/Ucs2.h"
#include "Utilities/Uri/UriException.h"

namespace Tovra::Utilities {

namespace T = UriTokenType;

// One level of nesting while it lives; refuses a level past the limit
// before the rule reads any further, so hostile input cannot exhaust the
// stack (nor make a tree too deep to release).
class UriParser::DepthGuard {
public:
    DepthGuard(UriParser& parser, std::uint64_t position, const std::u16string& text) : parser_(parser)
    {
        if (parser_.depth_ >= kMaxNestingDepth)
            throw UriException(TOVRA_HERE, UriErrorKind::NestingTooDeep, position, text);
        ++parser_.depth_;
    }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    ~DepthGuard() { --parser_.depth_; }

private:
    UriParser& parser_;
};

UriAstPtr UriParser::makeNode(std::int32_t type)
{
    return UriAst::create(type, lexer_.tokenString(type));
}

UriAstPtr UriParser::makeLeaf(std::int32_t type, const std::u16string& text)
{
    return UriAst::create(type, text);
}

UriAstPtr UriParser::parse()
{
    UriAstPtr uri = parseUri();
    if (lexer_.peekType(0) != T::EndOfInput)
        throw UriException(TOVRA_HERE, UriErrorKind::UnexpectedToken, lexer_.peekPosition(0), lexer_.peekText(0));
    return uri;
}

UriAstPtr UriParser::parseUri()
{
    const std::int32_t type = lexer_.peekType(0);
    if (type == T::LeftCaret) {
        UriAstPtr expression = parseExpression();
        UriAstPtr path = makeLeaf(T::Path, lexer_.peekText(0));
        expect(T::Path);
        UriAstPtr uri = makeNode(T::AbstractUri);
        uri->setLeft(expression);
        uri->setRight(path);
        return uri;
    }
    if (type == T::DriveLetterSpec) {
        UriAstPtr drive = makeLeaf(T::Path, lexer_.peekText(0));
        lexer_.consume(1);
        UriAstPtr path = makeLeaf(T::Path, lexer_.peekText(0));
        expect(T::Path);
        UriAstPtr uri = makeNode(T::ConcreteUri);
        uri->setLeft(drive);
        uri->setRight(path);
        return uri;
    }
    if (type == T::EndOfInput) {
        lexer_.consume(1);
        throw UriException(TOVRA_HERE, UriErrorKind::PrematureEnd, lexer_.peekPosition(0), lexer_.peekText(0));
    }
    throw UriException(TOVRA_HERE, UriErrorKind::UnexpectedToken, lexer_.peekPosition(0), lexer_.peekText(0));
}

UriAstPtr UriParser::parseExpression()
{
    if (lexer_.peekType(0) != T::LeftCaret)
        return {};
    DepthGuard level(*this, lexer_.peekPosition(0), lexer_.peekText(0));
    lexer_.consume(1);
    const std::uint64_t listAt = lexer_.peekPosition(0);
    UriAstPtr list = parseNameValueList();
    if (!list)
        throw UriException(TOVRA_HERE, UriErrorKind::ExpectedToken, listAt, lexer_.tokenString(T::NameValuePair));
    expect(T::RightCaret);
    UriAstPtr expression = makeNode(T::Expression);
    expression->setLeft(list);
    return expression;
}

UriAstPtr UriParser::parseNameValueList()
{
    // The list nests to the right, ",(a, ,(b, c))", but is read in a loop:
    // its length is no nesting depth.
    UriAstPtr pair = parseNameValuePair();
    if (!pair || lexer_.peekType(0) != T::Comma)
        return pair;
    UriAstPtr list = makeNode(T::Comma);
    list->setLeft(pair);
    UriAstPtr last = list;
    for (;;) {
        lexer_.consume(1);
        const std::uint64_t restAt = lexer_.peekPosition(0);
        pair = parseNameValuePair();
        if (!pair)
            throw UriException(TOVRA_HERE, UriErrorKind::ExpectedToken, restAt, lexer_.tokenString(T::NameValuePair));
        if (lexer_.peekType(0) != T::Comma) {
            last->setRight(pair);
            return list;
        }
        UriAstPtr rest = makeNode(T::Comma);
        rest->setLeft(pair);
        last->setRight(rest);
        last = rest;
    }
}

UriAstPtr UriParser::parseNameValuePair()
{
    if (lexer_.peekType(0) != T::Name)
        return {};
    const std::u16string name = lexer_.peekText(0);
    if (!isValidName(name))
        throw UriException(TOVRA_HERE, UriErrorKind::InvalidName, lexer_.peekPosition(0), name);
    UriAstPtr nameNode = makeLeaf(T::Name, name);
    lexer_.consume(1);
    expect(T::Equals);
    const std::uint64_t valueAt = lexer_.peekPosition(0, true);
    UriAstPtr value = parseValue();
    if (!value)
        throw UriException(TOVRA_HERE, UriErrorKind::ExpectedToken, valueAt, lexer_.tokenString(T::Value));
    UriAstPtr pair = makeNode(T::NameValuePair);
    pair->setLeft(nameNode);
    pair->setRight(value);
    return pair;
}

UriAstPtr UriParser::parseValue()
{
    if (lexer_.peekType(0, true) == T::StringLiteral) {
        UriAstPtr literal = makeLeaf(T::StringLiteral, joinTokenTexts(1));
        lexer_.consume(1);
        return literal;
    }
    if (UriAstPtr expression = parseExpression())
        return expression;
    return parseNumberToken();
}

UriAstPtr UriParser::parseNumberToken()
{
    if (lexer_.peekType(0, true) != T::Number)
        return {};
    UriAstPtr number = makeLeaf(T::Number, joinTokenTexts(1));
    lexer_.consume(1);
    return number;
}

void UriParser::expect(std::int32_t type)
{
    if (lexer_.peekType(0) != type)
        throw UriException(TOVRA_HERE, UriErrorKind::ExpectedToken, lexer_.peekPosition(0), lexer_.tokenString(type));
    lexer_.consume(1);
}

std::u16string UriParser::joinTokenTexts(std::size_t count)
{
    std::u16string joined;
    for (std::size_t i = 0; i < count; ++i)
        joined += lexer_.peekText(i);
    return joined;
}

bool UriParser::isValidName(const std::u16string& text)
{
    static const char16_t* const kNames[] = {
        u"VOLUMELABEL",     u"VOLUME",          u"DISK",
        u"DISKBIOSID",      u"DISKSIGNATURE9X", u"DISKSIGNATURENT",
        u"PARTITIONOFFSET", u"DISKSERIALNUMBER", u"DISKMODELNUMBER",
    };
    std::u16string upper = text;
    Tovra::ExtLib::ucs2ToUpperInPlace(upper);
    for (const char16_t* name : kNames) {
        if (upper == name)
            return true;
    }
    return false;
}

} // namespace Tovra::Utilities
