#include "tovra/src/rml/SessionDiscovery.h"

#include "Core/ByteOrder.h"
#include "Core/Crc32.h"
#include "Platform/Error.h"
#include "Platform/Event.h"
#include "Platform/IpHelper.h"
#include "Platform/Library.h"
#include "Platform/Registry.h"
#include "Platform/RegistryValues.h"
#include "Platform/Time.h"
#include "tovra/src/rml/RmlLibraryState.h"
#include "tovra/src/rml/RmlPacket.h"
#include "tovra/src/rml/TransportLog.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace Tovra {

namespace {

using Core::loadBigEndian16;
using Core::loadBigEndian32;
using Core::storeBigEndian16;
using Core::storeBigEndian32;

constexpr std::size_t kMaxInterfaces = 16;
constexpr DWORD kAttemptWaitMs = 1000;
constexpr DWORD kNetbiosWaitMs = 5000;
constexpr std::size_t kNetbiosAnswerRoom = 576;
constexpr std::size_t kNetbiosAddressRoom = 32;
constexpr DWORD kInterfaceListAgeMs = 30000;

char lowerAscii(char c)
{
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool sameNameIgnoringCase(const char* a, std::size_t aMax, const char* b)
{
    std::size_t i = 0;
    for (; i < aMax && a[i] != '\0'; ++i)
        if (b[i] == '\0' || lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return b[i] == '\0' || i == aMax;
}

void closeQuietly(SOCKET s, WSAEVENT event)
{
    if (event != WSA_INVALID_EVENT && !WSACloseEvent(event))
        rmlLogCallFailure("SessionDiscovery.cpp(close)", "WSACloseEvent", WSAGetLastError(), kRmlCleanupLevel);
    if (s != INVALID_SOCKET && Winsock::closesocket(s) != 0)
        rmlLogCallFailure("SessionDiscovery.cpp(close)", "closesocket", WSAGetLastError(), kRmlCleanupLevel);
}

// One request to the destination and up to 1000 ms per wait for a matching
// reply.
bool discoveryAttempt(SOCKET s, WSAEVENT event, std::vector<std::uint8_t>& request, const char* sessionName,
                      DWORD destination, bool direct, SOCKADDR_IN* sessionAddress, int* sessionLength,
                      SOCKADDR_IN* tcpAddress, int* tcpLength, std::uint8_t* reply)
{
    request[260] = direct ? 1 : 0;
    std::memset(request.data() + 261, 0, 16);
    if (destination == 0xFFFFFFFFu) {
        MCastLogPrintf(kRmlErrorLevel, "%s: destination address is invalid\n", "SessionDiscovery.cpp(attempt)");
        return false;
    }
    ULONG blocking = 0;
    if (WSAEventSelect(s, event, 0) != 0) {
        rmlLogCallFailure("SessionDiscovery.cpp(attempt)", "WSAEventSelect", WSAGetLastError());
        return false;
    }
    if (Winsock::ioctlsocket(s, static_cast<LONG>(FIONBIO), &blocking) != 0) {
        rmlLogCallFailure("SessionDiscovery.cpp(attempt)", "ioctlsocket", WSAGetLastError());
        return false;
    }
    SOCKADDR_IN to{};
    to.sin_family = AF_INET;
    to.sin_port = Core::byteSwap16(kDiscoveryPort);
    to.sin_addr = destination;
    const int sent = Winsock::sendto(s, reinterpret_cast<const char*>(request.data()), static_cast<int>(request.size()),
                                     0, &to, sizeof to);
    if (sent == SOCKET_ERROR) {
        rmlLogCallFailure("SessionDiscovery.cpp(attempt)", "tv_sendto", WSAGetLastError());
        return false;
    }
    MCastLogPrintf(10, "S:   LEN: <%d>  SESSION: <%s> TO: <%s>\n", sent, sessionName,
                   rmlAddressText(to, false).c_str());
    for (;;) {
        if (WSAEventSelect(s, event, FD_READ) != 0) {
            rmlLogCallFailure("SessionDiscovery.cpp(attempt)", "WSAEventSelect", WSAGetLastError());
            return false;
        }
        const DWORD woken = WSAWaitForMultipleEvents(1, &event, 0, kAttemptWaitMs, 0);
        if (woken == WSA_WAIT_TIMEOUT)
            return false;
        if (woken == WSA_WAIT_FAILED) {
            rmlLogCallFailure("SessionDiscovery.cpp(attempt)", "WSAWaitForMultipleEvents", WSAGetLastError());
            return false;
        }
        WSANETWORKEVENTS events{};
        if (WSAEnumNetworkEvents(s, event, &events) != 0) {
            rmlLogCallFailure("SessionDiscovery.cpp(attempt)", "WSAEnumNetworkEvents", WSAGetLastError());
            return false;
        }
        if ((events.lNetworkEvents & FD_READ) == 0)
            continue;
        SOCKADDR_IN from{};
        int fromLength = sizeof from;
        const int got = Winsock::recvfrom(s, reinterpret_cast<char*>(reply), static_cast<int>(kDiscoveryReplySize), 0,
                                          &from, &fromLength);
        if (got == SOCKET_ERROR) {
            const int error = WSAGetLastError();
            // A datagram larger than any reply is not one: keep waiting.
            if (error == WSAEWOULDBLOCK || error == WSAEMSGSIZE)
                continue;
            rmlLogCallFailure("SessionDiscovery.cpp(attempt)", "tv_recvfrom", error);
            return false;
        }
        const bool full = static_cast<std::size_t>(got) == kDiscoveryReplySize;
        MCastLogPrintf(10, "R:   LEN: <%d>  SESSION: <%.*s> FROM: <%s>\n", got, full ? 256 : 0,
                       reinterpret_cast<const char*>(reply), rmlAddressText(from, false).c_str());
        DiscoveryReply ports;
        if (!parseDiscoveryReply(reply, static_cast<std::size_t>(got), sessionName, ports))
            continue;
        *sessionAddress = from;
        sessionAddress->sin_port = Core::byteSwap16(ports.rmlPort);
        *sessionLength = fromLength;
        *tcpAddress = from;
        tcpAddress->sin_port = Core::byteSwap16(ports.tcpPort);
        *tcpLength = fromLength;
        return true;
    }
}

// The interface list kept for NetBIOS broadcasts, refreshed after 30 s.
std::vector<InterfaceEntry> cachedInterfaceList()
{
    static std::mutex lock;
    static std::vector<InterfaceEntry> buffers[4];
    static int current = -1;
    static DWORD refreshed = 0;
    std::lock_guard<std::mutex> guard(lock);
    const DWORD now = GetTickCount();
    if (current < 0 || now - refreshed > kInterfaceListAgeMs) {
        // NetBIOS adapter status and names are not on this machine; the
        // list comes from the socket layer alone.
        const int next = (current + 1) % 4;
        buffers[next].clear();
        if (rmlGetInterfaceList(buffers[next])) {
            current = next;
            refreshed = now;
        }
    }
    return current < 0 ? std::vector<InterfaceEntry>{} : buffers[current];
}

using GetAdaptersInfoCall = ULONG (*)(PIP_ADAPTER_INFO, ULONG*);

// The adapters from "IPHLPAPI.DLL" into buffer: with grow, asked for their
// size first; else in the buffer as given. False without the library or a
// list.
bool adaptersInfo(std::vector<std::uint8_t>& buffer, bool grow)
{
    HMODULE helper = LoadLibraryA("IPHLPAPI.DLL");
    if (helper == nullptr)
        return false;
    const auto call = reinterpret_cast<GetAdaptersInfoCall>(GetProcAddress(helper, "GetAdaptersInfo"));
    bool listed = false;
    if (call != nullptr) {
        ULONG size = static_cast<ULONG>(buffer.size());
        if (grow && call(nullptr, &size) == ERROR_BUFFER_OVERFLOW)
            buffer.assign(size, 0);
        size = static_cast<ULONG>(buffer.size());
        listed = !buffer.empty() && call(reinterpret_cast<PIP_ADAPTER_INFO>(buffer.data()), &size) == ERROR_SUCCESS;
    }
    FreeLibrary(helper);
    return listed;
}

const IP_ADAPTER_INFO* firstAdapter(const std::vector<std::uint8_t>& buffer)
{
    return reinterpret_cast<const IP_ADAPTER_INFO*>(buffer.data());
}

bool dialUpOrLoopback(UINT type)
{
    return type == MIB_IF_TYPE_PPP || type == MIB_IF_TYPE_LOOPBACK || type == MIB_IF_TYPE_SLIP;
}

bool sendNetbiosQuery(SOCKET s, std::vector<std::uint8_t>& query)
{
    SOCKADDR_IN to{};
    to.sin_family = AF_INET;
    to.sin_port = Core::byteSwap16(kNetbiosPort);
    auto sendTo = [&](DWORD address) {
        to.sin_addr = address;
        return Winsock::sendto(s, reinterpret_cast<const char*>(query.data()), static_cast<int>(query.size()), 0, &to,
                               sizeof to) != SOCKET_ERROR;
    };
    // Through IP Helper: each adapter's WINS server, else the directed
    // broadcast of its first address.
    std::vector<std::uint8_t> adapters(4096);
    if (adaptersInfo(adapters, false)) {
        bool sent = false;
        for (const IP_ADAPTER_INFO* a = firstAdapter(adapters); a != nullptr; a = a->Next) {
            if (dialUpOrLoopback(a->Type))
                continue;
            if (a->HaveWins) {
                const DWORD server = Winsock::inet_addr(a->PrimaryWinsServer.IpAddress.String);
                if (server != 0xFFFFFFFFu && server != 0)
                    sent = sendTo(server) || sent;
                continue;
            }
            const DWORD address = Winsock::inet_addr(a->IpAddressList.IpAddress.String);
            const DWORD mask = Winsock::inet_addr(a->IpAddressList.IpMask.String);
            if (address == 0xFFFFFFFFu || address == 0 || (address & 0xFF) == 127)
                continue;
            sent = sendTo((address & mask) | ~mask) || sent;
        }
        if (sent)
            return true;
    } else {
        // Without IP Helper: a DHCP name server.
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\TCPIP\\Parameters", 0, KEY_READ,
                          &key) == ERROR_SUCCESS) {
            char value[256] = {};
            DWORD size = sizeof value - 1;
            DWORD type = 0;
            const bool found = RegQueryValueExA(key, "DhcpNameServer", nullptr, &type, reinterpret_cast<BYTE*>(value),
                                                &size) == ERROR_SUCCESS;
            RegCloseKey(key);
            const DWORD server = found ? Winsock::inet_addr(value) : 0xFFFFFFFFu;
            if (server != 0xFFFFFFFFu && server != 0)
                return sendTo(server);
        }
    }
    // Else a broadcast on every broadcast interface.
    const std::uint16_t flags = loadBigEndian16(query.data() + 2) | 0x0010;
    storeBigEndian16(query.data() + 2, flags);
    const int on = 1;
    Winsock::setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on);
    const auto interfaces = cachedInterfaceList();
    bool sent = false;
    for (const InterfaceEntry& entry : interfaces)
        if ((entry.flags & IFF_BROADCAST) != 0 && (entry.flags & IFF_LOOPBACK) == 0)
            sent = sendTo(entry.address | ~entry.mask) || sent;
    if (interfaces.empty())
        sent = sendTo(0xFFFFFFFFu);
    return sent;
}

