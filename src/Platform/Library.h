// Loaded modules: LoadLibrary, GetModuleHandle, GetProcAddress, FreeLibrary
// and message texts from a module's message table (FormatMessage).
//
// The stand-in knows no Windows library: loading one fails with
// ERROR_MOD_NOT_FOUND. Its own "ntdll.dll" (the NT object namespace, see
// Platform/NtNamespace.h) and "kernel32.dll" (the calls the program looks up
// there that the stand-in serves: CancelIo, CreateHardLinkW, the firmware
// variables of Platform/FirmwareVariables.h,
// GlobalMemoryStatusEx and the
// volume names of Platform/VolumeNames.h and Platform/VolumeEnumeration.h)
// and "iphlpapi.dll" (GetAdaptersInfo, Platform/IpHelper.h) and "dbghelp.dll"
// (MiniDumpWriteDump, an ELF core: Platform/CoreDump.h) are always loaded. Tests install a test double for a
// named library; a double installed under the name of a built-in module
// overrides the entries it names and keeps the others.
#pragma once

#include "Platform/Types.h"

#include <map>
#include <memory>
#include <string>

using FARPROC = void (*)();

#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))

HMODULE LoadLibraryA(LPCSTR fileName);
HMODULE LoadLibraryW(LPCWSTR fileName);
// Null name: the executable's own module.
HMODULE GetModuleHandleA(LPCSTR moduleName);
HMODULE GetModuleHandleW(LPCWSTR moduleName);
// procName is a name or, when its value is below 0x10000, an ordinal.
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
BOOL FreeLibrary(HMODULE module);

#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100u
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200u
#define FORMAT_MESSAGE_FROM_STRING 0x00000400u
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800u
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000u
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000u
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FFu

// The message's text from the module's table (FROM_HMODULE, null module: the
// executable), from the system's table (FROM_SYSTEM; the stand-in has none) or
// the given string (FROM_STRING). Without IGNORE_INSERTS, %1 to %99 take
// strings from an argument array (ARGUMENT_ARRAY), and %%, %n, %r, %t, %0 are
// expanded. Returns the characters stored (without the terminator), 0 on
// failure: ERROR_MR_MID_NOT_FOUND, ERROR_RESOURCE_LANG_NOT_FOUND,
// ERROR_INSUFFICIENT_BUFFER, ERROR_INVALID_PARAMETER (ALLOCATE_BUFFER is not
// served: ERROR_NOT_SUPPORTED).
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer, DWORD size,
                     void* arguments);
DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer, DWORD size,
                     void* arguments);

namespace Tovra::Platform {

// What a test double of a library exports.
struct LibraryExports {
    std::map<std::string, FARPROC> byName;       // exact, case-sensitive
    std::map<WORD, FARPROC> byOrdinal;
    std::map<DWORD, std::string> messages;       // message table, US English
};

// Makes the library loadable under its name ("vssapi.dll", "VSSAPI", a path
// ending in it: compared without case, ".dll" added when there is no
// extension). Replaces a double of the same name.
void installLibrary(const std::string& name, LibraryExports exports);
// Takes the double away; handles to it no longer work.
void removeLibrary(const std::string& name);
// The load count of a library (0 when not loaded, -1 for a built-in module).
int libraryLoadCount(const std::string& name);

}
