#include "Win32/Firewall/Firewall.h"

#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "Platform/Firewall.h"

#include <memory>
#include <sstream>

namespace Tovra::Win32 {

namespace {

const char* const kTraceName = "Firewall";

// Every class object the firewall knows how to run in.
constexpr DWORD kCreationContext =
    CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

// Releases the interface it holds.
template <class T>
class ComRef {
public:
    ComRef() = default;
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef()
    {
        if (object_ != nullptr)
            object_->Release();
    }

    T** out() noexcept { return &object_; }
    void** outVoid() noexcept { return reinterpret_cast<void**>(&object_); }
    T* operator->() const noexcept { return object_; }
    T* get() const noexcept { return object_; }

private:
    T* object_ = nullptr;
};

class Bstr {
public:
    explicit Bstr(const std::u16string& text) : text_(SysAllocString(text.c_str()))
    {
        if (text_ == nullptr)
            throw XComError(TOVRA_HERE, E_OUTOFMEMORY);
    }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    ~Bstr() { SysFreeString(text_); }

    BSTR get() const noexcept { return text_; }

private:
    BSTR text_;
};

// CoInitialize for the operation; CoUninitialize only when it counted.
class ComScope {
public:
    ComScope() : result_(CoInitialize(nullptr)) {}
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    ~ComScope()
    {
        if (result_ == S_OK || result_ == S_FALSE)
            CoUninitialize();
    }

private:
    HRESULT result_;
};

template <class T>
bool createFirewallObject(REFCLSID clsid, REFIID iid, ComRef<T>& object)
{
    ComRef<IUnknown> unknown;
    if (FAILED(CoCreateInstance(clsid, nullptr, kCreationContext, IID_IUnknown, unknown.outVoid())))
        return false;
    if (FAILED(OleRun(unknown.get())))
        return false;
    return SUCCEEDED(unknown->QueryInterface(iid, object.outVoid())) && object.get() != nullptr;
}

// The interfaces on the way to the current profile, released in reverse.
struct CurrentProfile {
    ComRef<INetFwMgr> manager;
    ComRef<INetFwPolicy> policy;
    ComRef<INetFwProfile> profile;
    bool managerCreated = false;

    bool reach()
    {
        managerCreated = createFirewallObject(CLSID_NetFwMgr, IID_INetFwMgr, manager);
        return managerCreated && SUCCEEDED(manager->get_LocalPolicy(policy.out())) && policy.get() != nullptr &&
               SUCCEEDED(policy->GetProfileByType(NET_FW_PROFILE_CURRENT, profile.out())) &&
               profile.get() != nullptr;
    }
};

std::u16string narrowText(const std::string& text)
{
    return ExtLib::utf8StringToUcs2(text);
}

} // namespace

XComError::XComError(const Core::SourceLocation& location, std::int32_t hresult)
    : XRuntime(location,
               std::make_shared<Core::ErrorString>([hresult] {
                   std::ostringstream text;
                   text << "COM error 0x" << std::hex << static_cast<std::uint32_t>(hresult);
                   return text.str();
               }())),
      hresult_(hresult)
{
}

XComError::~XComError() = default;

Core::GeneralException* XComError::clone() const
{
    return new XComError(*this);
}

bool isFirewallEnabled()
{
    Core::TraceScope scope(kTraceName, "isFirewallEnabled");
    ComScope com;
    CurrentProfile current;
    if (!current.reach())
        return current.managerCreated;
    VARIANT_BOOL enabled = VARIANT_FALSE;
    if (FAILED(current.profile->get_FirewallEnabled(&enabled)))
        return true;
    return enabled == VARIANT_TRUE;
}

namespace {

// The current profile's authorised applications; false when they cannot be reached.
bool reachApplications(CurrentProfile& current, ComRef<INetFwAuthorizedApplications>& applications)
{
    return current.reach() && SUCCEEDED(current.profile->get_AuthorizedApplications(applications.out())) &&
           applications.get() != nullptr;
}

} // namespace

bool authoriseApplication(const std::string& imagePath, const std::string& entryName)
{
    return authoriseApplication(narrowText(imagePath), narrowText(entryName));
}

bool authoriseApplication(const std::u16string& imagePath, const std::u16string& entryName)
{
    Core::TraceScope scope(kTraceName, "authoriseApplication");
    ComScope com;
    const Bstr name(entryName);
    const Bstr path(imagePath);

    CurrentProfile current;
    ComRef<INetFwAuthorizedApplications> applications;
    if (!reachApplications(current, applications))
        return false;

    ComRef<INetFwAuthorizedApplication> existing;
    if (SUCCEEDED(applications->Item(path.get(), existing.out())) && existing.get() != nullptr) {
        // Listed already: authorised only while the entry is enabled.
        VARIANT_BOOL enabled = VARIANT_FALSE;
        if (SUCCEEDED(existing->get_Enabled(&enabled)) && enabled == VARIANT_TRUE)
            return true;
        return SUCCEEDED(existing->put_Enabled(VARIANT_TRUE));
    }

    ComRef<INetFwAuthorizedApplication> entry;
    if (!createFirewallObject(CLSID_NetFwAuthorizedApplication, IID_INetFwAuthorizedApplication, entry))
        return false;
    entry->put_Enabled(VARIANT_TRUE);
    entry->put_IpVersion(NET_FW_IP_VERSION_ANY);
    entry->put_Scope(NET_FW_SCOPE_ALL);
    entry->put_ProcessImageFileName(path.get());
    entry->put_Name(name.get());
    return SUCCEEDED(applications->Add(entry.get()));
}

bool removeAuthorisedApplication(const std::string& imagePath)
{
    return removeAuthorisedApplication(narrowText(imagePath));
}

bool removeAuthorisedApplication(const std::u16string& imagePath)
{
    Core::TraceScope scope(kTraceName, "removeAuthorisedApplication");
    ComScope com;
    const Bstr path(imagePath);
    CurrentProfile current;
    ComRef<INetFwAuthorizedApplications> applications;
    if (!reachApplications(current, applications))
        return false;
    const HRESULT hr = applications->Remove(path.get());
    if (FAILED(hr))
        throw XComError(TOVRA_HERE, hr);
    return true;
}

bool setFirewallEnabled(bool on)
{
    Core::TraceScope scope(kTraceName, "setFirewallEnabled");
    ComScope com;
    CurrentProfile current;
    return current.reach() && SUCCEEDED(current.profile->put_FirewallEnabled(on ? VARIANT_TRUE : VARIANT_FALSE));
}

bool setBlockAllInboundTraffic(bool block)
{
    Core::TraceScope scope(kTraceName, "setBlockAllInboundTraffic");
    ComScope com;
    ComRef<INetFwPolicy2> policy;
    LONG types = 0;
    return createFirewallObject(CLSID_NetFwPolicy2, IID_INetFwPolicy2, policy) &&
           SUCCEEDED(policy->get_CurrentProfileTypes(&types)) &&
           SUCCEEDED(policy->put_BlockAllInboundTraffic(types, block ? VARIANT_TRUE : VARIANT_FALSE));
}

ScopedFirewallDisable::ScopedFirewallDisable() : disabled_(setFirewallEnabled(false)) {}

ScopedFirewallDisable::~ScopedFirewallDisable()
{
    if (disabled_)
        setFirewallEnabled(true);
}

} // namespace Tovra::Win32
