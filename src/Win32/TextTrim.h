// The drive access back-ends' text helper.
#pragma once

#include <string>

namespace Tovra::Win32 {

// text without the run of character at its end; empty when nothing else is left.
std::string trimTrailingCharacter(const std::string& text, char character);

} // namespace Tovra::Win32
