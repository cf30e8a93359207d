// The reference-counted root of the optical library's objects.
#pragma once

#include <atomic>
#include <cstdint>

namespace Zelm {

using HRESULT = std::int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);

struct InterfaceId {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];
    bool operator==(const InterfaceId&) const = default;
};

// {00000000-0000-0000-C000-000000000046}
constexpr InterfaceId IID_IUnknown = {0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

class IUnknown {
public:
    virtual HRESULT QueryInterface(const InterfaceId& id, void** object) = 0;
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

// Starts with one reference; the last Release deletes the object.
class PRootObjectBase : public IUnknown {
public:
    HRESULT QueryInterface(const InterfaceId& id, void** object) override
    {
        if (object == nullptr)
            return E_NOINTERFACE;
        if (id == IID_IUnknown) {
            AddRef();
            *object = static_cast<IUnknown*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    std::uint32_t AddRef() override { return static_cast<std::uint32_t>(++mReferences); }
    std::uint32_t Release() override
    {
        const std::int32_t left = --mReferences;
        if (left == 0)
            delete this;
        return static_cast<std::uint32_t>(left);
    }
    virtual ~PRootObjectBase() = default;

protected:
    std::atomic<std::int32_t> mReferences{1};
};

}
