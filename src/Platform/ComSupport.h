// COM security and task memory, and the text form of a UUID.
#pragma once

#include "Platform/Com.h"

#define RPC_C_AUTHN_LEVEL_PKT_PRIVACY 6u
#define RPC_C_IMP_LEVEL_IDENTIFY 2u
#define EOAC_NONE 0u

// Records nothing and answers S_OK: the process has no COM security of its own.
HRESULT CoInitializeSecurity(void* securityDescriptor, LONG authServices, void* authServiceList, void* reserved1,
                             DWORD authnLevel, DWORD impLevel, void* authList, DWORD capabilities, void* reserved3);
LPVOID CoTaskMemAlloc(SIZE_T bytes);
// Null is accepted.
void CoTaskMemFree(LPVOID block);

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", lower case, no braces; free the
// text with RpcStringFreeW. Returns 0 (RPC_S_OK).
LONG UuidToStringW(const GUID* uuid, WCHAR** text);
LONG RpcStringFreeW(WCHAR** text);
