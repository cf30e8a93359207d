// Cuts a URI text into tokens, lazily, one token at a time as the parser
// asks for them. The lexer refers to the caller's string without copying it.
#pragma once

#include "Utilities/Uri/UriToken.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Tovra::Utilities {

class UriLexer {
public:
    // The input must stay alive and unchanged while the lexer is in use.
    explicit UriLexer(const std::u16string& input);
    UriLexer(std::u16string&&) = delete;
    UriLexer(const UriLexer&) = delete;
    UriLexer& operator=(const UriLexer&) = delete;
    virtual ~UriLexer();

    // Lookahead token `index` (0: the next unconsumed one). Tokens still
    // missing from the buffer are read with `valueContext`; a token already
    // buffered keeps the way it was read.
    virtual std::int32_t peekType(std::size_t index, bool valueContext = false);
    virtual std::u16string peekText(std::size_t index, bool valueContext = false);
    virtual std::uint64_t peekPosition(std::size_t index, bool valueContext = false);
    // Drops the first `count` buffered tokens.
    virtual void consume(std::size_t count);
    virtual std::u16string tokenString(std::int32_t type);

    std::uint64_t getReadPosition() const noexcept { return readPosition_; }
    // origin 1: from the start; origin 2: from the end of the input; any
    // other origin leaves the position alone. The buffer is not touched.
    void setReadPosition(std::int64_t offset, int origin) noexcept;

    // The unit that the read step returns at or past the end of the input.
    static constexpr char16_t kEndMarker = u'\uFFFF';

private:
    const UriToken& peek(std::size_t index, bool valueContext);
    UriToken readToken(bool valueContext);
    UriToken readStringLiteral(char16_t first);
    UriToken readPath();
    bool readSegment(std::u16string& path);
    bool readSegmentRun(std::u16string& path);
    bool readNumber(std::u16string& text);

    char16_t readChar() noexcept;
    void putBack() noexcept;
    bool atEnd() const noexcept;

    const std::u16string& input_;
    std::uint64_t readPosition_ = 0;
    std::uint64_t tokenStart_ = 0;
    std::uint64_t endPosition_;
    std::vector<UriToken> lookahead_;
};

} // namespace Tovra::Utilities
