// Locale queries: the user's language as Windows names it.
#pragma once

#include "Platform/Types.h"

using LCID = DWORD;
using LCTYPE = DWORD;

#define LOCALE_USER_DEFAULT 0x0400u
#define LOCALE_SYSTEM_DEFAULT 0x0800u
#define LOCALE_SISO639LANGNAME 0x00000059u

// Only LOCALE_SISO639LANGNAME of the user or system default locale. The
// language comes from LC_ALL, LC_MESSAGES or LANG (first one set); the C and
// POSIX locales and an unset environment give "en". Returns the characters
// written with the terminating zero, or the size needed when cchData is 0;
// 0 on failure with ERROR_INSUFFICIENT_BUFFER, ERROR_INVALID_FLAGS or
// ERROR_INVALID_PARAMETER.
int GetLocaleInfoA(LCID locale, LCTYPE type, LPSTR data, int cchData);
