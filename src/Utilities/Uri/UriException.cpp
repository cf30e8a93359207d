#include "Utilities/Uri/UriException.h"

#include "Core/Ucs2.h"

#include <sstream>

namespace Tovra::Utilities {

UriException::UriException(const Tovra::Core::SourceLocation& location, std::int32_t kind,
                           std::uint64_t position, const std::u16string& text)
    : GeneralException(location), kind_(kind), position_(position), text_(text)
{
}

UriException::~UriException() = default;

Tovra::Core::GeneralException* UriException::clone() const
{
    return new UriException(*this);
}

std::u16string UriException::getErrorText() const
{
    // Units from 0x80 up are dropped from the token text.
    const std::string text = Tovra::ExtLib::ucs2ToNarrow(text_, '\0');
    std::ostringstream out;
    switch (kind_) {
    case UriErrorKind::UnexpectedToken:
        out << "Unexpected token '" << text << "' at position " << position_ << '\n';
        break;
    case UriErrorKind::ExpectedToken:
        out << "Expected token '" << text << "' at position " << position_ << '\n';
        break;
    case UriErrorKind::InvalidName:
        out << "Invalid name '" << text << "' at position " << position_ << '\n';
        break;
    case UriErrorKind::IllegalCharacter:
    case UriErrorKind::IllegalEscape:
        out << "Illegal character '" << text << "' at position " << position_ << '\n';
        break;
    case UriErrorKind::PrematureEnd:
        out << "Premature end of input at position " << position_ << '\n';
        break;
    case UriErrorKind::NestingTooDeep:
        out << "Nesting too deep at position " << position_ << '\n';
        break;
    default:
        out << "Unknown error...\n";
        break;
    }
    // The whole text, also past a NUL unit taken over from the token.
    return Tovra::ExtLib::narrowStringToUcs2(out.str());
}

} // namespace Tovra::Utilities
