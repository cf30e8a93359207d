#include "XmlReader/Parser.h"

#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "XmlReader/XmlError.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

namespace Tovra::Xml {

namespace {

constexpr const char* kInvalidTag = "Invalid tag name (or '<' used where '&lt;' is required)";
constexpr const char* kInvalidEntity = "Invalid entity value (or '&' used where '&amp;' is required)";

bool isWhite(char16_t unit)
{
    return ExtLib::ucs2SpaceClass(unit);
}

std::string utf8(const std::u16string& text)
{
    return ExtLib::ucs2ToUtf8(text);
}

[[noreturn]] void endOfInput(std::int32_t line)
{
    Reader::raiseXmlError(TOVRA_HERE, "Unexpected end-of-input", line);
}

// Consumes the ASCII text when it comes next, else nothing.
bool matchText(TranslatorCursor& cursor, const char* text)
{
    CursorMark mark(cursor);
    for (const char* p = text; *p; ++p) {
        if (cursor.atEnd() || cursor.get() != static_cast<char16_t>(ExtLib::narrowCharCode(*p))) {
            mark.rewind();
            return false;
        }
    }
    return true;
}

int hexDigit(char16_t unit)
{
    if (unit >= u'0' && unit <= u'9')
        return unit - u'0';
    if (unit >= u'A' && unit <= u'F')
        return unit - u'A' + 10;
    if (unit >= u'a' && unit <= u'f')
        return unit - u'a' + 10;
    return -1;
}

// True when every component of `inner` below `outer` is named and none goes up.
bool isBelow(const std::filesystem::path& inner, const std::filesystem::path& outer)
{
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (o->empty())
            continue; // a trailing separator
        if (i == inner.end() || *i != *o)
            return false;
    }
    return i != inner.end();
}

} // namespace

struct Parser::EntityScope {
    std::optional<std::filesystem::path> folder;
    std::vector<std::filesystem::path> open;
    int filesOpened = 0;
};

Parser::Parser() : mScope(std::make_shared<EntityScope>()) {}

Parser::Parser(const std::filesystem::path& entityFolder) : mScope(std::make_shared<EntityScope>())
{
    std::error_code error;
    auto folder = std::filesystem::canonical(entityFolder, error);
    if (!error)
        mScope->folder = folder;
}

Parser::Parser(const std::shared_ptr<EntityScope>& scope, int entityDepth) : mScope(scope), mEntityDepth(entityDepth) {}

Parser::~Parser() = default;

void Parser::fail(const std::string& message, std::int32_t line)
{
    Reader::raiseXmlError(TOVRA_HERE, message, line);
}

void Parser::unexpectedEndOfInput(std::int32_t line)
{
    Core::TraceScope trace("Xml::Parser", "unexpectedEndOfInput");
    endOfInput(line);
}

void Parser::init(TranslatorHolder& translator)
{
    Core::TraceScope trace("Xml::Parser", "init");
    mLine = 1;
    mCursor = std::make_unique<TranslatorCursor>(&translator);
    mEntities.clear();
    mDepth = 0;
    mDeepest = 0;
    if (mEntityDepth == 0) {
        mScope->open.clear();
        mScope->filesOpened = 0;
    }
}

char16_t Parser::peekChar(int n)
{
    if (mCursor->atEnd())
        unexpectedEndOfInput(mLine);
    if (n == 0)
        return mCursor->peek();
    CursorMark mark(*mCursor);
    for (int i = 0; i < n; ++i) {
        mCursor->advance();
        if (mCursor->atEnd())
            unexpectedEndOfInput(mLine);
    }
    const char16_t unit = mCursor->peek();
    mark.rewind();
    return unit;
}

// Like peekChar, but the end of input only answers false.
bool Parser::peekIs(int n, char16_t unit)
{
    CursorMark mark(*mCursor);
    for (int i = 0; i < n && !mCursor->atEnd(); ++i)
        mCursor->advance();
    const bool result = !mCursor->atEnd() && mCursor->peek() == unit;
    mark.rewind();
    return result;
}

char16_t Parser::nextChar()
{
    const char16_t unit = peekChar(0);
    if (unit == u'\n')
        ++mLine;
    mCursor->advance();
    return unit;
}

void Parser::check(char16_t)
{
    nextChar();
}

bool Parser::match(const char* text)
{
    return matchText(*mCursor, text);
}

void Parser::skipWhite()
{
    while (!mCursor->atEnd() && isWhite(mCursor->peek()))
        nextChar();
}

