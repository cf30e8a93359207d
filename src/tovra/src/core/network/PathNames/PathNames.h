// Small path helpers shared by the copy drivers and the kept-files code.
#pragma once

#include <string_view>

namespace Tovra {

// True when the path's last component (after the last '\' or ':') is not a
// valid short (8.3) name: a space, a second or leading dot, more than 8
// characters before the dot or 3 after it, or more than 8 without a dot.
bool isNotShortName(std::u16string_view path);

// Every '\' and '/' of the NUL-ended text becomes separator, in place.
void replacePathSeparators(char* text, char separator);

} // namespace Tovra
