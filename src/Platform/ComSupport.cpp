#include "Platform/ComSupport.h"

#include <cstdio>
#include <cstdlib>

HRESULT CoInitializeSecurity(void*, LONG, void*, void*, DWORD, DWORD, void*, DWORD, void*)
{
    return S_OK;
}

LPVOID CoTaskMemAlloc(SIZE_T bytes)
{
    return std::malloc(bytes ? bytes : 1);
}

void CoTaskMemFree(LPVOID block)
{
    std::free(block);
}

LONG UuidToStringW(const GUID* uuid, WCHAR** text)
{
    if (uuid == nullptr || text == nullptr)
        return 87;   // ERROR_INVALID_PARAMETER
    char narrow[40];
    std::snprintf(narrow, sizeof narrow, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", uuid->Data1,
                  uuid->Data2, uuid->Data3, uuid->Data4[0], uuid->Data4[1], uuid->Data4[2], uuid->Data4[3],
                  uuid->Data4[4], uuid->Data4[5], uuid->Data4[6], uuid->Data4[7]);
    auto* out = static_cast<WCHAR*>(std::malloc(37 * sizeof(WCHAR)));
    if (out == nullptr)
        return 14;   // RPC_S_OUT_OF_MEMORY
    for (int i = 0; i < 37; ++i)
        out[i] = static_cast<unsigned char>(narrow[i]);
    *text = out;
    return 0;
}

LONG RpcStringFreeW(WCHAR** text)
{
    if (text != nullptr) {
        std::free(*text);
        *text = nullptr;
    }
    return 0;
}
