// Locale queries: the user's language, date, time and number conventions as
// Windows names them.
#pragma once

#include "Platform/Types.h"

using LCID = DWORD;
using LCTYPE = DWORD;

#define LOCALE_USER_DEFAULT 0x0400u
#define LOCALE_SYSTEM_DEFAULT 0x0800u
#define LOCALE_SDECIMAL 0x0000000Eu
#define LOCALE_STHOUSAND 0x0000000Fu
#define LOCALE_SDATE 0x0000001Du
#define LOCALE_STIME 0x0000001Eu
#define LOCALE_IDATE 0x00000021u
#define LOCALE_ITIME 0x00000023u
#define LOCALE_SISO639LANGNAME 0x00000059u

// The user or system default locale. LOCALE_SISO639LANGNAME: the language
// comes from LC_ALL, LC_MESSAGES or LANG (first one set); the C and POSIX
// locales and an unset environment give "en". The others come from the C
// library's locale that the environment names (LC_ALL, then LC_NUMERIC or
// LC_TIME, then LANG), read without changing the process's own:
// LOCALE_STHOUSAND and LOCALE_SDECIMAL its number separators, LOCALE_SDATE
// and LOCALE_STIME the separator of its date and time formats, LOCALE_IDATE
// "0" month-day-year, "1" day-month-year or "2" year-month-day, LOCALE_ITIME
// "0" 12-hour or "1" 24-hour. Returns the characters written with the
// terminating zero, or the size needed when cchData is 0; 0 on failure with
// ERROR_INSUFFICIENT_BUFFER, ERROR_INVALID_FLAGS or ERROR_INVALID_PARAMETER
// (also when the environment names a locale that is not installed).
int GetLocaleInfoA(LCID locale, LCTYPE type, LPSTR data, int cchData);
