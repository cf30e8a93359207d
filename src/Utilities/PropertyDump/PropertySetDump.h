// A property set as indented text, for diagnostics: each property by its
// registered name, each value in the way of its type.
#pragma once

#include <iosfwd>

namespace Tovra::Utilities {

class PropertySet;

// The dump at indentation level 1.
std::wostream& operator<<(std::wostream& out, const PropertySet& set);
// The same dump with every character from U+0080 up dropped.
std::ostream& operator<<(std::ostream& out, const PropertySet& set);

} // namespace Tovra::Utilities
