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
// removable drive. Secrets in the text are masked. When no file can be
// opened, "<name> not output" is shown and nothing is written.
void AbortLog(std::uint16_t errorNumber, const char* text, const char* report);

} // namespace Tovra
