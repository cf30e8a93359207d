// The native NT entry points, looked up by name in the loaded "NTDLL.DLL" on
// first use. Each forwarder has the entry point's own name and signature.
// A missing entry point: the NTSTATUS forwarders answer STATUS_INVALID_HANDLE,
// RtlInitUnicodeString fills the string itself, RtlFreeUnicodeString does
// nothing and RtlEqualUnicodeString answers FALSE. They never throw.
#pragma once

#include "Platform/NtNamespace.h"

#include <cstdint>

namespace Tovra::Win32 {

NTSTATUS NtCancelIoFile(HANDLE file, IO_STATUS_BLOCK* ioStatus);
NTSTATUS NtClose(HANDLE handle);
NTSTATUS NtCreateSymbolicLinkObject(HANDLE* link, ACCESS_MASK access, OBJECT_ATTRIBUTES* attributes,
                                    UNICODE_STRING* target);
NTSTATUS NtDeviceIoControlFile(HANDLE file, HANDLE event, void* apcRoutine, void* apcContext, IO_STATUS_BLOCK* ioStatus,
                               ULONG code, void* input, ULONG inputLength, void* output, ULONG outputLength);
NTSTATUS NtOpenDirectoryObject(HANDLE* directory, ACCESS_MASK access, OBJECT_ATTRIBUTES* attributes);
NTSTATUS NtOpenFile(HANDLE* file, ACCESS_MASK access, OBJECT_ATTRIBUTES* attributes, IO_STATUS_BLOCK* ioStatus,
                    ULONG shareAccess, ULONG openOptions);
NTSTATUS NtOpenSymbolicLinkObject(HANDLE* link, ACCESS_MASK access, OBJECT_ATTRIBUTES* attributes);
NTSTATUS NtMakeTemporaryObject(HANDLE handle);
NTSTATUS NtQueryDirectoryObject(HANDLE directory, void* buffer, ULONG length, BOOLEAN singleEntry, BOOLEAN restart,
                                ULONG* context, ULONG* returnLength);
NTSTATUS NtQueryObject(HANDLE handle, OBJECT_INFORMATION_CLASS infoClass, void* buffer, ULONG length,
                       ULONG* returnLength);
NTSTATUS NtQuerySymbolicLinkObject(HANDLE link, UNICODE_STRING* target, ULONG* returnedLength);
NTSTATUS NtReadFile(HANDLE file, HANDLE event, void* apcRoutine, void* apcContext, IO_STATUS_BLOCK* ioStatus,
                    void* buffer, ULONG length, LARGE_INTEGER* offset, ULONG* key);
NTSTATUS NtWaitForSingleObject(HANDLE handle, BOOLEAN alertable, LARGE_INTEGER* timeout);
NTSTATUS NtWriteFile(HANDLE file, HANDLE event, void* apcRoutine, void* apcContext, IO_STATUS_BLOCK* ioStatus,
                     const void* buffer, ULONG length, LARGE_INTEGER* offset, ULONG* key);
BOOLEAN RtlEqualUnicodeString(const UNICODE_STRING* a, const UNICODE_STRING* b, BOOLEAN caseInsensitive);
void RtlInitUnicodeString(UNICODE_STRING* out, PCWSTR source);
void RtlFreeUnicodeString(UNICODE_STRING* text);
NTSTATUS RtlStringFromGUID(const GUID& guid, UNICODE_STRING* out);
NTSTATUS NtOpenSection(HANDLE* section, ACCESS_MASK access, OBJECT_ATTRIBUTES* attributes);
NTSTATUS NtMapViewOfSection(HANDLE section, HANDLE process, void** base, ULONG_PTR zeroBits, SIZE_T commitSize,
                            LARGE_INTEGER* offset, SIZE_T* viewSize, DWORD inheritDisposition, ULONG allocationType,
                            ULONG protect);
NTSTATUS NtUnmapViewOfSection(HANDLE process, void* base);
NTSTATUS NtFsControlFile(HANDLE file, HANDLE event, void* apcRoutine, void* apcContext, IO_STATUS_BLOCK* ioStatus,
                         ULONG code, void* input, ULONG inputLength, void* output, ULONG outputLength);

// The Win32 error code of an NT status: 0 for 0, ERROR_GEN_FAILURE (31)
// for a status the table does not know.
std::uint32_t ntStatusToWin32Error(std::uint32_t status);

namespace NtDllTesting {
// Whether the entry table was loaded, and forgetting it (tests only).
bool isLoaded();
void reset();
}

} // namespace Tovra::Win32