std::u16string Parser::nextWord()
{
    skipWhite();
    std::u16string word;
    while (!mCursor->atEnd()) {
        const char16_t unit = mCursor->peek();
        if (isWhite(unit) || unit == u'/' || unit == u'>')
            break;
        word.push_back(nextChar());
    }
    return word;
}

void Parser::skipComment()
{
    Core::TraceScope trace("Xml::Parser", "skipComment");
    const std::int32_t start = mLine;
    nextChar();
    if (!match("--"))
        fail("Invalid comment", start);
    for (;;) {
        if (match("--")) {
            if (match(">"))
                return;
            fail("Double hyphens (--) are not allowed in comments");
        }
        if (mCursor->atEnd())
            fail("Unterminated comment", start);
        nextChar();
    }
}

void Parser::skipProcessingInstruction()
{
    Core::TraceScope trace("Xml::Parser", "skipProcessingInstruction");
    const std::int32_t start = mLine;
    nextChar();
    for (;;) {
        if (match("?>"))
            return;
        if (mCursor->atEnd())
            fail("Unterminated processing instruction", start);
        nextChar();
    }
}

bool Parser::nextMarkupDeclaration(Token& token)
{
    const char16_t after = peekChar(1);
    if (after == u'-') {
        skipComment();
        return false;
    }
    if (after == u'[')
        nextCDATA(token);
    else
        nextDirective(token);
    return true;
}

void Parser::nextToken(Token& token)
{
    Core::TraceScope trace("Xml::Parser", "nextToken");
    CursorMark mark(*mCursor);
    const std::int32_t line = mLine;
    for (;;) {
        if (mCursor->atEnd()) {
            token.kind = EndOfInput;
            return;
        }
        const char16_t unit = mCursor->peek();
        if (isWhite(unit)) {
            nextChar();
            continue;
        }
        if (unit == u'&') {
            nextChar();
            std::u16string decoded;
            if (!parseEntity(*mCursor, decoded, mLine)) {
                std::u16string name;
                for (;;) {
                    const char16_t c = peekChar(0);
                    if (isWhite(c) || c == u';')
                        break;
                    name.push_back(nextChar());
                }
                const auto found = mEntities.find(name);
                if (found == mEntities.end() || peekChar(0) != u';')
                    parseEntity(decoded); // raises: no reference decodes here
                nextChar();
                const Entity& entity = found->second;
                if (mDepth + entity.depth > kMaxDepth)
                    fail("Elements nested too deeply");
                mDeepest = std::max(mDeepest, mDepth + entity.depth);
                token.name = entity.root->getName();
                token.text.clear();
                token.attributes = entity.root->getAttributes();
                token.children = entity.root->getChildren();
                token.kind = EmptyTag;
                return;
            }
        } else if (unit == u'<') {
            nextChar();
            const char16_t next = peekChar(0);
            if (next == u'!') {
                if (nextMarkupDeclaration(token))
                    return;
                continue;
            }
            if (next == u'?') {
                skipProcessingInstruction();
                continue;
            }
            nextTag(token);
            return;
        }
        // Text: read again from the start of the token.
        mark.rewind();
        mLine = line;
        nextText(token);
        return;
    }
}

void Parser::nextDTDToken(Token& token)
{
    Core::TraceScope trace("Xml::Parser", "nextDTDToken");
    CursorMark mark(*mCursor);
    const std::int32_t line = mLine;
    for (;;) {
        if (mCursor->atEnd()) {
            token.kind = EndOfInput;
            return;
        }
        const char16_t unit = mCursor->peek();
        if (isWhite(unit)) {
            nextChar();
            continue;
        }
        if (unit == u']' && peekIs(1, u'>')) {
            nextChar();
            nextChar();
            token.kind = EndOfSubset;
            return;
        }
        if (unit == u'<') {
            nextChar();
            if (peekChar(0) == u'!') {
                if (nextMarkupDeclaration(token))
                    return;
                continue;
            }
            nextTag(token);
            return;
        }
        mark.rewind();
        mLine = line;
        nextText(token);
        return;
    }
}

