// Firmware tables: the raw SMBIOS table, read from the kernel's copy in
// /sys/firmware/dmi/tables (files "DMI" and "smbios_entry_point").
#pragma once

#include "Platform/Types.h"

#include <string>

// 'RSMB'
#define RSMB_FIRMWARE_TABLE_PROVIDER 0x52534D42u

// The header GetSystemFirmwareTable puts before the SMBIOS structures.
struct RawSMBIOSData {
    BYTE Used20CallingMethod;
    BYTE SMBIOSMajorVersion;
    BYTE SMBIOSMinorVersion;
    BYTE DmiRevision;
    DWORD Length;
    // Length bytes of structures follow.
};

// Provider RSMB only (the table id is ignored): copies the header and the
// structures into buffer and returns the bytes copied; when size is too
// small (or buffer null) copies nothing and returns the size needed
// (ERROR_INSUFFICIENT_BUFFER). 0 on failure: ERROR_INVALID_FUNCTION for
// another provider, ERROR_NOT_FOUND when the machine has no SMBIOS table
// (or it cannot be read).
UINT GetSystemFirmwareTable(DWORD provider, DWORD tableId, void* buffer, DWORD size);

namespace Tovra::Platform {

// The folder the SMBIOS files are read from ("/sys/firmware/dmi/tables" by
// default); tests point it at their own. Returns the previous folder.
std::string setSmBiosTablesFolder(std::string folder);

} // namespace Tovra::Platform
