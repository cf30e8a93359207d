// Crash reporter: an unhandled-exception filter that appends a text report
// (date, exception code, machine call stack) to "KWERROR.TXT" in the
// current directory, writes it to the standard error stream and ends the
// process with exit code 0xFFFFFFFF. Active only once installCrashHandler
// ran; the program's start-up leaves faults to the hard-exception handler.
// "KWERROR.DMP" is an ELF core of the process with its full memory
// (Platform/CoreDump.h). A missing fault-reporting service ("faultrep.dll"),
// debugger or clipboard ("USER32.DLL") only skips its step.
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

// Writes the dump with full memory to fileName (null: "KWERROR.DMP"), created
// anew; null pointers: no exception information. A failed dump is silent.
void writeCrashDump(const wchar_t* fileName, EXCEPTION_POINTERS* pointers);
// The same on a new thread, which the caller waits for; null pointers: the
// calling thread's own state as an exception of code 1.
void writeCrashDumpOnFreshThread(const wchar_t* fileName, EXCEPTION_POINTERS* pointers);

// Appends report to "KWERROR.TXT" (created when missing; skipped when it
// cannot be opened). Without "USER32.DLL" the process ends at once with exit
// code 0xFFFFFFFF; otherwise the report goes to the clipboard and the process
// ends the same way unless a debugger is attached.
void saveCrashReport(const std::string& report);

// Starts "vsjitdebugger.exe -p <process id>" and waits for it: true when it
// ended with exit code 0, false when it could not be started.
bool launchJitDebugger();

// A non-continuable exception with code, handed to crashFilter at once; when
// the filter does not end the process, it ends with the code.
[[noreturn]] void raiseFatalException(std::uint32_t code);

// Saves report when given, then breaks into the debugger (SIGTRAP).
void breakWithCrashReport(const std::string* report);

} // namespace Tovra::Core
