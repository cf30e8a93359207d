// The console's input and output code pages.
#pragma once

#include "Platform/Types.h"

// The code page the terminal's text arrives in: 65001 when the character set
// of the locale (LC_ALL, LC_CTYPE or LANG, the first one set) is UTF-8, else
// the OEM code page, as on a console nobody has switched. Never fails.
UINT GetConsoleCP();
// The code page the terminal shows text in: the same answer as GetConsoleCP.
UINT GetConsoleOutputCP();
