// COM: per-thread initialisation, object creation through registered
// classes, BSTR texts and the basic interfaces.
//
// The stand-in has no COM classes of its own: CoCreateInstance fails with
// REGDB_E_CLASSNOTREG until a test registers a class factory for the CLSID.
#pragma once

#include "Platform/Types.h"

#include <functional>

using HRESULT = LONG;
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using BSTR = WCHAR*;
using VARIANT_BOOL = SHORT;

#define VARIANT_TRUE static_cast<VARIANT_BOOL>(-1)
#define VARIANT_FALSE static_cast<VARIANT_BOOL>(0)

#define S_OK static_cast<HRESULT>(0)
#define S_FALSE static_cast<HRESULT>(1)
#define E_NOTIMPL static_cast<HRESULT>(0x80004001)
#define E_NOINTERFACE static_cast<HRESULT>(0x80004002)
#define E_POINTER static_cast<HRESULT>(0x80004003)
#define E_FAIL static_cast<HRESULT>(0x80004005)
#define E_ACCESSDENIED static_cast<HRESULT>(0x80070005)
#define E_OUTOFMEMORY static_cast<HRESULT>(0x8007000E)
#define E_INVALIDARG static_cast<HRESULT>(0x80070057)
#define CO_E_NOTINITIALIZED static_cast<HRESULT>(0x800401F0)
#define REGDB_E_CLASSNOTREG static_cast<HRESULT>(0x80040154)
#define RPC_E_CHANGED_MODE static_cast<HRESULT>(0x80010106)

#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

#define CLSCTX_INPROC_SERVER 0x1u
#define CLSCTX_INPROC_HANDLER 0x2u
#define CLSCTX_LOCAL_SERVER 0x4u
#define CLSCTX_REMOTE_SERVER 0x10u

#define COINIT_MULTITHREADED 0x0u
#define COINIT_APARTMENTTHREADED 0x2u

// {00000000-0000-0000-C000-000000000046}
inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

// The first call of a thread gives S_OK, later ones S_FALSE (each to be
// balanced by CoUninitialize); a call in the other apartment mode than the
// thread's gives RPC_E_CHANGED_MODE and counts nothing.
HRESULT CoInitialize(LPVOID reserved);
HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
void CoUninitialize();

// CO_E_NOTINITIALIZED on a thread without COM; REGDB_E_CLASSNOTREG for a
// class nobody registered; otherwise the factory's object asked for iid.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, LPVOID* object);
// Puts a created object into its running state; S_OK for any object.
HRESULT OleRun(IUnknown* object);

// Length-prefixed UCS-2 texts; null text gives null.
BSTR SysAllocString(const WCHAR* text);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);

bool IsEqualGUID(const GUID& a, const GUID& b) noexcept;

namespace Tovra::Platform {

// Registers a class (test doubles): the factory makes a new object with one
// reference; null from the factory fails the creation with E_OUTOFMEMORY.
using ComClassFactory = std::function<IUnknown*()>;
void registerComClass(const CLSID& clsid, ComClassFactory factory);
void unregisterComClass(const CLSID& clsid);
// The calling thread's initialisation count (0 without COM).
int comInitialisationCount();
// Makes SysAllocString fail from now on (tests of out-of-memory paths).
void failSysAllocString(bool fail);

}
