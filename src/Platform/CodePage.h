// Code-page conversion: the Windows calls between multi-byte text of a code
// page and UTF-16, over iconv. Code page N is iconv's "CP<N>" unless listed
// otherwise (65001 UTF-8, 20127 ASCII, 28591-28605 ISO-8859-x, 20866 KOI8-R,
// 21866 KOI8-U). The host has no Windows system locale: the ANSI code page is
// 1252 and the OEM code page 437.
#pragma once

#include "Platform/Types.h"

#define CP_ACP 0u
#define CP_OEMCP 1u
#define CP_MACCP 2u
#define CP_THREAD_ACP 3u
#define CP_UTF8 65001u

#define MB_PRECOMPOSED 0x00000001u
#define MB_ERR_INVALID_CHARS 0x00000008u

#define WC_ERR_INVALID_CHARS 0x00000080u
#define WC_NO_BEST_FIT_CHARS 0x00000400u

using LPBOOL = BOOL*;

UINT GetACP();
UINT GetOEMCP();
BOOL IsValidCodePage(UINT codePage);
// TRUE when the byte starts a two-byte character of a double-byte code page;
// FALSE for every byte of other code pages and for unknown code pages
// (ERROR_INVALID_PARAMETER).
BOOL IsDBCSLeadByteEx(UINT codePage, BYTE testChar);

// cbMultiByte -1: the text is zero-terminated and the zero is converted too.
// cchWideChar 0: returns the units needed. Bytes the code page does not
// define become U+FFFD, or fail with ERROR_NO_UNICODE_TRANSLATION under
// MB_ERR_INVALID_CHARS. Other failures: ERROR_INVALID_PARAMETER (unknown code
// page, count 0, null text), ERROR_INVALID_FLAGS, ERROR_INSUFFICIENT_BUFFER.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByteStr, int cbMultiByte,
                        LPWSTR wideCharStr, int cchWideChar);

// cchWideChar -1: zero-terminated, the zero converted too. cbMultiByte 0:
// returns the bytes needed. A unit the code page cannot hold (a lone
// surrogate included) becomes defaultChar (the system's "?" when null) and
// sets *usedDefaultChar; no best-fit mapping is made. For CP_UTF8 defaultChar
// and usedDefaultChar must be null, and a lone surrogate becomes U+FFFD (or
// fails with ERROR_NO_UNICODE_TRANSLATION under WC_ERR_INVALID_CHARS).
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wideCharStr, int cchWideChar,
                        LPSTR multiByteStr, int cbMultiByte, LPCSTR defaultChar, LPBOOL usedDefaultChar);
