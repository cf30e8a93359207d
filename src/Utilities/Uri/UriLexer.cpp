#include "Utilities/Uri/UriLexer.h"

#include "Core/Ucs2.h"
#include "Utilities/Uri/UriException.h"

#include <algorithm>

namespace Tovra::Utilities {

namespace {

// Character classes are ASCII only: a unit from 0x80 up is in none of them.
char ascii(char16_t unit) noexcept
{
    return Tovra::ExtLib::ucs2ToAsciiChar(unit);
}

bool isLetter(char16_t unit) noexcept
{
    const char c = ascii(unit);
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isDigit(char16_t unit) noexcept
{
    const char c = ascii(unit);
    return c >= '0' && c <= '9';
}

bool isHexLetter(char16_t unit) noexcept
{
    const char c = ascii(unit);
    return (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool isBlank(char16_t unit) noexcept
{
    const char c = ascii(unit);
    return c == ' ' || c == '\t';
}

bool isReservedPathChar(char16_t unit) noexcept
{
    switch (ascii(unit)) {
    case '/':
    case '\\':
    case ':':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
    case '.':
    case '*':
        return true;
    default:
        return false;
    }
}

bool isEscapable(char16_t unit) noexcept
{
    const char c = ascii(unit);
    return c == '"' || c == '\\';
}

bool isQuote(char16_t unit) noexcept
{
    const char c = ascii(unit);
    return c == '"' || c == '\'';
}

const char16_t kPathSegmentText[] = u"Path Segment";

} // namespace

UriLexer::UriLexer(const std::u16string& input) : input_(input), endPosition_(input.size())
{
    lookahead_.reserve(1);
}

UriLexer::~UriLexer() = default;

std::int32_t UriLexer::peekType(std::size_t index, bool valueContext)
{
    return peek(index, valueContext).getType();
}

std::u16string UriLexer::peekText(std::size_t index, bool valueContext)
{
    return peek(index, valueContext).getText();
}

std::uint64_t UriLexer::peekPosition(std::size_t index, bool valueContext)
{
    return peek(index, valueContext).getPosition();
}

void UriLexer::consume(std::size_t count)
{
    const std::size_t n = std::min(count, lookahead_.size());
    lookahead_.erase(lookahead_.begin(), lookahead_.begin() + static_cast<std::ptrdiff_t>(n));
}

std::u16string UriLexer::tokenString(std::int32_t type)
{
    static const char* const kStrings[] = {
        "StringLiteral", "Number",     "EndOfInput",   "(",          ")",
        ":",             ",",          "/",            "Name",       "DriveLetterSpec",
        "=",             "ReservedCharacter", "Left Caret", "Right Caret", "ConcreteUri",
        "AbstractUri",   "Name-Value Pair",   "Value",      "Expression",  "Path",
        "Path Segment",  "Unknown",
    };
    const char* text = "Token string missing in tokenString()";
    if (type >= 0 && static_cast<std::size_t>(type) < std::size(kStrings))
        text = kStrings[type];
    return Tovra::ExtLib::narrowToUcs2(text);
}

void UriLexer::setReadPosition(std::int64_t offset, int origin) noexcept
{
    if (origin == 1)
        readPosition_ = static_cast<std::uint64_t>(offset);
    else if (origin == 2)
        readPosition_ = input_.size() + static_cast<std::uint64_t>(offset);
}

const UriToken& UriLexer::peek(std::size_t index, bool valueContext)
{
    while (lookahead_.size() <= index)
        lookahead_.push_back(readToken(valueContext));
    return lookahead_[index];
}

char16_t UriLexer::readChar() noexcept
{
    const std::uint64_t at = readPosition_++;
    return at < input_.size() ? input_[static_cast<std::size_t>(at)] : kEndMarker;
}

void UriLexer::putBack() noexcept
{
    --readPosition_;
}

bool UriLexer::atEnd() const noexcept
{
    return readPosition_ >= input_.size();
}

UriToken UriLexer::readToken(bool valueContext)
{
    char16_t c;
    do
        c = readChar();
    while (isBlank(c));
    putBack();
    tokenStart_ = readPosition_;

    // The end is where the input ends: a U+FFFF unit inside the input is no
    // end of input here, else text after it would pass unseen.
    const bool end = atEnd();
    c = readChar();
    if (end)
        return UriToken(UriTokenType::EndOfInput, u"EndOfInput", endPosition_);

    switch (ascii(c)) {
    case '(':
        return UriToken(UriTokenType::LeftParenthesis, c, tokenStart_);
    case ')':
        return UriToken(UriTokenType::RightParenthesis, c, tokenStart_);
    case '<':
        return UriToken(UriTokenType::LeftCaret, c, tokenStart_);
    case '>':
        return UriToken(UriTokenType::RightCaret, c, tokenStart_);
    case ':':
        return UriToken(UriTokenType::Colon, c, tokenStart_);
    case '=':
        return UriToken(UriTokenType::Equals, c, tokenStart_);
    case ',':
        return UriToken(UriTokenType::Comma, c, tokenStart_);
    default:
        break;
    }

    if (isLetter(c) && !valueContext) {
        const char16_t d = readChar();
        if (ascii(d) == ':') {
            std::u16string drive(1, c);
            drive.push_back(d);
            return UriToken(UriTokenType::DriveLetterSpec, drive, tokenStart_);
        }
        putBack();
        std::u16string name(1, c);
        for (char16_t n = readChar(); isLetter(n) || isDigit(n); n = readChar())
            name.push_back(n);
        putBack();
        return UriToken(UriTokenType::Name, name, tokenStart_);
    }

    if (isQuote(c) || isLetter(c))
        return readStringLiteral(c);

    if (ascii(c) == '/')
        return readPath();

    if (ascii(c) == '+' || ascii(c) == '-' || isDigit(c)) {
        putBack();
        std::u16string number;
        if (readNumber(number))
            return UriToken(UriTokenType::Number, number, tokenStart_);
        return UriToken(UriTokenType::Unknown, c, tokenStart_);
    }

    return UriToken(UriTokenType::Unknown, c, tokenStart_);
}

// Quoted: ends at the next unescaped double quote or apostrophe, which is
// dropped. Unquoted (value context, starts with a letter): ends before the
// next comma or ">", which is put back. A backslash escapes " and \ only.
UriToken UriLexer::readStringLiteral(char16_t first)
{
    const bool quoted = isQuote(first);
    std::u16string text;
    if (!quoted)
        text.push_back(first);
    for (;;) {
        const char16_t c = readChar();
        if (c == kEndMarker)
            throw UriException(TOVRA_HERE, UriErrorKind::PrematureEnd, endPosition_, text);
        if (ascii(c) == '\\') {
            const std::uint64_t at = readPosition_;
            const char16_t escaped = readChar();
            if (!isEscapable(escaped))
                throw UriException(TOVRA_HERE, UriErrorKind::IllegalEscape, at, std::u16string(1, escaped));
            text.push_back(escaped);
            continue;
        }
        if (quoted) {
            if (isQuote(c))
                break;
        } else if (ascii(c) == ',' || ascii(c) == '>') {
            putBack();
            break;
        }
        text.push_back(c);
    }
    return UriToken(UriTokenType::StringLiteral, text, tokenStart_);
}

// One or more "/" segment; ends before the first reserved character other
// than "/" and ".", or at the end of the input.
UriToken UriLexer::readPath()
{
    putBack();
    std::u16string path;
    for (;;) {
        const std::uint64_t slashAt = readPosition_;
        if (ascii(readChar()) != '/') {
            putBack();
            break;
        }
        path.push_back(u'/');
        if (!readSegment(path))
            throw UriException(TOVRA_HERE, UriErrorKind::ExpectedToken, slashAt, kPathSegmentText);
    }
    return UriToken(UriTokenType::Path, path, tokenStart_);
}

// Runs joined by single dots; false when no first run is there.
bool UriLexer::readSegment(std::u16string& path)
{
    if (!readSegmentRun(path))
        return false;
    for (;;) {
        if (ascii(readChar()) != '.') {
            putBack();
            return true;
        }
        path.push_back(u'.');
        const std::uint64_t afterDot = readPosition_;
        if (!readSegmentRun(path))
            throw UriException(TOVRA_HERE, UriErrorKind::ExpectedToken, afterDot, kPathSegmentText);
    }
}

// At least one unit that is neither reserved nor the end marker, not
// starting with a space.
bool UriLexer::readSegmentRun(std::u16string& path)
{
    char16_t c = readChar();
    if (c == kEndMarker)
        return false;
    if (ascii(c) == ' ') {
        putBack();
        return false;
    }
    bool collected = false;
    while (c != kEndMarker && !isReservedPathChar(c)) {
        path.push_back(c);
        collected = true;
        c = readChar();
    }
    putBack();
    return collected;
}

// Optional sign ("+" dropped), then decimal digits, or "0x" and hexadecimal
// digits. A lone leading 0 is dropped but makes the number valid.
bool UriLexer::readNumber(std::u16string& text)
{
    char16_t c = readChar();
    if (ascii(c) == '-') {
        text.push_back(c);
        c = readChar();
    } else if (ascii(c) == '+') {
        c = readChar();
    }
    bool valid = false;
    bool hex = false;
    if (ascii(c) == '0') {
        valid = true;
        c = readChar();
        if (ascii(c) == 'x' || ascii(c) == 'X') {
            text += u"0x";
            hex = true;
            valid = false;
            c = readChar();
        }
    }
    while (isDigit(c) || (hex && isHexLetter(c))) {
        text.push_back(c);
        valid = true;
        c = readChar();
    }
    putBack();
    return valid;
}

} // namespace Tovra::Utilities
