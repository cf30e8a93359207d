// The abort report file "TOVRAERR.TXT" that the end-of-run report writes.
#pragma once

#include <cstdint>
#include <string>

namespace Tovra {

// The file the abort report was last written to; empty at start, at the
// start of every AbortLog and when that call wrote no file.
std::string& abortFileName() noexcept;

// Writes the report (or, without one, a full report composed now) to the
// path of "Tovra::AbortLogPath" when it is set, else to "TOVRAERR.TXT" in
// the current directory, unless "Tovra::AbortWriteLogToFloppy" asks for a
// removable drive. Paths are Windows paths, opened through the machine's
// drive folders. When that file cannot be opened the user is asked for a
// place, starting from "A:\TOVRAERR.TXT"; when none can be opened,
// "<name> not output" is shown and nothing is written. Secrets in the text
// are masked.
void AbortLog(std::uint16_t errorNumber, const char* text, const char* report);

} // namespace Tovra
