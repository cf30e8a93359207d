// What the status texts need of the legacy interface's window, until the
// interface itself exists.
#pragma once

#include <string>

namespace Tovra {

// The interface window's title as last set.
std::string& legacyWindowTitle();

// Replaces the part of the title after its first "[" by the text and "]" (a
// title without "[" gets " [", the text and "]"), then writes the text and a
// line end to the standard output unless the run is blind.
void showInWindowTitle(const char* text);

} // namespace Tovra
