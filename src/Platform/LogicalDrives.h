// The drive letters of the machine.
#pragma once

#include "Platform/Types.h"

// Bit 0 for A: up to bit 25 for Z:, one per volume with a letter.
DWORD GetLogicalDrives();
