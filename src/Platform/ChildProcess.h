// Child processes: CreateProcessW over posix_spawn with an argument vector
// (never a shell), their exit codes and termination; the environment.
//
// The command line is split into arguments as Windows programs split theirs
// (spaces and tabs separate, double quotes group, backslashes escape a quote
// only in front of one). The program is a drive path of the machine
// description, a host path, or a name searched in PATH. A process handle is
// waitable with WaitForSingleObject: it is signalled when the child has
// ended. Standard output and error given as handles (STARTF_USESTDHANDLES)
// reach their files through the handles; the child's standard input is then
// /dev/null.
#pragma once

#include "Platform/Handle.h"
#include "Platform/Types.h"

#include <string>
#include <vector>

#define STARTF_USESHOWWINDOW 0x00000001u
#define STARTF_USESTDHANDLES 0x00000100u
#define SW_HIDE 0
#define DETACHED_PROCESS 0x00000008u
#define STILL_ACTIVE 259u

struct STARTUPINFOW {
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    BYTE* lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};
static_assert(sizeof(STARTUPINFOW) == 104);

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};

// applicationName must be null (the program is the command line's first
// argument). Failures: ERROR_FILE_NOT_FOUND (no such program),
// ERROR_ACCESS_DENIED (not executable), ERROR_DIRECTORY (bad working
// directory), ERROR_INVALID_PARAMETER (empty command line), ERROR_INVALID_HANDLE
// (a standard handle that is not open).
BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, SECURITY_ATTRIBUTES* processAttributes,
                    SECURITY_ATTRIBUTES* threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCWSTR currentDirectory, STARTUPINFOW* startupInfo,
                    PROCESS_INFORMATION* processInformation);
// STILL_ACTIVE while the child runs; a child ended by a signal gives 128 plus
// the signal's number, one ended by TerminateProcess the code given there.
BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode);
// Kills the child and waits until it has ended; ERROR_ACCESS_DENIED when it
// had ended already.
BOOL TerminateProcess(HANDLE process, UINT exitCode);

// Case-insensitive names, as on Windows. The value's length without the
// terminator, or the size needed (with it) when the buffer is too small; 0
// with ERROR_ENVVAR_NOT_FOUND for a missing variable.
DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);

namespace Tovra::Platform {

// The arguments of a Windows command line.
std::vector<std::string> splitCommandLine(const std::u16string& commandLine);

}