bool netbiosQuery(const std::string& name, std::vector<DWORD>& addresses)
{
    static std::uint16_t transaction = 0;
    SOCKET s = Winsock::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET)
        return false;
    WSAEVENT event = WSACreateEvent();
    SOCKADDR_IN any{};
    any.sin_family = AF_INET;
    bool found = false;
    if (event != WSA_INVALID_EVENT && Winsock::bind(s, &any, sizeof any) == 0 &&
        WSAEventSelect(s, event, FD_READ) == 0) {
        for (int attempt = 0; attempt < 2 && !found && rmlCallBlockingHook(); ++attempt) {
            auto query = buildNetbiosQuery(++transaction, name, false);
            if (!sendNetbiosQuery(s, query))
                continue;
            // The wait in passes of a second, the blocking hook between them.
            DWORD woken = WSA_WAIT_TIMEOUT;
            for (DWORD waited = 0; waited < kNetbiosWaitMs && woken == WSA_WAIT_TIMEOUT && rmlCallBlockingHook();
                 waited += kAttemptWaitMs)
                woken = WSAWaitForMultipleEvents(1, &event, 0, kAttemptWaitMs, 0);
            if (woken != WSA_WAIT_EVENT_0)
                continue;
            std::uint8_t answer[kNetbiosAnswerRoom];
            const int got = Winsock::recvfrom(s, reinterpret_cast<char*>(answer), sizeof answer, 0, nullptr, nullptr);
            if (got <= 0)
                break;
            found = parseNetbiosAnswer(answer, static_cast<std::size_t>(got), kNetbiosAddressRoom, addresses);
            break;
        }
    }
    closeQuietly(s, event);
    return found && !addresses.empty();
}

} // namespace

