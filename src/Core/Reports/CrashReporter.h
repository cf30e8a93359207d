// Crash reporter: an unhandled-exception filter that appends a text report
// (date, exception code, machine call stack) to "KWERROR.TXT" in the
// current directory, writes it to the standard error stream and ends the
// process with exit code 0xFFFFFFFF. Active only once installCrashHandler
// ran. This system has no minidump writer, fault-reporting service,
// just-in-time debugger or clipboard; those steps are skipped.
#pragma once

#include "Platform/StructuredException.h"

#include <cstdint>
#include <string>

namespace Tovra::Core {

// Stores the three pointers (texts that live as long as the program); each
// call replaces all three.
void setCrashReportIdentity(const char* headerName, const char* applicationName, const char* versionText);
const char* getCrashReportHeaderName();
const char* getCrashReportApplicationName();
const char* getCrashReportVersionText();

// Installs crashFilter and sets the identity texts; returns the filter that
// was installed before. The filter found installed becomes the previous
// filter unless it is crashFilter itself.
LPTOP_LEVEL_EXCEPTION_FILTER installCrashHandler(const char* headerName, const char* applicationName,
                                                 const char* versionText);

// Inactive before installCrashHandler: 0 (continue search). The first crash
// with an application name set is reported; any other goes to the previous
// filter (or 0 without one).
LONG crashFilter(EXCEPTION_POINTERS* pointers);

// The report text for an exception: "<local date and time> <header>\r\n",
// "0x<CODE>\r\n" (upper-case digits, no leading zeros), then the stack dump
// of the exception's context (of the caller without one).
std::string buildCrashReport(const EXCEPTION_POINTERS* pointers);

// No minidump writer on this system: nothing is written.
void writeCrashDump(const wchar_t* fileName, EXCEPTION_POINTERS* pointers);

// Appends report to "KWERROR.TXT" (created when missing; skipped when it
// cannot be opened), then ends the process with exit code 0xFFFFFFFF.
[[noreturn]] void saveCrashReport(const std::string& report);

// No just-in-time debugger on this system: false.
bool launchJitDebugger();

// A non-continuable exception with code, handed to crashFilter at once; when
// the filter does not end the process, it ends with the code.
[[noreturn]] void raiseFatalException(std::uint32_t code);

// Saves report when given, then breaks into the debugger (SIGTRAP).
void breakWithCrashReport(const std::string* report);

} // namespace Tovra::Core
