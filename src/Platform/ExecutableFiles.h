// Full path names and executable image types: GetFullPathNameA and
// GetBinaryTypeA over the machine description.
#pragma once

#include "Platform/Types.h"

#define SCS_32BIT_BINARY 0u
#define SCS_DOS_BINARY 1u
#define SCS_64BIT_BINARY 6u

// Drive paths ("X:\a\..\b", "X:b", "\a" on C:) and UNC paths are made
// absolute with "." and ".." resolved and "/" turned into "\"; a relative
// name is taken from the current directory, given as the drive path of the
// machine volume whose folder holds it (ERROR_PATH_NOT_FOUND when none does).
// Returns the length without the terminator, or the size needed with it
// when the buffer is too small; filePart (may be null) points at the last
// component.
DWORD GetFullPathNameA(LPCSTR fileName, DWORD bufferLength, LPSTR buffer, LPSTR* filePart);

// The type of a PE image: SCS_32BIT_BINARY for an i386 image,
// SCS_64BIT_BINARY for an x86-64 one, SCS_DOS_BINARY for a plain MZ file.
// Anything else: ERROR_BAD_EXE_FORMAT; a missing file: ERROR_FILE_NOT_FOUND.
BOOL GetBinaryTypeA(LPCSTR applicationName, DWORD* binaryType);
