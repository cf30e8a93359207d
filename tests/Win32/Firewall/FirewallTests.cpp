#include "Win32/Firewall/Firewall.h"

#include "Platform/Firewall.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

using namespace Tovra::Win32;

namespace {

// A firewall double: one current profile with its list of entries.
struct FirewallState {
    bool enabled = true;
    bool failLocalPolicy = false;
    bool failProfile = false;
    bool failEnabledQuery = false;
    bool failRemove = false;
    bool failAdd = false;
    std::map<std::u16string, struct FakeApplication*> entries;
    int adds = 0;
    int liveObjects = 0;
    int comCountDuringCall = -1;
};

FirewallState* gState = nullptr;

std::u16string text(BSTR value)
{
    return value != nullptr ? std::u16string(value) : std::u16string();
}

template <class Interface>
class Fake : public Interface {
public:
    Fake() { ++gState->liveObjects; }
    virtual ~Fake() { --gState->liveObjects; }
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        AddRef();
        *object = static_cast<Interface*>(this);
        (void)iid;
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        const ULONG left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }

private:
    ULONG refs_ = 1;
};

struct FakeApplication : Fake<INetFwAuthorizedApplication> {
    HRESULT get_Name(BSTR* value) override { return *value = SysAllocString(name.c_str()), S_OK; }
    HRESULT put_Name(BSTR value) override { return name = text(value), S_OK; }
    HRESULT get_ProcessImageFileName(BSTR* value) override { return *value = SysAllocString(path.c_str()), S_OK; }
    HRESULT put_ProcessImageFileName(BSTR value) override { return path = text(value), S_OK; }
    HRESULT get_IpVersion(NET_FW_IP_VERSION* value) override { return *value = ipVersion, S_OK; }
    HRESULT put_IpVersion(NET_FW_IP_VERSION value) override { return ipVersion = value, S_OK; }
    HRESULT get_Scope(NET_FW_SCOPE* value) override { return *value = scope, S_OK; }
    HRESULT put_Scope(NET_FW_SCOPE value) override { return scope = value, S_OK; }
    HRESULT get_Enabled(VARIANT_BOOL* value) override { return *value = enabled, S_OK; }
    HRESULT put_Enabled(VARIANT_BOOL value) override { return enabled = value, S_OK; }

    std::u16string name;
    std::u16string path;
    NET_FW_IP_VERSION ipVersion = NET_FW_IP_VERSION_V4;
    NET_FW_SCOPE scope = NET_FW_SCOPE_LOCAL_SUBNET;
    VARIANT_BOOL enabled = VARIANT_FALSE;
};

struct FakeApplications : Fake<INetFwAuthorizedApplications> {
    HRESULT get_Count(LONG* count) override { return *count = static_cast<LONG>(gState->entries.size()), S_OK; }
    HRESULT Add(INetFwAuthorizedApplication* application) override
    {
        gState->comCountDuringCall = Tovra::Platform::comInitialisationCount();
        if (gState->failAdd)
            return E_ACCESSDENIED;
        auto* fake = static_cast<FakeApplication*>(application);
        fake->AddRef();
        auto& slot = gState->entries[fake->path];
        if (slot != nullptr)
            slot->Release();
        slot = fake;
        ++gState->adds;
        return S_OK;
    }
    HRESULT Remove(BSTR path) override
    {
        if (gState->failRemove)
            return E_ACCESSDENIED;
        auto it = gState->entries.find(text(path));
        if (it != gState->entries.end()) {
            it->second->Release();
            gState->entries.erase(it);
        }
        return S_OK;
    }
    HRESULT Item(BSTR path, INetFwAuthorizedApplication** application) override
    {
        auto it = gState->entries.find(text(path));
        if (it == gState->entries.end())
            return static_cast<HRESULT>(0x80070002);
        it->second->AddRef();
        *application = it->second;
        return S_OK;
    }
};

