// The version library: version resources of files and VerQueryValueW over a
// version-resource block (the VS_VERSIONINFO tree).
//
// Files here carry no Windows version resources: GetFileVersionInfoSizeW
// answers 0 (ERROR_RESOURCE_TYPE_NOT_FOUND for a file that exists,
// ERROR_FILE_NOT_FOUND otherwise). VerQueryValueW works on any block.
#pragma once

#include "Platform/Error.h"
#include "Platform/Types.h"


#define VS_FF_DEBUG 0x00000001u
#define VS_FF_PRERELEASE 0x00000002u
#define VS_FF_PATCHED 0x00000004u
#define VS_FF_PRIVATEBUILD 0x00000008u
#define VS_FF_SPECIALBUILD 0x00000020u

struct VS_FIXEDFILEINFO {
    DWORD dwSignature; // 0xFEEF04BD
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, DWORD* handle);
BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD length, LPVOID data);
// "\" gives the fixed information, "\VarFileInfo\Translation" the
// translation array, "\StringFileInfo\<lang><cp>\<name>" a text (length in
// characters with the terminator); names compare without case. FALSE when
// the block holds no such value.
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* length);