void Parser::nextTag(Token& token)
{
    Core::TraceScope trace("Xml::Parser", "nextTag");
    token.name.clear();
    token.attributes.reset();
    token.children.reset();
    token.text.clear();
    bool endTag = false;
    if (peekChar(0) == u'/') {
        nextChar();
        endTag = true;
    }
    for (;;) {
        const char16_t unit = peekChar(0);
        if (isWhite(unit) || unit == u'/' || unit == u'>')
            break;
        token.name.push_back(nextChar());
    }
    if (token.name.empty())
        fail(kInvalidTag);

    std::vector<std::pair<std::u16string, std::u16string>> attributes;
    for (;;) {
        const char16_t unit = peekChar(0);
        if (unit == u'/' || unit == u'>')
            break;
        if (isWhite(unit)) {
            nextChar();
            continue;
        }
        if (unit == 0)
            fail(kInvalidTag);
        attributes.emplace_back();
        nextAttribute(attributes.back().first, attributes.back().second);
    }
    std::shared_ptr<Attribute> chain;
    for (auto it = attributes.rbegin(); it != attributes.rend(); ++it)
        chain = std::make_shared<Attribute>(it->first, it->second, chain);
    token.attributes = std::move(chain);

    bool empty = false;
    if (peekChar(0) == u'/') {
        nextChar();
        if (endTag)
            fail("The tag construct </" + utf8(token.name) + "/> is invalid");
        empty = true;
    }
    if (peekChar(0) != u'>')
        fail(kInvalidTag);
    nextChar();
    token.kind = endTag ? EndTag : empty ? EmptyTag : StartTag;
}

void Parser::nextAttribute(std::u16string& name, std::u16string& value)
{
    Core::TraceScope trace("Xml::Parser", "nextAttribute");
    for (;;) {
        const char16_t unit = peekChar(0);
        if (isWhite(unit) || unit == u'=')
            break;
        name.push_back(nextChar());
    }
    if (name.empty())
        fail("Invalid attribute name");
    check(u'=');
    const char16_t quote = nextChar();
    if (quote != u'\'' && quote != u'"')
        fail("Attribute values must be quoted");
    const std::int32_t start = mLine;
    for (;;) {
        if (mCursor->atEnd())
            fail("Unterminated attribute value (end quote required)", start);
        const char16_t unit = nextChar();
        if (unit == quote)
            break;
        if (unit == u'&')
            parseEntity(value);
        else
            value.push_back(unit);
    }
    const char16_t after = peekChar(0);
    if (!isWhite(after) && after != u'/' && after != u'>')
        fail("Invalid character following attribute value");
}

void Parser::nextText(Token& token)
{
    Core::TraceScope trace("Xml::Parser", "nextText");
    token.text.clear();
    bool progressed = false;
    while (!mCursor->atEnd()) {
        const char16_t unit = mCursor->peek();
        if (unit == u'<') {
            const char16_t next = peekChar(1);
            if (next == u'!' && peekChar(2) == u'-') {
                nextChar();
                skipComment();
                progressed = true;
                continue;
            }
            if (next == u'?') {
                nextChar();
                skipProcessingInstruction();
                progressed = true;
                continue;
            }
            break;
        }
        if (unit == u'&') {
            CursorMark mark(*mCursor);
            nextChar();
            if (!parseEntity(*mCursor, token.text, mLine)) {
                mark.rewind();
                break;
            }
            progressed = true;
            continue;
        }
        if (unit == u'\r') {
            nextChar();
            if (mCursor->atEnd())
                unexpectedEndOfInput(mLine);
            if (mCursor->peek() != u'\n')
                token.text.push_back(u'\n');
            progressed = true;
            continue;
        }
        token.text.push_back(nextChar());
        progressed = true;
    }
    // A text token always moves the input on, so no caller can loop on one.
    if (!progressed)
        fail(mCursor->atEnd() || mCursor->peek() == u'<' ? kInvalidTag : kInvalidEntity);
    token.kind = Text;
}

void Parser::nextCDATA(Token& token)
{
    Core::TraceScope trace("Xml::Parser", "nextCDATA");
    if (!match("![CDATA["))
        fail("Invalid construct: only 'CDATA[' may follow '<!['");
    const std::int32_t start = mLine;
    token.text.clear();
    for (;;) {
        if (match("]]>"))
            break;
        if (mCursor->atEnd())
            fail("Unterminated CDATA", start);
        token.text.push_back(nextChar());
    }
    token.kind = Text;
}

void Parser::nextDirective(Token& token)
{
    Core::TraceScope trace("Xml::Parser", "nextDirective");
    nextChar();
    token.name.clear();
    for (;;) {
        const char16_t unit = peekChar(0);
        if (isWhite(unit) || unit == u'>')
            break;
        token.name.push_back(nextChar());
    }
    if (token.name.empty())
        fail("Invalid directive name (or '<' used where '&lt;' is required)");
    token.kind = Directive;
}