struct FakeProfile : Fake<INetFwProfile> {
    HRESULT get_FirewallEnabled(VARIANT_BOOL* value) override
    {
        if (gState->failEnabledQuery)
            return E_FAIL;
        *value = gState->enabled ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT put_FirewallEnabled(VARIANT_BOOL value) override
    {
        gState->enabled = value == VARIANT_TRUE;
        return S_OK;
    }
    HRESULT get_AuthorizedApplications(INetFwAuthorizedApplications** applications) override
    {
        *applications = new FakeApplications;
        return S_OK;
    }
};

struct FakePolicy : Fake<INetFwPolicy> {
    HRESULT GetProfileByType(NET_FW_PROFILE_TYPE type, INetFwProfile** profile) override
    {
        if (gState->failProfile || type != NET_FW_PROFILE_CURRENT)
            return E_FAIL;
        *profile = new FakeProfile;
        return S_OK;
    }
};

struct FakeManager : Fake<INetFwMgr> {
    HRESULT get_LocalPolicy(INetFwPolicy** policy) override
    {
        if (gState->failLocalPolicy)
            return E_ACCESSDENIED;
        *policy = new FakePolicy;
        return S_OK;
    }
};

class FirewallTest : public ::testing::Test {
protected:
    FirewallTest()
    {
        gState = &state;
        Tovra::Platform::registerComClass(CLSID_NetFwMgr, [] { return static_cast<IUnknown*>(new FakeManager); });
        Tovra::Platform::registerComClass(CLSID_NetFwAuthorizedApplication,
                                          [] { return static_cast<IUnknown*>(new FakeApplication); });
    }
    ~FirewallTest() override
    {
        for (auto& entry : state.entries)
            entry.second->Release();
        state.entries.clear();
        EXPECT_EQ(state.liveObjects, 0) << "every interface obtained is released";
        Tovra::Platform::unregisterComClass(CLSID_NetFwMgr);
        Tovra::Platform::unregisterComClass(CLSID_NetFwAuthorizedApplication);
        EXPECT_EQ(Tovra::Platform::comInitialisationCount(), 0);
        gState = nullptr;
    }

