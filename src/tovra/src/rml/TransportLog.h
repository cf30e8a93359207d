// The transport log of the network layers: one leveled file that -JL
// opens, tick-stamped lines, and the texts of the socket error numbers.
#pragma once

#include <string>

#if defined(__GNUC__)
#define TOVRA_LOG_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define TOVRA_LOG_FORMAT(fmt, args)
#endif

namespace Tovra {

// The level that keeps the log closed.
inline constexpr int kTransportLogClosed = 100;

// Takes the level; a level above 99 closes the file, any other opens the
// named one (emptied) when none is open or another name is given. False
// when it cannot be opened (the level is then unchanged).
bool MCastSetLog(int level, const char* fileName);
// Writes when the level is at least the current one; every line starts
// with the millisecond counter ("%10lu "), or 11 blanks when the counter
// has not moved since the last stamp.
void MCastLogPrintf(int level, const char* format, ...) TOVRA_LOG_FORMAT(2, 3);
int transportLogLevel();
const std::string& transportLogFileName();
// "Trace", "All", "Debug", ... "None"; "Unknown" for any other level.
const char* transportLogLevelName(int level);
// The text of a Windows Sockets error number; "Unknown error %d" in one
// buffer that the next such call overwrites.
const char* socketErrorText(int error);
// Closes the log and takes level 100 again (tests).
void resetTransportLog();
// Replaces the millisecond counter (null: the system's); tests.
void setTransportLogTicks(unsigned long (*ticks)());

} // namespace Tovra
