// The native NT interface of the stand-in's "ntdll.dll": types, status codes,
// the entry points' signatures and the object namespace they work on.
//
// The namespace is built from the machine description (Machine::current()):
//   \Device\HarddiskN            directory of disk N: DRN (the disk),
//                                Partition0 (link to DRN), PartitionM (link to
//                                the partition's volume device)
//   \Device\HarddiskVolumeK      one per partition of every disk (MBR or GPT
//                                of an image file, /sys/class/block for a block
//                                device), then one per other machine volume
//   \Device\CdRomN, \Device\TapeN
//   \GLOBAL?? (also "\??")       PhysicalDriveN, HarddiskNPartitionM, X:,
//                                Volume{guid}, CdRomN, TapeN: links; links
//                                that the program creates live here while a
//                                handle to them is open
//   \ArcName                     multi(0)disk(0)rdisk(N)[partition(M)]
// Nothing is reachable from outside this process. The entry points are
// reached through GetProcAddress(GetModuleHandleA("ntdll.dll"), name).
#pragma once

#include "Platform/Library.h"
#include "Platform/Types.h"

#include <optional>
#include <string>
#include <string_view>

using ACCESS_MASK = DWORD;
using PWSTR = WCHAR*;
using PCWSTR = const WCHAR*;

struct UNICODE_STRING {
    USHORT Length;          // bytes, without a terminator
    USHORT MaximumLength;   // bytes
    PWSTR Buffer;
};

struct OBJECT_ATTRIBUTES {
    ULONG Length;
    HANDLE RootDirectory;
    UNICODE_STRING* ObjectName;
    ULONG Attributes;
    void* SecurityDescriptor;
    void* SecurityQualityOfService;
};

struct IO_STATUS_BLOCK {
    union {
        NTSTATUS Status;
        void* Pointer;
    };
    ULONG_PTR Information;
};

struct OBJECT_DIRECTORY_INFORMATION {
    UNICODE_STRING Name;
    UNICODE_STRING TypeName;
};

struct PUBLIC_OBJECT_TYPE_INFORMATION {
    UNICODE_STRING TypeName;
    ULONG Reserved[22];
};

struct OBJECT_NAME_INFORMATION {
    UNICODE_STRING Name;
};

enum OBJECT_INFORMATION_CLASS {
    ObjectBasicInformation = 0,
    ObjectNameInformation = 1,
    ObjectTypeInformation = 2,
};

enum SHUTDOWN_ACTION { ShutdownNoReboot = 0, ShutdownReboot = 1, ShutdownPowerOff = 2 };

#define OBJ_INHERIT 0x00000002u
#define OBJ_PERMANENT 0x00000010u
#define OBJ_CASE_INSENSITIVE 0x00000040u

#define DIRECTORY_QUERY 0x0001u
#define DIRECTORY_TRAVERSE 0x0002u
#define DIRECTORY_CREATE_OBJECT 0x0004u
#define SYMBOLIC_LINK_QUERY 0x0001u
#define SYMBOLIC_LINK_ALL_ACCESS 0xF0001u

#define NT_SUCCESS(status) (static_cast<NTSTATUS>(status) >= 0)

#define STATUS_SUCCESS static_cast<NTSTATUS>(0x00000000)
#define STATUS_MORE_ENTRIES static_cast<NTSTATUS>(0x00000105)
#define STATUS_NO_MORE_ENTRIES static_cast<NTSTATUS>(0x8000001A)
#define STATUS_NOT_IMPLEMENTED static_cast<NTSTATUS>(0xC0000002)
#define STATUS_INFO_LENGTH_MISMATCH static_cast<NTSTATUS>(0xC0000004)
#define STATUS_INVALID_HANDLE static_cast<NTSTATUS>(0xC0000008)
#define STATUS_INVALID_PARAMETER static_cast<NTSTATUS>(0xC000000D)
#define STATUS_ACCESS_DENIED static_cast<NTSTATUS>(0xC0000022)
#define STATUS_BUFFER_TOO_SMALL static_cast<NTSTATUS>(0xC0000023)
#define STATUS_OBJECT_TYPE_MISMATCH static_cast<NTSTATUS>(0xC0000024)
#define STATUS_OBJECT_NAME_INVALID static_cast<NTSTATUS>(0xC0000033)
#define STATUS_OBJECT_NAME_NOT_FOUND static_cast<NTSTATUS>(0xC0000034)
#define STATUS_OBJECT_NAME_COLLISION static_cast<NTSTATUS>(0xC0000035)
#define STATUS_OBJECT_PATH_NOT_FOUND static_cast<NTSTATUS>(0xC000003A)
#define STATUS_OBJECT_PATH_SYNTAX_BAD static_cast<NTSTATUS>(0xC000003B)
#define STATUS_PRIVILEGE_NOT_HELD static_cast<NTSTATUS>(0xC0000061)
#define STATUS_REPARSE_POINT_NOT_RESOLVED static_cast<NTSTATUS>(0xC0000280)