bool Parser::parseEntity(TranslatorCursor& cursor, std::u16string& text, std::int32_t line)
{
    Core::TraceScope trace("Xml::Parser", "parseEntity");
    if (cursor.atEnd())
        endOfInput(line);
    if (cursor.peek() == u'#') {
        cursor.advance();
        if (cursor.atEnd())
            endOfInput(line);
        std::uint32_t value = 0;
        auto add = [&value](std::uint32_t base, int digit) {
            value = std::min<std::uint32_t>(value * base + static_cast<std::uint32_t>(digit), 0x10000);
        };
        if (cursor.peek() == u'x') {
            for (;;) {
                cursor.advance();
                if (cursor.atEnd())
                    endOfInput(line);
                const char16_t unit = cursor.peek();
                if (unit == u';')
                    break;
                const int digit = hexDigit(unit);
                if (digit < 0)
                    return false;
                add(16, digit);
            }
        } else {
            for (;;) {
                const char16_t unit = cursor.peek();
                if (unit == u';')
                    break;
                if (unit < u'0' || unit > u'9')
                    return false;
                add(10, unit - u'0');
                cursor.advance();
                if (cursor.atEnd())
                    endOfInput(line);
            }
        }
        cursor.advance();
        if (value < 1 || value > 0xFFFF)
            return false;
        text.push_back(static_cast<char16_t>(value));
        return true;
    }
    static const struct {
        const char* name;
        char16_t unit;
    } kPredefined[] = {{"lt;", u'<'}, {"gt;", u'>'}, {"amp;", u'&'}, {"apos;", u'\''}, {"quot;", u'"'}};
    for (const auto& entity : kPredefined) {
        if (matchText(cursor, entity.name)) {
            text.push_back(entity.unit);
            return true;
        }
    }
    return false;
}

void Parser::parseEntity(std::u16string& text)
{
    if (!parseEntity(*mCursor, text, mLine))
        fail(kInvalidEntity);
}

void Parser::parseChildren(std::shared_ptr<Node>& nodes, const std::u16string& expected)
{
    Core::TraceScope trace("Xml::Parser", "parseChildren");
    if (!expected.empty()) {
        if (mDepth >= kMaxDepth)
            fail("Elements nested too deeply");
        ++mDepth;
        mDeepest = std::max(mDeepest, mDepth);
    }
    Token token;
    std::deque<Token> pending;
    for (;;) {
        nextToken(token);
        switch (token.kind) {
        case EndOfInput:
            if (!expected.empty())
                fail("Missing </" + utf8(expected) + "> tag");
            createChildren(nodes, pending);
            return;
        case StartTag:
            parseChildren(token.children, token.name);
            pending.push_back(std::move(token));
            break;
        case Text:
        case EmptyTag:
            pending.push_back(std::move(token));
            break;
        case EndTag:
            if (token.name != expected)
                fail("Mismatched tags: found </" + utf8(token.name) + "> expected </" + utf8(expected) + ">");
            createChildren(nodes, pending);
            if (!expected.empty())
                --mDepth;
            return;
        case Directive:
            parseDTD(token, !expected.empty());
            break;
        default:
            fail(kInvalidTag);
        }
        token = Token();
    }
}

void Parser::createChildren(std::shared_ptr<Node>& nodes, std::deque<Token>& pending)
{
    Core::TraceScope trace("Xml::Parser", "createChildren");
    std::shared_ptr<Node> chain;
    while (!pending.empty()) {
        Token& token = pending.back();
        if (token.kind == Text)
            chain = std::make_shared<TextNode>(token.text, chain);
        else
            chain = std::make_shared<TreeNode>(token.name, token.attributes, token.children, chain);
        pending.pop_back();
    }
    nodes = std::move(chain);
}