std::vector<std::uint8_t> buildDiscoveryRequest(const char* sessionName, std::uint32_t scope, bool direct)
{
    std::vector<std::uint8_t> request(kDiscoveryRequestSize, 0);
    if (sessionName != nullptr)
        std::memcpy(request.data(), sessionName, strnlen(sessionName, 255));
    storeBigEndian32(request.data() + 256, scope);
    request[260] = direct ? 1 : 0;
    return request;
}

bool parseDiscoveryReply(const std::uint8_t* data, std::size_t size, const char* sessionName, DiscoveryReply& reply)
{
    if (data == nullptr || size != kDiscoveryReplySize || sessionName == nullptr)
        return false;
    if (!sameNameIgnoringCase(reinterpret_cast<const char*>(data), 256, sessionName))
        return false;
    reply.rmlPort = loadBigEndian16(data + 256);
    reply.tcpPort = loadBigEndian16(data + 258);
    return true;
}

std::string netbiosSessionName(const std::string& sessionName)
{
    std::string lower = sessionName;
    for (char& c : lower)
        c = lowerAscii(c);
    std::string name;
    if (lower.size() <= 15) {
        name = lower;
    } else {
        char text[16];
        std::snprintf(text, sizeof text, "__%08X__", Core::crc32(lower.data(), lower.size()));
        name = std::string(text) + '\x01' + "  ";
    }
    name.resize(16, ' ');
    name[15] = '\x2C';
    return name;
}

