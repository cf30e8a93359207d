// The running Windows version and edition as one line of text, such as
// "Microsoft Windows XP Professional Service Pack 3 (Build 2600)".
#pragma once

#include <string>

namespace Tovra::Utilities {

// "Unknown OS" when the version cannot be read (or, with only the plain
// version record, the product type cannot); empty for a platform or a
// Windows 9x version it does not name.
std::string getOsVersionString();

} // namespace Tovra::Utilities
