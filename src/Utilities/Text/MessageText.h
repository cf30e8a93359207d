// A message's text for narrow output.
#pragma once

#include <cstdint>
#include <iosfwd>

namespace Tovra::Utilities {

// Writes the text of the message id (the stub for an unknown id), converted
// from UCS-2 to the ANSI code page, to out. Without the message service
// nothing is written.
void writeMessageText(std::ostream& out, std::uint32_t id);

} // namespace Tovra::Utilities