std::vector<std::uint8_t> buildNetbiosQuery(std::uint16_t transactionId, const std::string& netbiosName, bool broadcast)
{
    std::vector<std::uint8_t> query(kNetbiosQuerySize, 0);
    storeBigEndian16(query.data(), transactionId);
    storeBigEndian16(query.data() + 2, broadcast ? 0x0110 : 0x0100);
    storeBigEndian16(query.data() + 4, 1);
    query[12] = 0x20;
    for (std::size_t i = 0; i < 16; ++i) {
        const auto byte = static_cast<std::uint8_t>(i < netbiosName.size() ? netbiosName[i] : ' ');
        query[13 + 2 * i] = static_cast<std::uint8_t>('A' + (byte >> 4));
        query[14 + 2 * i] = static_cast<std::uint8_t>('A' + (byte & 0x0F));
    }
    query[45] = 0;
    storeBigEndian16(query.data() + 46, 0x0020);
    storeBigEndian16(query.data() + 48, 0x0001);
    return query;
}

bool parseNetbiosAnswer(const std::uint8_t* data, std::size_t size, std::size_t room, std::vector<DWORD>& addresses)
{
    if (data == nullptr || size < 46 || (loadBigEndian16(data + 2) & 0x000F) != 0)
        return false;
    std::size_t at = 12;
    if ((data[at] & 0xC0) == 0xC0) {
        at += 2;
    } else {
        while (at < size && data[at] != 0) {
            if ((data[at] & 0xC0) != 0)
                return false;
            at += 1 + data[at];
        }
        if (at >= size)
            return false;
        ++at; // the terminating zero
    }
    if (size < at || size - at < 10)
        return false;
    if (loadBigEndian16(data + at) != 0x0020 || loadBigEndian16(data + at + 2) != 0x0001)
        return false;
    const std::size_t length = loadBigEndian16(data + at + 8);
    at += 10;
    if (length > size - at)
        return false;
    std::vector<DWORD> found;
    for (std::size_t entry = 0; entry + 6 <= length; entry += 6) {
        if (found.size() == room)
            return false;
        DWORD address = 0;
        std::memcpy(&address, data + at + entry + 2, 4);
        found.push_back(address);
    }
    addresses = std::move(found);
    return true;
}