// The entry points, with the signatures Windows documents for them.
using PFN_NtCancelIoFile = NTSTATUS (*)(HANDLE, IO_STATUS_BLOCK*);
using PFN_NtClose = NTSTATUS (*)(HANDLE);
using PFN_NtCreateSymbolicLinkObject = NTSTATUS (*)(HANDLE*, ACCESS_MASK, OBJECT_ATTRIBUTES*, UNICODE_STRING*);
using PFN_NtDeviceIoControlFile = NTSTATUS (*)(HANDLE, HANDLE, void*, void*, IO_STATUS_BLOCK*, ULONG, void*, ULONG,
                                               void*, ULONG);
using PFN_NtOpenDirectoryObject = NTSTATUS (*)(HANDLE*, ACCESS_MASK, OBJECT_ATTRIBUTES*);
using PFN_NtOpenFile = NTSTATUS (*)(HANDLE*, ACCESS_MASK, OBJECT_ATTRIBUTES*, IO_STATUS_BLOCK*, ULONG, ULONG);
using PFN_NtOpenSymbolicLinkObject = NTSTATUS (*)(HANDLE*, ACCESS_MASK, OBJECT_ATTRIBUTES*);
using PFN_NtMakeTemporaryObject = NTSTATUS (*)(HANDLE);
using PFN_NtQueryDirectoryObject = NTSTATUS (*)(HANDLE, void*, ULONG, BOOLEAN, BOOLEAN, ULONG*, ULONG*);
using PFN_NtQueryObject = NTSTATUS (*)(HANDLE, OBJECT_INFORMATION_CLASS, void*, ULONG, ULONG*);
using PFN_NtQuerySymbolicLinkObject = NTSTATUS (*)(HANDLE, UNICODE_STRING*, ULONG*);
using PFN_NtReadFile = NTSTATUS (*)(HANDLE, HANDLE, void*, void*, IO_STATUS_BLOCK*, void*, ULONG, LARGE_INTEGER*,
                                    ULONG*);
using PFN_NtShutdownSystem = NTSTATUS (*)(SHUTDOWN_ACTION);
using PFN_NtWaitForSingleObject = NTSTATUS (*)(HANDLE, BOOLEAN, LARGE_INTEGER*);
using PFN_NtWriteFile = NTSTATUS (*)(HANDLE, HANDLE, void*, void*, IO_STATUS_BLOCK*, const void*, ULONG,
                                     LARGE_INTEGER*, ULONG*);
using PFN_RtlEqualUnicodeString = BOOLEAN (*)(const UNICODE_STRING*, const UNICODE_STRING*, BOOLEAN);
using PFN_RtlInitUnicodeString = void (*)(UNICODE_STRING*, PCWSTR);
using PFN_RtlFreeUnicodeString = void (*)(UNICODE_STRING*);
using PFN_RtlStringFromGUID = NTSTATUS (*)(const GUID&, UNICODE_STRING*);
using PFN_NtOpenSection = NTSTATUS (*)(HANDLE*, ACCESS_MASK, OBJECT_ATTRIBUTES*);
using PFN_NtMapViewOfSection = NTSTATUS (*)(HANDLE, HANDLE, void**, ULONG_PTR, SIZE_T, LARGE_INTEGER*, SIZE_T*,
                                            DWORD, ULONG, ULONG);
using PFN_NtUnmapViewOfSection = NTSTATUS (*)(HANDLE, void*);
using PFN_NtFsControlFile = NTSTATUS (*)(HANDLE, HANDLE, void*, void*, IO_STATUS_BLOCK*, ULONG, void*, ULONG, void*,
                                         ULONG);

namespace Tovra::Platform {

// The exports and message table of the built-in "ntdll.dll". Besides the
// namespace calls it serves the Rtl string helpers; NtShutdownSystem answers
// STATUS_PRIVILEGE_NOT_HELD (the host is never shut down) and the file,
// section and wait calls answer STATUS_NOT_IMPLEMENTED.
LibraryExports ntdllExports();

// The device an NT name or a DOS device name ("\\.\X", "\\?\X", "\??\X")
// finally names, following links. Empty when the name names no device.
struct NtDevice {
    std::u16string name;        // its NT name, such as \Device\HarddiskVolume2
    std::string hostPath;       // empty for a partition of an image file
    std::string containerPath;  // the disk's host path for a partition of an image file
    ULONGLONG offset = 0;       // of the partition in the container
    ULONGLONG length = 0;       // 0: to the end
};
std::optional<NtDevice> resolveNtDevice(std::u16string_view name);

// Builds the namespace afresh from the current machine (tests, after
// Machine::install). Open handles stay usable; links the program created
// are dropped.
void rebuildNtNamespace();

}
