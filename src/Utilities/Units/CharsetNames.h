// Character-set names (as XML encoding declarations give them) and the
// Windows code pages they stand for.
#pragma once

#include <cstdint>

namespace Tovra::Utilities {

// Recognises "cp850", "windows-1252", "x-cp50227", "ibm437", "dos-862",
// "iso-8859-N" (also "iso_8859-N:year") and a few named sets, ignoring case.
// False for a name it does not know; codePage is then left unchanged.
bool codePageFromCharsetName(const char* name, std::uint32_t& codePage);

// The Windows code page that can stand in for an ISO 8859 code page; any
// other code page is returned unchanged.
std::uint32_t substituteCodePage(std::uint32_t codePage);

} // namespace Tovra::Utilities