bool excludedAdapterAddress(const std::uint8_t* address, std::size_t length, bool allowVirtual)
{
    struct Exclusion {
        std::size_t offset;
        std::size_t length;
        std::uint8_t bytes[5];
    };
    static constexpr Exclusion kTable[] = {
        {0, 4, {0x50, 0x50, 0x54, 0x50}}, {0, 4, {0x33, 0x50, 0x6F, 0x45}}, {0, 5, {0x20, 0x41, 0x53, 0x59, 0x4E}},
        {2, 4, {0x4C, 0x4F, 0x4F, 0x50}}, {0, 4, {0x44, 0x45, 0x53, 0x54}}, {2, 4, {0x20, 0x52, 0x41, 0x53}},
        {0, 3, {0x00, 0x53, 0x45}},       {0, 3, {0x00, 0x00, 0x00}},       {0, 2, {0x00, 0xFF}},
        {0, 3, {0xFF, 0xFF, 0xFF}},       {0, 4, {0x54, 0x55, 0x43, 0x44}}, {0, 3, {0x00, 0x30, 0x38}},
        {0, 3, {0x00, 0xA0, 0xD5}},
    };
    if (address == nullptr || length < 6 || (address[0] & 0x02) != 0)
        return true;
    for (const Exclusion& e : kTable)
        if (e.offset + e.length <= length && std::memcmp(address + e.offset, e.bytes, e.length) == 0)
            return true;
    return !allowVirtual && address[0] == 0x00 && address[1] == 0x50 && address[2] == 0x56;
}

int rmlGetLocalInterfaces(std::vector<DWORD>& addresses)
{
    addresses.clear();
    char name[256] = {};
    if (Winsock::gethostname(name, 255) != 0) {
        rmlLogCallFailure("SessionDiscovery.cpp(local)", "gethostname", WSAGetLastError());
        return rmlLastError();
    }
    HOSTENT* host = Winsock::gethostbyname(name);
    if (host == nullptr) {
        rmlLogCallFailure("SessionDiscovery.cpp(local)", "gethostbyname", WSAGetLastError());
        return rmlLastError();
    }
    if (host->h_length != 4) {
        rmlLogFailure("rml_get_local_interfaces", "Local address not recognized", 11003);
        return 11003;
    }
    MCastLogPrintf(20, "rml_get_local_interfaces found these IP addresses:\n");
    for (std::size_t i = 0; host->h_addr_list[i] != nullptr && addresses.size() < kMaxInterfaces; ++i) {
        DWORD address = 0;
        std::memcpy(&address, host->h_addr_list[i], 4);
        addresses.push_back(address);
        SOCKADDR_IN text{};
        text.sin_addr = address;
        MCastLogPrintf(20, "   %s\n", rmlAddressText(text, false).c_str());
    }
    if (addresses.empty()) {
        rmlLogFailure("rml_get_local_interfaces", "No IP address configured", 11003);
        return 11003;
    }
    return 0;
}

bool rmlGetInterfaceList(std::vector<InterfaceEntry>& entries)
{
    entries.clear();
    SOCKET s = Winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return false;
    std::vector<INTERFACE_INFO> list(100);
    DWORD returned = 0;
    const bool listed =
        WSAIoctl(s, SIO_GET_INTERFACE_LIST, nullptr, 0, list.data(),
                 static_cast<DWORD>(list.size() * sizeof(INTERFACE_INFO)), &returned, nullptr, nullptr) == 0;
    if (!listed)
        rmlLogCallFailure("SessionDiscovery.cpp(interfaces)", "WSAIoctl", WSAGetLastError());
    Winsock::closesocket(s);
    if (!listed)
        return false;
    const std::size_t count = returned / sizeof(INTERFACE_INFO);
    for (std::size_t i = 0; i < count && entries.size() < kMaxInterfaces; ++i)
        entries.push_back(InterfaceEntry{list[i].iiAddress.AddressIn.sin_addr, list[i].iiNetmask.AddressIn.sin_addr,
                                         list[i].iiFlags});
    return true;
}

