#include "Platform/IpHelper.h"

#include "Platform/Error.h"
#include "Platform/Sockets.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::mutex gRootLock;
std::string gRoot;

std::string deviceRoot()
{
    std::lock_guard<std::mutex> guard(gRootLock);
    return gRoot.empty() ? std::string("/sys/class/net") : gRoot;
}

std::string firstLine(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// ARPHRD_* of the device's "type" file as the adapter type.
UINT adapterType(const std::string& text)
{
    unsigned long type = 0;
    try {
        type = std::stoul(text);
    } catch (...) {
        return MIB_IF_TYPE_OTHER;
    }
    switch (type) {
    case 1:
        return MIB_IF_TYPE_ETHERNET;
    case 256:
        return MIB_IF_TYPE_SLIP;
    case 512:
        return MIB_IF_TYPE_PPP;
    case 772:
        return MIB_IF_TYPE_LOOPBACK;
    case 768:
    case 776:
    case 778:
    case 65534:
        return IF_TYPE_TUNNEL;
    case 801:
    case 802:
    case 803:
        return IF_TYPE_IEEE80211;
    default:
        return MIB_IF_TYPE_OTHER;
    }
}

// "aa:bb:..." into bytes; at most MAX_ADAPTER_ADDRESS_LENGTH.
UINT hardwareAddress(const std::string& text, BYTE* out)
{
    UINT n = 0;
    for (std::size_t at = 0; at + 2 <= text.size() && n < MAX_ADAPTER_ADDRESS_LENGTH; at += 3) {
        unsigned value = 0;
        if (std::sscanf(text.c_str() + at, "%2x", &value) != 1)
            return 0;
        out[n++] = static_cast<BYTE>(value);
        if (at + 2 < text.size() && text[at + 2] != ':')
            return 0;
    }
    return n;
}

void putAddress(IP_ADDR_STRING& entry, DWORD address, DWORD mask)
{
    auto dotted = [](DWORD a, char* out) {
        const auto* b = reinterpret_cast<const std::uint8_t*>(&a);
        std::snprintf(out, 16, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    };
    dotted(address, entry.IpAddress.String);
    dotted(mask, entry.IpMask.String);
}

struct Device {
    std::string name;
    DWORD index = 0;
    UINT type = MIB_IF_TYPE_OTHER;
    UINT addressLength = 0;
    BYTE address[MAX_ADAPTER_ADDRESS_LENGTH] = {};
    std::vector<std::pair<DWORD, DWORD>> ips;
};

std::vector<Device> devices()
{
    std::vector<Device> found;
    std::error_code error;
    for (const fs::directory_entry& e : fs::directory_iterator(deviceRoot(), error)) {
        Device d;
        d.name = e.path().filename().string();
        if (d.name.size() > MAX_ADAPTER_NAME_LENGTH)
            continue;
        try {
            d.index = static_cast<DWORD>(std::stoul(firstLine(e.path() / "ifindex")));
        } catch (...) {
            d.index = 0;
        }
        d.type = adapterType(firstLine(e.path() / "type"));
        d.addressLength = hardwareAddress(firstLine(e.path() / "address"), d.address);
        found.push_back(d);
    }
    for (const Tovra::Platform::LocalInterface& i : Tovra::Platform::localInterfaces())
        for (Device& d : found)
            if (d.name == i.name)
                d.ips.emplace_back(i.address, i.mask);
    std::sort(found.begin(), found.end(), [](const Device& a, const Device& b) { return a.index < b.index; });
    return found;
}

} // namespace

ULONG GetAdaptersInfo(PIP_ADAPTER_INFO info, ULONG* size)
{
    if (size == nullptr)
        return ERROR_INVALID_PARAMETER;
    const std::vector<Device> list = devices();
    if (list.empty())
        return ERROR_NO_DATA;
    std::size_t extra = 0;
    for (const Device& d : list)
        extra += d.ips.size() > 1 ? d.ips.size() - 1 : 0;
    const std::size_t needed = list.size() * sizeof(IP_ADAPTER_INFO) + extra * sizeof(IP_ADDR_STRING);
    if (info == nullptr || *size < needed) {
        *size = static_cast<ULONG>(needed);
        return ERROR_BUFFER_OVERFLOW;
    }
    std::memset(static_cast<void*>(info), 0, needed);
    auto* more = reinterpret_cast<IP_ADDR_STRING*>(info + list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Device& d = list[i];
        IP_ADAPTER_INFO& a = info[i];
        a.Next = i + 1 < list.size() ? &info[i + 1] : nullptr;
        a.ComboIndex = d.index;
        std::memcpy(a.AdapterName, d.name.c_str(), d.name.size());
        std::memcpy(a.Description, d.name.c_str(),
                    std::min<std::size_t>(d.name.size(), MAX_ADAPTER_DESCRIPTION_LENGTH));
        a.AddressLength = d.addressLength;
        std::memcpy(a.Address, d.address, sizeof a.Address);
        a.Index = d.index;
        a.Type = d.type;
        putAddress(a.IpAddressList, d.ips.empty() ? 0 : d.ips[0].first, d.ips.empty() ? 0 : d.ips[0].second);
        IP_ADDR_STRING* last = &a.IpAddressList;
        for (std::size_t k = 1; k < d.ips.size(); ++k) {
            putAddress(*more, d.ips[k].first, d.ips[k].second);
            last->Next = more;
            last = more++;
        }
        for (IP_ADDR_STRING* none : {&a.GatewayList, &a.DhcpServer, &a.PrimaryWinsServer, &a.SecondaryWinsServer})
            putAddress(*none, 0, 0);
    }
    *size = static_cast<ULONG>(needed);
    return ERROR_SUCCESS;
}

namespace Tovra::Platform {

void setNetworkDeviceRoot(const std::string& root)
{
    std::lock_guard<std::mutex> guard(gRootLock);
    gRoot = root;
}

} // namespace Tovra::Platform
