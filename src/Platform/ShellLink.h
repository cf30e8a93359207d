// Shell links: the interfaces of a shell-link object and the file it is
// saved to. No class of the stand-in makes them (CoCreateInstance answers
// REGDB_E_CLASSNOTREG); a test registers a factory for CLSID_ShellLink.
#pragma once

#include "Platform/Com.h"

#define CLSCTX_ALL 0x17u

// {00021401-0000-0000-C000-000000000046}
inline constexpr CLSID CLSID_ShellLink = {0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {000214F9-0000-0000-C000-000000000046}
inline constexpr IID IID_IShellLinkW = {0x000214F9, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {0000010B-0000-0000-C000-000000000046}
inline constexpr IID IID_IPersistFile = {0x0000010B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// The calls the program makes of a shell link.
struct IShellLinkW : IUnknown {
    virtual HRESULT SetArguments(const WCHAR* arguments) = 0;
    virtual HRESULT SetPath(const WCHAR* file) = 0;

protected:
    ~IShellLinkW() = default;
};

struct IPersistFile : IUnknown {
    virtual HRESULT Save(const WCHAR* fileName, BOOL remember) = 0;

protected:
    ~IPersistFile() = default;
};