bool enumerateAdapterAddresses(AdapterAddressVisitor& visitor, bool allowVirtual)
{
    // GetAdaptersAddresses is not served by this system's IP Helper.
    std::vector<std::uint8_t> adapters;
    if (!adaptersInfo(adapters, true))
        return false;
    for (const IP_ADAPTER_INFO* a = firstAdapter(adapters); a != nullptr; a = a->Next)
        if (!dialUpOrLoopback(a->Type) && !excludedAdapterAddress(a->Address, a->AddressLength, allowVirtual))
            visitor.visit(a->Address, a->AddressLength);
    return true;
}

bool rmlDiscoverSession(const char* sessionName, const char* localInterface, const char* serverAddress,
                        SOCKADDR_IN* sessionAddress, int* sessionLength, SOCKADDR_IN* tcpAddress, int* tcpLength,
                        std::uint8_t* replyBuffer, std::uint32_t scope, int tries)
{
    const bool direct = serverAddress != nullptr;
    SOCKET s = direct ? Winsock::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP)
                      : WSASocket(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0,
                                  WSA_FLAG_MULTIPOINT_C_LEAF | WSA_FLAG_MULTIPOINT_D_LEAF);
    if (s == INVALID_SOCKET) {
        rmlLogCallFailure("SessionDiscovery.cpp(discover)", "WSASocket", WSAGetLastError());
        return false;
    }
    WSAEVENT event = WSACreateEvent();
    if (event == WSA_INVALID_EVENT) {
        rmlLogCallFailure("SessionDiscovery.cpp(discover)", "WSACreateEvent", WSAGetLastError());
        closeQuietly(s, event);
        return false;
    }
    SOCKADDR_IN local{};
    local.sin_family = AF_INET;
    local.sin_addr = localInterface != nullptr ? Winsock::inet_addr(localInterface) : INADDR_ANY;
    bool ready = true;
    if (Winsock::bind(s, &local, sizeof local) != 0) {
        rmlLogCallFailure("SessionDiscovery.cpp(discover)", "tv_bind", WSAGetLastError());
        ready = false;
    }
    if (ready && localInterface != nullptr && !direct &&
        Winsock::setsockopt(s, IPPROTO_IP, IP_MULTICAST_IF, reinterpret_cast<const char*>(&local.sin_addr), 4) != 0) {
        rmlLogCallFailure("SessionDiscovery.cpp(discover)", "tv_setsockopt", WSAGetLastError());
        ready = false;
    }
    const int ttl = static_cast<int>(scope);
    if (ready && !direct &&
        Winsock::setsockopt(s, IPPROTO_IP, IP_MULTICAST_TTL, reinterpret_cast<const char*>(&ttl), sizeof ttl) != 0) {
        rmlLogCallFailure("SessionDiscovery.cpp(discover)", "ws2SetMulticastTTL", WSAGetLastError());
        ready = false;
    }
    bool found = false;
    if (ready) {
        auto request = buildDiscoveryRequest(sessionName, scope, direct);
        const DWORD destination = Winsock::inet_addr(direct ? serverAddress : kDiscoveryGroup);
        // The tries are seconds: the name lookups' waits count towards them.
        const DWORD start = GetTickCount();
        const DWORD limit = static_cast<DWORD>(std::max(tries, 0)) * kAttemptWaitMs;
        for (int attempt = 0; attempt < tries && !found; ++attempt) {
            found = discoveryAttempt(s, event, request, sessionName, destination, direct, sessionAddress, sessionLength,
                                     tcpAddress, tcpLength, replyBuffer);
            if (found || !rmlCallBlockingHook() || GetTickCount() - start >= limit)
                break;
            if (attempt >= 3) {
                std::vector<DWORD> addresses;
                if (netbiosQuery(netbiosSessionName(sessionName), addresses))
                    for (DWORD address : addresses) {
                        found = discoveryAttempt(s, event, request, sessionName, address, true, sessionAddress,
                                                 sessionLength, tcpAddress, tcpLength, replyBuffer);
                        if (found)
                            break;
                    }
            }
        }
    }
    closeQuietly(s, event);
    return found;
}

} // namespace Tovra
