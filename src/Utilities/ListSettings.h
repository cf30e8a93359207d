// Key scheme of the counted lists of the settings store: list L holds its
// count under L + "::Count" and item n under L + "::Item::" + n.
#pragma once

#include <string>

namespace Tovra::Utilities {

std::string listCountKey(const std::string& list);
// n in decimal, as a standard output stream writes an int.
std::string listItemKey(const std::string& list, int index);

} // namespace Tovra::Utilities
