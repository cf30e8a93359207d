// The Windows Firewall's COM interfaces (the members the system uses) and
// their published class and interface identifiers. No firewall is installed
// here: creating NetFwMgr fails with REGDB_E_CLASSNOTREG unless a test
// registers a double (Tovra::Platform::registerComClass).
#pragma once

#include "Platform/Com.h"

enum NET_FW_PROFILE_TYPE { NET_FW_PROFILE_DOMAIN = 0, NET_FW_PROFILE_STANDARD = 1, NET_FW_PROFILE_CURRENT = 2 };
enum NET_FW_IP_VERSION { NET_FW_IP_VERSION_V4 = 0, NET_FW_IP_VERSION_V6 = 1, NET_FW_IP_VERSION_ANY = 2 };
enum NET_FW_SCOPE { NET_FW_SCOPE_ALL = 0, NET_FW_SCOPE_LOCAL_SUBNET = 1, NET_FW_SCOPE_CUSTOM = 2 };

inline constexpr CLSID CLSID_NetFwMgr = {0x304CE942, 0x6E39, 0x40D8, {0x94, 0x3A, 0xB9, 0x13, 0xC4, 0x0C, 0x9C, 0xD4}};
inline constexpr IID IID_INetFwMgr = {0xF7898AF5, 0xCAC4, 0x4632, {0xA2, 0xEC, 0xDA, 0x06, 0xE5, 0x11, 0x1A, 0xF2}};
inline constexpr CLSID CLSID_NetFwAuthorizedApplication = {
    0xEC9846B3, 0x2762, 0x4A6B, {0xA2, 0x14, 0x6A, 0xCB, 0x60, 0x34, 0x62, 0xD2}};
inline constexpr IID IID_INetFwAuthorizedApplication = {
    0xB5E64FFA, 0xC2C5, 0x444E, {0xA3, 0x01, 0xFB, 0x5E, 0x00, 0x01, 0x80, 0x50}};
inline constexpr IID IID_INetFwAuthorizedApplications = {
    0x644EFD52, 0xCCF9, 0x486C, {0x97, 0xA2, 0x39, 0xF3, 0x52, 0x57, 0x0B, 0x30}};
inline constexpr CLSID CLSID_NetFwPolicy2 = {0xE2B3C97F, 0x6AE1, 0x41AC, {0x81, 0x7A, 0xF6, 0xF9, 0x21, 0x66, 0xD7, 0xDD}};
inline constexpr IID IID_INetFwPolicy2 = {0x98325047, 0xC671, 0x4174, {0x8D, 0x81, 0xDE, 0xFC, 0xD3, 0xF0, 0x31, 0x86}};

struct INetFwAuthorizedApplication : IUnknown {
    virtual HRESULT get_Name(BSTR* name) = 0;
    virtual HRESULT put_Name(BSTR name) = 0;
    virtual HRESULT get_ProcessImageFileName(BSTR* path) = 0;
    virtual HRESULT put_ProcessImageFileName(BSTR path) = 0;
    virtual HRESULT get_IpVersion(NET_FW_IP_VERSION* version) = 0;
    virtual HRESULT put_IpVersion(NET_FW_IP_VERSION version) = 0;
    virtual HRESULT get_Scope(NET_FW_SCOPE* scope) = 0;
    virtual HRESULT put_Scope(NET_FW_SCOPE scope) = 0;
    virtual HRESULT get_Enabled(VARIANT_BOOL* enabled) = 0;
    virtual HRESULT put_Enabled(VARIANT_BOOL enabled) = 0;

protected:
    ~INetFwAuthorizedApplication() = default;
};

struct INetFwAuthorizedApplications : IUnknown {
    virtual HRESULT get_Count(LONG* count) = 0;
    virtual HRESULT Add(INetFwAuthorizedApplication* application) = 0;
    virtual HRESULT Remove(BSTR imageFileName) = 0;
    virtual HRESULT Item(BSTR imageFileName, INetFwAuthorizedApplication** application) = 0;

protected:
    ~INetFwAuthorizedApplications() = default;
};

struct INetFwProfile : IUnknown {
    virtual HRESULT get_FirewallEnabled(VARIANT_BOOL* enabled) = 0;
    virtual HRESULT put_FirewallEnabled(VARIANT_BOOL enabled) = 0;
    virtual HRESULT get_AuthorizedApplications(INetFwAuthorizedApplications** applications) = 0;

protected:
    ~INetFwProfile() = default;
};

struct INetFwPolicy : IUnknown {
    virtual HRESULT GetProfileByType(NET_FW_PROFILE_TYPE type, INetFwProfile** profile) = 0;

protected:
    ~INetFwPolicy() = default;
};

struct INetFwMgr : IUnknown {
    virtual HRESULT get_LocalPolicy(INetFwPolicy** policy) = 0;

protected:
    ~INetFwMgr() = default;
};

struct INetFwPolicy2 : IUnknown {
    virtual HRESULT get_CurrentProfileTypes(LONG* types) = 0;
    virtual HRESULT put_BlockAllInboundTraffic(LONG profileTypes, VARIANT_BOOL block) = 0;

protected:
    ~INetFwPolicy2() = default;
};
