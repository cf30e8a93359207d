#include "Win32/Nt/NtDll.h"

#include "Platform/Library.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace Tovra::Win32 {

namespace {

enum Entry {
    eNtCancelIoFile,
    eNtClose,
    eNtCreateSymbolicLinkObject,
    eNtDeviceIoControlFile,
    eNtOpenDirectoryObject,
    eNtOpenFile,
    eNtOpenSymbolicLinkObject,
    eNtMakeTemporaryObject,
    eNtQueryDirectoryObject,
    eNtQueryObject,
    eNtQuerySymbolicLinkObject,
    eNtReadFile,
    eNtShutdownSystem,
    eNtWaitForSingleObject,
    eNtWriteFile,
    eRtlEqualUnicodeString,
    eRtlInitUnicodeString,
    eRtlFreeUnicodeString,
    eRtlStringFromGUID,
    eNtOpenSection,
    eNtMapViewOfSection,
    eNtUnmapViewOfSection,
    eNtFsControlFile,
    kEntryCount
};

// Looked up in this order.
const char* const kEntryNames[kEntryCount] = {
    "NtCancelIoFile", "NtClose", "NtCreateSymbolicLinkObject", "NtDeviceIoControlFile", "NtOpenDirectoryObject",
    "NtOpenFile", "NtOpenSymbolicLinkObject", "NtMakeTemporaryObject", "NtQueryDirectoryObject", "NtQueryObject",
    "NtQuerySymbolicLinkObject", "NtReadFile", "NtShutdownSystem", "NtWaitForSingleObject", "NtWriteFile",
    "RtlEqualUnicodeString", "RtlInitUnicodeString", "RtlFreeUnicodeString", "RtlStringFromGUID", "NtOpenSection",
    "NtMapViewOfSection", "NtUnmapViewOfSection", "NtFsControlFile",
};

FARPROC g_entries[kEntryCount] = {};
bool g_loaded = false;

void loadEntryTable()
{
    if (g_loaded)
        return;
    // Always loaded in the process: never loaded or freed here.
    HMODULE ntdll = GetModuleHandleA("NTDLL.DLL");
    for (int i = 0; i < kEntryCount; ++i)
        g_entries[i] = ntdll ? GetProcAddress(ntdll, kEntryNames[i]) : nullptr;
    g_loaded = true;
}

template <class F>
F entry(Entry which)
{
    loadEntryTable();
    return reinterpret_cast<F>(g_entries[which]);
}

} // namespace

NTSTATUS NtCancelIoFile(HANDLE file, IO_STATUS_BLOCK* ioStatus)
{
    auto f = entry<PFN_NtCancelIoFile>(eNtCancelIoFile);
    return f ? f(file, ioStatus) : STATUS_INVALID_HANDLE;
}

NTSTATUS NtClose(HANDLE handle)
{
    auto f = entry<PFN_NtClose>(eNtClose);
    return f ? f(handle) : STATUS_INVALID_HANDLE;
}

NTSTATUS NtCreateSymbolicLinkObject(HANDLE* link, ACCESS_MASK access, OBJECT_ATTRIBUTES* attributes,
                                    UNICODE_STRING* target)
{
    auto f = entry<PFN_NtCreateSymbolicLinkObject>(eNtCreateSymbolicLinkObject);
    return f ? f(link, access, attributes, target) : STATUS_INVALID_HANDLE;
}

NTSTATUS NtDeviceIoControlFile(HANDLE file, HANDLE event, void* apcRoutine, void* apcContext, IO_STATUS_BLOCK* ioStatus,
                               ULONG code, void* input, ULONG inputLength, void* output, ULONG outputLength)
{
    auto f = entry<PFN_NtDeviceIoControlFile>(eNtDeviceIoControlFile);
    return f ? f(file, event, apcRoutine, apcContext, ioStatus, code, input, inputLength, output, outputLength)
             : STATUS_INVALID_HANDLE;
}

NTSTATUS NtOpenDirectoryObject(HANDLE* directory, ACCESS_MASK access, OBJECT_ATTRIBUTES* attributes)
{
    auto f = entry<PFN_NtOpenDirectoryObject>(eNtOpenDirectoryObject);
    return f ? f(directory, access, attributes) : STATUS_INVALID_HANDLE;
}

NTSTATUS NtOpenFile(HANDLE* file, ACCESS_MASK access, OBJECT_ATTRIBUTES* attributes, IO_STATUS_BLOCK* ioStatus,
                    ULONG shareAccess, ULONG openOptions)
{
    auto f = entry<PFN_NtOpenFile>(eNtOpenFile);
    return f ? f(file, access, attributes, ioStatus, shareAccess, openOptions) : STATUS_INVALID_HANDLE;
}

NTSTATUS NtOpenSymbolicLinkObject(HANDLE* link, ACCESS_MASK access, OBJECT_ATTRIBUTES* attributes)
{
    auto f = entry<PFN_NtOpenSymbolicLinkObject>(eNtOpenSymbolicLinkObject);
    return f ? f(link, access, attributes) : STATUS_INVALID_HANDLE;
}

NTSTATUS NtMakeTemporaryObject(HANDLE handle)
{
    auto f = entry<PFN_NtMakeTemporaryObject>(eNtMakeTemporaryObject);
    return f ? f(handle) : STATUS_INVALID_HANDLE;
}

NTSTATUS NtQueryDirectoryObject(HANDLE directory, void* buffer, ULONG length, BOOLEAN singleEntry, BOOLEAN restart,
                                ULONG* context, ULONG* returnLength)
{
    auto f = entry<PFN_NtQueryDirectoryObject>(eNtQueryDirectoryObject);
    return f ? f(directory, buffer, length, singleEntry, restart, context, returnLength) : STATUS_INVALID_HANDLE;
}

