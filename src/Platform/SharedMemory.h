// Named file mappings backed by memory (CreateFileMappingA with
// INVALID_HANDLE_VALUE, OpenFileMappingA, MapViewOfFile, UnmapViewOfFile),
// served by POSIX shared-memory objects so that other processes of the
// machine see the same block.
//
// The object of a name is "/tovra.<name>" under /dev/shm; the prefixes
// "Local\" and "Global\" are dropped, any other '\' or a '/' in the name
// gives ERROR_INVALID_NAME. A mapping that CreateFileMappingA made is removed
// from the namespace when its creating handle is closed (views stay valid).
#pragma once

#include "Platform/Handle.h"
#include "Platform/Types.h"

#include <optional>
#include <string>

#define FILE_MAP_COPY 0x0001u
#define FILE_MAP_WRITE 0x0002u
#define FILE_MAP_READ 0x0004u
#define FILE_MAP_ALL_ACCESS 0x000F001Fu

#ifndef PAGE_READONLY
#define PAGE_READONLY 0x02u
#endif
#ifndef PAGE_READWRITE
#define PAGE_READWRITE 0x04u
#endif

// Only memory-backed mappings (file INVALID_HANDLE_VALUE; another file:
// ERROR_NOT_SUPPORTED). protect PAGE_READONLY or PAGE_READWRITE (else
// ERROR_INVALID_PARAMETER); a size of 0 is ERROR_INVALID_PARAMETER. An
// existing name gives a handle to that mapping with ERROR_ALREADY_EXISTS.
// A null or empty name makes an unnamed mapping. Null on failure.
HANDLE CreateFileMappingA(HANDLE file, SECURITY_ATTRIBUTES* attributes, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCSTR name);
// ERROR_FILE_NOT_FOUND for a name without a mapping, ERROR_ACCESS_DENIED
// when the object's permissions refuse the access, ERROR_INVALID_PARAMETER
// for a null or empty name. desiredAccess FILE_MAP_READ, FILE_MAP_WRITE or
// FILE_MAP_ALL_ACCESS. Null on failure.
HANDLE OpenFileMappingA(DWORD desiredAccess, BOOL inheritHandle, LPCSTR name);
// bytes 0 maps from the offset to the end. An offset that is not a multiple
// of 65,536: ERROR_MAPPED_ALIGNMENT; beyond the mapping's size:
// ERROR_ACCESS_DENIED; more access than the handle has: ERROR_ACCESS_DENIED;
// a handle that is no mapping: ERROR_INVALID_HANDLE. Null on failure.
LPVOID MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes);
// The base address MapViewOfFile gave; another address: ERROR_INVALID_ADDRESS.
BOOL UnmapViewOfFile(LPCVOID baseAddress);

namespace Tovra::Platform {

// Whether the object behind a mapping handle belongs to the process's
// effective user (what a check of the object's owner against the process
// token's user answers); empty for a handle that is no mapping.
std::optional<bool> isMappingOwnedByCurrentUser(HANDLE mapping);
// The POSIX object name a mapping name stands for, empty when the name is
// not valid (tests).
std::optional<std::string> sharedMemoryObjectName(const char* name);

} // namespace Tovra::Platform
