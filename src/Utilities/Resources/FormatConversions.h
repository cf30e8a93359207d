// Comparison of the printf conversions of two format texts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Tovra::Utilities {

// The conversions of a printf format in order, each reduced to what decides
// the argument it consumes (position, "*" width/precision, length modifier,
// conversion letter); flags and fixed widths are left out. "%%" is no conversion.
std::vector<std::string> formatConversions(std::string_view format);

// True when both texts consume the same arguments in the same way.
bool sameFormatConversions(std::string_view english, std::string_view translation);

} // namespace Tovra::Utilities
