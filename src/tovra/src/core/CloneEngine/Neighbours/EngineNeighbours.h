// What the operation loop needs of subsystems not here yet: the disk
// identifications of the file-access layer and the tape reset. Each answers
// as a machine without them.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace Tovra {

// Converts a disk identification into a disk path; the error code of the
// volume identification (1: no drive has it).
int convertFingerprintIdentifier(const char* text, char* out, std::size_t size);

void resetTapeState();

} // namespace Tovra