    FirewallState state;
};

const char* const kPath = "C:\\Program Files\\Tovra\\tovra.exe";
const std::u16string kPath16 = u"C:\\Program Files\\Tovra\\tovra.exe";

TEST_F(FirewallTest, AuthorisingAddsOneEnabledEntryForAnyAddress)
{
    EXPECT_TRUE(authoriseApplication(kPath, "Duziz32 Network Access"));
    EXPECT_TRUE(authoriseApplication(kPath, "Duziz32 Network Access"));
    EXPECT_EQ(state.adds, 1);
    ASSERT_EQ(state.entries.count(kPath16), 1u);
    const FakeApplication& entry = *state.entries[kPath16];
    EXPECT_EQ(entry.name, u"Duziz32 Network Access");
    EXPECT_EQ(entry.enabled, VARIANT_TRUE);
    EXPECT_EQ(entry.ipVersion, NET_FW_IP_VERSION_ANY);
    EXPECT_EQ(entry.scope, NET_FW_SCOPE_ALL);
    EXPECT_EQ(state.comCountDuringCall, 1);
}

TEST_F(FirewallTest, AListedEntryKeepsItsNameAndADisabledOneIsEnabled)
{
    auto* listed = new FakeApplication;
    listed->path = kPath16;
    listed->name = u"Added by the administrator";
    listed->enabled = VARIANT_TRUE;
    state.entries[kPath16] = listed;
    EXPECT_TRUE(authoriseApplication(kPath16, u"Duziz32 Network Access"));
    EXPECT_EQ(state.adds, 0);
    EXPECT_EQ(listed->name, u"Added by the administrator");

    listed->enabled = VARIANT_FALSE;
    EXPECT_TRUE(authoriseApplication(kPath16, u"Duziz32 Network Access"));
    EXPECT_EQ(listed->enabled, VARIANT_TRUE) << "a disabled entry does not let the program through";
    EXPECT_EQ(state.adds, 0);
    EXPECT_EQ(listed->name, u"Added by the administrator");
    EXPECT_EQ(state.entries.size(), 1u);
}

TEST_F(FirewallTest, FailuresOnTheWayAreResults)
{
    state.failAdd = true;
    EXPECT_FALSE(authoriseApplication(kPath, "Duziz32 Network Access"));
    state.failAdd = false;
    state.failProfile = true;
    EXPECT_FALSE(authoriseApplication(kPath, "Duziz32 Network Access"));
    EXPECT_FALSE(setFirewallEnabled(false));
    EXPECT_FALSE(removeAuthorisedApplication(kPath));
    EXPECT_EQ(state.adds, 0);
}

TEST_F(FirewallTest, EnabledStateAndItsFallbacks)
{
    EXPECT_TRUE(isFirewallEnabled());
    state.enabled = false;
    EXPECT_FALSE(isFirewallEnabled());
    // A profile that cannot be read counts as a firewall that is on.
    state.failEnabledQuery = true;
    EXPECT_TRUE(isFirewallEnabled());
    state.failEnabledQuery = false;
    state.failLocalPolicy = true;
    EXPECT_TRUE(isFirewallEnabled());
    state.failLocalPolicy = false;
    state.failProfile = true;
    EXPECT_TRUE(isFirewallEnabled());
}

TEST_F(FirewallTest, RemovingAndSwitchingTheFirewall)
{
    ASSERT_TRUE(authoriseApplication(kPath, "Duziz32 Network Access"));
    EXPECT_TRUE(removeAuthorisedApplication(kPath));
    EXPECT_TRUE(state.entries.empty());
    state.failRemove = true;
    try {
        removeAuthorisedApplication(kPath16);
        FAIL() << "a failed Remove is raised";
    } catch (const XComError& e) {
        EXPECT_EQ(e.getHresult(), E_ACCESSDENIED);
    }

    {
        ScopedFirewallDisable off;
        EXPECT_TRUE(off.disabled());
        EXPECT_FALSE(state.enabled);
    }
    EXPECT_TRUE(state.enabled);
    state.failProfile = true;
    state.enabled = false;
    {
        ScopedFirewallDisable off;
        EXPECT_FALSE(off.disabled());
        state.failProfile = false;
    }
    EXPECT_FALSE(state.enabled) << "not switched on when switching off failed";
}

TEST_F(FirewallTest, ComIsLeftAsItWasFound)
{
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_TRUE(isFirewallEnabled());
    EXPECT_TRUE(authoriseApplication(kPath, "Duziz32 Network Access"));
    EXPECT_EQ(state.comCountDuringCall, 2);
    EXPECT_EQ(Tovra::Platform::comInitialisationCount(), 1);
    CoUninitialize();

    // Another apartment mode: the operation works without initialising COM.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_TRUE(removeAuthorisedApplication(kPath));
    EXPECT_EQ(Tovra::Platform::comInitialisationCount(), 1);
    CoUninitialize();
}

TEST_F(FirewallTest, NoMemoryForATextIsRaised)
{
    Tovra::Platform::failSysAllocString(true);
    EXPECT_THROW(authoriseApplication(kPath, "Duziz32 Network Access"), XComError);
    Tovra::Platform::failSysAllocString(false);
}

TEST(FirewallAbsentTest, WithoutTheFirewallNothingIsAuthorised)
{
    EXPECT_FALSE(isFirewallEnabled());
    EXPECT_FALSE(authoriseApplication(kPath, "Duziz32 Network Access"));
    EXPECT_FALSE(removeAuthorisedApplication(kPath));
    EXPECT_FALSE(setFirewallEnabled(true));
    EXPECT_FALSE(setBlockAllInboundTraffic(true));
    EXPECT_EQ(Tovra::Platform::comInitialisationCount(), 0);
}

} // namespace
