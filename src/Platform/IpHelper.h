// IP Helper ("IPHLPAPI.DLL"): GetAdaptersInfo from /sys/class/net (each
// device's type and hardware address, its IPv4 addresses from getifaddrs).
// No adapter has DHCP or a WINS server here; GetAdaptersAddresses is not
// served.
#pragma once

#include "Platform/Types.h"

#include <string>

#define MAX_ADAPTER_NAME_LENGTH 256
#define MAX_ADAPTER_DESCRIPTION_LENGTH 128
#define MAX_ADAPTER_ADDRESS_LENGTH 8

#define MIB_IF_TYPE_OTHER 1u
#define MIB_IF_TYPE_ETHERNET 6u
#define MIB_IF_TYPE_PPP 23u
#define MIB_IF_TYPE_LOOPBACK 24u
#define MIB_IF_TYPE_SLIP 28u
#define IF_TYPE_IEEE80211 71u
#define IF_TYPE_TUNNEL 131u

#ifndef ERROR_BUFFER_OVERFLOW
#define ERROR_BUFFER_OVERFLOW 111u
#endif

struct IP_ADDRESS_STRING {
    char String[16];
};
using IP_MASK_STRING = IP_ADDRESS_STRING;

struct IP_ADDR_STRING {
    IP_ADDR_STRING* Next;
    IP_ADDRESS_STRING IpAddress;
    IP_MASK_STRING IpMask;
    DWORD Context;
};

struct IP_ADAPTER_INFO {
    IP_ADAPTER_INFO* Next;
    DWORD ComboIndex;
    char AdapterName[MAX_ADAPTER_NAME_LENGTH + 4];
    char Description[MAX_ADAPTER_DESCRIPTION_LENGTH + 4];
    UINT AddressLength;
    BYTE Address[MAX_ADAPTER_ADDRESS_LENGTH];
    DWORD Index;
    UINT Type;
    UINT DhcpEnabled;
    IP_ADDR_STRING* CurrentIpAddress;
    IP_ADDR_STRING IpAddressList;
    IP_ADDR_STRING GatewayList;
    IP_ADDR_STRING DhcpServer;
    BOOL HaveWins;
    IP_ADDR_STRING PrimaryWinsServer;
    IP_ADDR_STRING SecondaryWinsServer;
    std::int64_t LeaseObtained;
    std::int64_t LeaseExpires;
};
using PIP_ADAPTER_INFO = IP_ADAPTER_INFO*;

// The adapters as a list in the caller's buffer, in the order of their
// interface numbers. ERROR_BUFFER_OVERFLOW with the size needed when it does
// not fit (or is null), ERROR_NO_DATA without adapters, ERROR_INVALID_PARAMETER
// without a size.
ULONG GetAdaptersInfo(PIP_ADAPTER_INFO info, ULONG* size);

namespace Tovra::Platform {

// The folder of the network devices (tests; empty: /sys/class/net).
void setNetworkDeviceRoot(const std::string& root);

} // namespace Tovra::Platform