void Parser::parseDTD(const Token& token, bool insideRoot)
{
    Core::TraceScope trace("Xml::Parser", "parseDTD");
    const std::string name = utf8(token.name);
    if (insideRoot)
        fail("Illegal placement of directive: <!" + name + "> may not appear inside the document root");
    if (token.name != u"DOCTYPE")
        fail("Illegal placement of directive: <!" + name + "> must appear within a <!DOCTYPE> section");
    const std::u16string typeName = nextWord();
    if (typeName.empty() || nextWord() != u"[")
        fail("Illegal/unsupported DOCTYPE format: expected '<!DOCTYPE name [ ... ]>'");
    Token declaration;
    for (;;) {
        nextDTDToken(declaration);
        if (declaration.kind == EndOfSubset)
            return;
        if (declaration.kind != Directive)
            fail("Only markup declarations are allowed in this context (one of <!ELEMENT>, <!ATTLIST>, "
                 "<!ENTITY> or <!NOTATION>)");
        if (declaration.name != u"ENTITY")
            fail("<!" + utf8(declaration.name) + "> is not a supported markup declaration");
        parseEntityDeclaration();
    }
}

std::filesystem::path Parser::entityPath(const std::string& fileName, const std::u16string& entityName)
{
    const std::string refused = "The external entity file '" + fileName + "' is not allowed";
    if (!mScope->folder)
        fail(refused);
    const std::filesystem::path relative(fileName);
    if (relative.has_root_name() || relative.has_root_directory())
        fail(refused);
    for (const auto& part : relative) {
        if (part == "..")
            fail(refused);
    }
    std::error_code error;
    const auto real = std::filesystem::canonical(*mScope->folder / relative, error);
    if (error || !std::filesystem::is_regular_file(real, error))
        fail("Unable to open the external entity file '" + fileName + "'");
    // A link inside the folder may still lead out of it.
    if (!isBelow(real, *mScope->folder))
        fail(refused);
    if (std::find(mScope->open.begin(), mScope->open.end(), real) != mScope->open.end())
        fail("The external entity '" + utf8(entityName) + "' includes itself");
    if (mEntityDepth >= kMaxEntityDepth)
        fail("External entities nested too deeply");
    if (++mScope->filesOpened > kMaxEntityFiles)
        fail("Too many external entity files");
    return real;
}

void Parser::parseEntityDeclaration()
{
    Core::TraceScope trace("Xml::Parser", "parseEntityDeclaration");
    const std::u16string name = nextWord();
    if (name.empty())
        fail("Missing entity name");
    if (nextWord() != u"SYSTEM")
        fail("Only entity declarations of the form '<!ENTITY name SYSTEM \"file\">' are supported");
    skipWhite();
    const char16_t quote = nextChar();
    if (quote != u'\'' && quote != u'"')
        fail("Entity file name must be quoted");
    const std::int32_t start = mLine;
    std::u16string file;
    for (;;) {
        const char16_t unit = nextChar();
        if (unit == quote)
            break;
        if (unit == 0)
            fail("Unterminated entity file name (end quote required)", start);
        file.push_back(unit);
    }
    if (file.empty())
        fail("Invalid entity filename", start);
    skipWhite();
    if (nextChar() != u'>')
        fail("Badly formed <!ENTITY> directive: '>' missing");

    const std::string narrow = ExtLib::ucs2ToNarrow(file, 0);
    const std::filesystem::path path = entityPath(narrow, name);
    std::ifstream stream(path, std::ios::binary);
    if (!stream)
        fail("Unable to open the external entity file '" + narrow + "'");
    TranslatorHolder translator = makeTranslator(stream);
    Parser nested(mScope, mEntityDepth + 1);
    mScope->open.push_back(path);
    std::shared_ptr<Node> root;
    try {
        nested.parseDocument(root, translator);
    } catch (...) {
        mScope->open.pop_back();
        throw;
    }
    mScope->open.pop_back();
    mEntities.emplace(name, Entity{root, nested.mDeepest});
}

void Parser::parseFragment(std::shared_ptr<Node>& nodes, TranslatorHolder& translator)
{
    Core::TraceScope trace("Xml::Parser", "parseFragment");
    init(translator);
    parseChildren(nodes, std::u16string());
}

void Parser::parseFragment(std::shared_ptr<Node>& nodes, const char* text)
{
    Core::TraceScope trace("Xml::Parser", "parseFragment[xml]");
    TranslatorHolder translator = makeTranslator(text);
    parseFragment(nodes, translator);
}

void Parser::parseDocument(std::shared_ptr<Node>& nodes, TranslatorHolder& translator)
{
    Core::TraceScope trace("Xml::Parser", "parseDocument");
    std::shared_ptr<Node> result;
    parseFragment(result, translator);
    if (!result)
        fail("Empty document file", 0);
    if (result->mNext || !result->getText().empty())
        fail("Document has no root node", 0);
    nodes = std::move(result);
}

} // namespace Tovra::Xml