NTSTATUS NtQueryObject(HANDLE handle, OBJECT_INFORMATION_CLASS infoClass, void* buffer, ULONG length,
                       ULONG* returnLength)
{
    auto f = entry<PFN_NtQueryObject>(eNtQueryObject);
    return f ? f(handle, infoClass, buffer, length, returnLength) : STATUS_INVALID_HANDLE;
}

NTSTATUS NtQuerySymbolicLinkObject(HANDLE link, UNICODE_STRING* target, ULONG* returnedLength)
{
    auto f = entry<PFN_NtQuerySymbolicLinkObject>(eNtQuerySymbolicLinkObject);
    return f ? f(link, target, returnedLength) : STATUS_INVALID_HANDLE;
}

NTSTATUS NtReadFile(HANDLE file, HANDLE event, void* apcRoutine, void* apcContext, IO_STATUS_BLOCK* ioStatus,
                    void* buffer, ULONG length, LARGE_INTEGER* offset, ULONG* key)
{
    auto f = entry<PFN_NtReadFile>(eNtReadFile);
    return f ? f(file, event, apcRoutine, apcContext, ioStatus, buffer, length, offset, key) : STATUS_INVALID_HANDLE;
}

NTSTATUS NtWaitForSingleObject(HANDLE handle, BOOLEAN alertable, LARGE_INTEGER* timeout)
{
    auto f = entry<PFN_NtWaitForSingleObject>(eNtWaitForSingleObject);
    return f ? f(handle, alertable, timeout) : STATUS_INVALID_HANDLE;
}

NTSTATUS NtWriteFile(HANDLE file, HANDLE event, void* apcRoutine, void* apcContext, IO_STATUS_BLOCK* ioStatus,
                     const void* buffer, ULONG length, LARGE_INTEGER* offset, ULONG* key)
{
    auto f = entry<PFN_NtWriteFile>(eNtWriteFile);
    return f ? f(file, event, apcRoutine, apcContext, ioStatus, buffer, length, offset, key) : STATUS_INVALID_HANDLE;
}

BOOLEAN RtlEqualUnicodeString(const UNICODE_STRING* a, const UNICODE_STRING* b, BOOLEAN caseInsensitive)
{
    auto f = entry<PFN_RtlEqualUnicodeString>(eRtlEqualUnicodeString);
    return f ? f(a, b, caseInsensitive) : BOOLEAN(0);
}

void RtlInitUnicodeString(UNICODE_STRING* out, PCWSTR source)
{
    if (auto f = entry<PFN_RtlInitUnicodeString>(eRtlInitUnicodeString)) {
        f(out, source);
        return;
    }
    if (out == nullptr)
        return;
    out->Buffer = const_cast<PWSTR>(source);
    const std::size_t chars = source ? std::min<std::size_t>(std::char_traits<char16_t>::length(source), 0x7FFE) : 0;
    out->Length = static_cast<USHORT>(chars * 2);
    out->MaximumLength = source ? static_cast<USHORT>(chars * 2 + 2) : USHORT(0);
}

void RtlFreeUnicodeString(UNICODE_STRING* text)
{
    if (auto f = entry<PFN_RtlFreeUnicodeString>(eRtlFreeUnicodeString))
        f(text);
}

NTSTATUS RtlStringFromGUID(const GUID& guid, UNICODE_STRING* out)
{
    auto f = entry<PFN_RtlStringFromGUID>(eRtlStringFromGUID);
    return f ? f(guid, out) : STATUS_INVALID_HANDLE;
}

NTSTATUS NtOpenSection(HANDLE* section, ACCESS_MASK access, OBJECT_ATTRIBUTES* attributes)
{
    auto f = entry<PFN_NtOpenSection>(eNtOpenSection);
    return f ? f(section, access, attributes) : STATUS_INVALID_HANDLE;
}

NTSTATUS NtMapViewOfSection(HANDLE section, HANDLE process, void** base, ULONG_PTR zeroBits, SIZE_T commitSize,
                            LARGE_INTEGER* offset, SIZE_T* viewSize, DWORD inheritDisposition, ULONG allocationType,
                            ULONG protect)
{
    auto f = entry<PFN_NtMapViewOfSection>(eNtMapViewOfSection);
    return f ? f(section, process, base, zeroBits, commitSize, offset, viewSize, inheritDisposition, allocationType,
                 protect)
             : STATUS_INVALID_HANDLE;
}

NTSTATUS NtUnmapViewOfSection(HANDLE process, void* base)
{
    auto f = entry<PFN_NtUnmapViewOfSection>(eNtUnmapViewOfSection);
    return f ? f(process, base) : STATUS_INVALID_HANDLE;
}

NTSTATUS NtFsControlFile(HANDLE file, HANDLE event, void* apcRoutine, void* apcContext, IO_STATUS_BLOCK* ioStatus,
                         ULONG code, void* input, ULONG inputLength, void* output, ULONG outputLength)
{
    auto f = entry<PFN_NtFsControlFile>(eNtFsControlFile);
    return f ? f(file, event, apcRoutine, apcContext, ioStatus, code, input, inputLength, output, outputLength)
             : STATUS_INVALID_HANDLE;
}

namespace NtDllTesting {

bool isLoaded()
{
    return g_loaded;
}

void reset()
{
    std::fill(std::begin(g_entries), std::end(g_entries), nullptr);
    g_loaded = false;
}

} // namespace NtDllTesting

} // namespace Tovra::Win32
