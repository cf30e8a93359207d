// The debug log "tovralog.txt" (switches -*5, -*7, -*8) and the warnings file
// "tvrawarn.txt" that receives the report of every GError built.
#pragma once

#include "tovra/src/core/base/GError.h"

#include <string>

namespace Tovra {

// Writes one printf-formatted text to the debug log; adds no line end.
// Never throws: a log that cannot be opened or written, a failed format or a
// failed wait for the outstanding disk writes only loses the text.
void DebugPrintf(const char* format, ...) noexcept TOVRA_PRINTF_FORMAT(1, 2);

// The name the debug log is opened under: the text of -*5=path, else the text
// of -*7=path, else "tovralog.txt" in the log folder.
std::string getDebugLogFileName();

// The host folder that holds "tovralog.txt" and "tvrawarn.txt" ("" is the
// current directory). The names -*5= and -*7= give are Windows paths, opened
// through the machine's drive folders.
void setLogFilesFolder(const std::string& folder);
const std::string& getLogFilesFolder();
std::string getWarningsFileName();

// Appends a line end, the report with its secrets masked and two line ends
// to the warnings file; silent when it cannot be opened. Installed as
// GError's appendToWarnings hook during static initialisation.
void appendToWarningsFile(const std::string& report) noexcept;

// Closes the debug log and forgets that it was opened this run, so the next
// print truncates it again. For tests.
void resetDebugLog() noexcept;

} // namespace Tovra
