#include "Win32/TextTrim.h"

namespace Tovra::Win32 {

std::string trimTrailingCharacter(const std::string& text, char character)
{
    const std::size_t last = text.find_last_not_of(character);
    if (last == std::string::npos)
        return {};
    return text.substr(0, last + 1);
}

} // namespace Tovra::Win32
