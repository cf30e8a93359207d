// A syntax error of the URI grammar: its kind, the position (UCS-2 index) in
// the text and the token text or character concerned.
#pragma once

#include "Core/Exception.h"

#include <cstdint>
#include <string>

namespace Tovra::Utilities {

namespace UriErrorKind {
inline constexpr std::int32_t UnexpectedToken = 0;
inline constexpr std::int32_t ExpectedToken = 1;
inline constexpr std::int32_t InvalidName = 2;
inline constexpr std::int32_t IllegalCharacter = 3; // never thrown
inline constexpr std::int32_t IllegalEscape = 4;
inline constexpr std::int32_t PrematureEnd = 5;
// The input nests deeper than the parser allows.
inline constexpr std::int32_t NestingTooDeep = 6;
} // namespace UriErrorKind

class UriException : public Tovra::Core::GeneralException {
public:
    UriException(const Tovra::Core::SourceLocation& location, std::int32_t kind, std::uint64_t position,
                 const std::u16string& text);
    UriException(const UriException&) = default;
    UriException& operator=(const UriException&) = default;
    ~UriException() override;

    Tovra::Core::GeneralException* clone() const override;

    std::int32_t getKind() const noexcept { return kind_; }
    std::uint64_t getPosition() const noexcept { return position_; }
    const std::u16string& getText() const noexcept { return text_; }

    // One line ending in "\n", for example "Expected token 'Path' at position 8".
    std::u16string getErrorText() const;

private:
    std::int32_t kind_;
    std::uint64_t position_;
    std::u16string text_;
};

} // namespace Tovra::Utilities
