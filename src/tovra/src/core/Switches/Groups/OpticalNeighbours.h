// What the optical media switches need of the CD/DVD recording library.
#pragma once

#include <string>

namespace Tovra {

// Opens the library's log file for appending (a log open before is closed);
// false when it cannot be opened.
bool CDRLIB_OpenLog(const char* fileName);
// The name of the open log, empty when none is open.
const std::string& cdrLibLogName();
// Closes the log (tests, end of the run).
void CDRLIB_CloseLog();

} // namespace Tovra
