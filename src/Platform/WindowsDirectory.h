// The folder of the running Windows.
#pragma once

#include "Platform/Types.h"

// "C:\Windows" into the buffer: its length without the terminator, or,
// when the buffer of size units is too small, the size it needs with the
// terminator and nothing written.
UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size);
