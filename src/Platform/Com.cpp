#include "Platform/Com.h"

#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace {

struct ClassEntry {
    CLSID clsid;
    Tovra::Platform::ComClassFactory factory;
};

std::mutex& classMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::vector<ClassEntry>& classes()
{
    static auto* list = new std::vector<ClassEntry>;
    return *list;
}

thread_local int tInitCount = 0;
thread_local DWORD tMode = 0;
bool gFailAlloc = false;

} // namespace

bool IsEqualGUID(const GUID& a, const GUID& b) noexcept
{
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

HRESULT CoInitialize(LPVOID reserved)
{
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

HRESULT CoInitializeEx(LPVOID, DWORD coInit)
{
    const DWORD mode = coInit & COINIT_APARTMENTTHREADED;
    if (tInitCount > 0 && mode != tMode)
        return RPC_E_CHANGED_MODE;
    tMode = mode;
    return tInitCount++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize()
{
    if (tInitCount > 0)
        --tInitCount;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID iid, LPVOID* object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (tInitCount == 0)
        return CO_E_NOTINITIALIZED;
    if (outer != nullptr)
        return static_cast<HRESULT>(0x80040110); // CLASS_E_NOAGGREGATION
    Tovra::Platform::ComClassFactory factory;
    {
        std::lock_guard lock(classMutex());
        for (const ClassEntry& entry : classes()) {
            if (IsEqualGUID(entry.clsid, clsid))
                factory = entry.factory;
        }
    }
    if (!factory)
        return REGDB_E_CLASSNOTREG;
    IUnknown* created = factory();
    if (created == nullptr)
        return E_OUTOFMEMORY;
    const HRESULT hr = created->QueryInterface(iid, object);
    created->Release();
    return hr;
}

HRESULT OleRun(IUnknown* object)
{
    return object != nullptr ? S_OK : E_INVALIDARG;
}

BSTR SysAllocString(const WCHAR* text)
{
    if (text == nullptr || gFailAlloc)
        return nullptr;
    std::size_t length = 0;
    while (text[length] != 0)
        ++length;
    // A 4-byte length (in bytes) in front of the text.
    auto* block = static_cast<std::uint32_t*>(::operator new(4 + (length + 1) * sizeof(WCHAR), std::nothrow));
    if (block == nullptr)
        return nullptr;
    block[0] = static_cast<std::uint32_t>(length * sizeof(WCHAR));
    auto* units = reinterpret_cast<WCHAR*>(block + 1);
    std::memcpy(units, text, (length + 1) * sizeof(WCHAR));
    return units;
}

void SysFreeString(BSTR text)
{
    if (text != nullptr)
        ::operator delete(reinterpret_cast<std::uint32_t*>(text) - 1);
}

UINT SysStringLen(BSTR text)
{
    return text != nullptr ? (reinterpret_cast<std::uint32_t*>(text)[-1] / sizeof(WCHAR)) : 0;
}

namespace Tovra::Platform {

void registerComClass(const CLSID& clsid, ComClassFactory factory)
{
    std::lock_guard lock(classMutex());
    std::erase_if(classes(), [&](const ClassEntry& entry) { return IsEqualGUID(entry.clsid, clsid); });
    classes().push_back(ClassEntry{clsid, std::move(factory)});
}

void unregisterComClass(const CLSID& clsid)
{
    std::lock_guard lock(classMutex());
    std::erase_if(classes(), [&](const ClassEntry& entry) { return IsEqualGUID(entry.clsid, clsid); });
}

int comInitialisationCount()
{
    return tInitCount;
}

void failSysAllocString(bool fail)
{
    gFailAlloc = fail;
}

}
