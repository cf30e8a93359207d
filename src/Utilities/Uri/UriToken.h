// Tokens of the URI lexer; the token types double as the node types of the
// URI syntax tree.
#pragma once

#include <cstdint>
#include <string>

namespace Tovra::Utilities {

namespace UriTokenType {
inline constexpr std::int32_t StringLiteral = 0;
inline constexpr std::int32_t Number = 1;
inline constexpr std::int32_t EndOfInput = 2;
inline constexpr std::int32_t LeftParenthesis = 3;
inline constexpr std::int32_t RightParenthesis = 4;
inline constexpr std::int32_t Colon = 5;
inline constexpr std::int32_t Comma = 6; // also the node of a list
inline constexpr std::int32_t Slash = 7; // never produced: a slash starts a Path
inline constexpr std::int32_t Name = 8;
inline constexpr std::int32_t DriveLetterSpec = 9;
inline constexpr std::int32_t Equals = 10;
inline constexpr std::int32_t ReservedCharacter = 11; // never produced
inline constexpr std::int32_t LeftCaret = 12;
inline constexpr std::int32_t RightCaret = 13;
inline constexpr std::int32_t ConcreteUri = 14;   // node only
inline constexpr std::int32_t AbstractUri = 15;   // node only
inline constexpr std::int32_t NameValuePair = 16; // node only
inline constexpr std::int32_t Value = 17;         // error texts only
inline constexpr std::int32_t Expression = 18;    // node only
inline constexpr std::int32_t Path = 19;          // also drive and path leaves
inline constexpr std::int32_t PathSegment = 20;   // error texts only
inline constexpr std::int32_t Unknown = 21;
} // namespace UriTokenType

class UriToken {
public:
    UriToken(std::int32_t type, const std::u16string& text, std::uint64_t position)
        : type_(type), text_(text), position_(position)
    {
    }
    UriToken(std::int32_t type, char16_t character, std::uint64_t position)
        : type_(type), text_(1, character), position_(position)
    {
    }

    std::int32_t getType() const noexcept { return type_; }
    std::u16string getText() const { return text_; }
    std::uint64_t getPosition() const noexcept { return position_; }

private:
    std::int32_t type_;
    std::u16string text_;
    std::uint64_t position_;
};

} // namespace Tovra::Utilities
