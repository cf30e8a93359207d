// The volume the running Windows booted from and the Windows directory.
#pragma once

#include <string>

namespace Tovra::Utilities {

// The system partition's drive root ("C:\"), else the drive of the Windows
// directory followed by "\"; "\" alone when neither can be read. Never throws.
std::u16string getOsBootPath();
// The value of "systemroot" ending in "\"; "\" alone when it is empty or missing.
std::u16string getSystemRootPath();

} // namespace Tovra::Utilities
