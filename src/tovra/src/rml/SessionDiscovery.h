// Finding a TovraCast session: the named request by UDP to the discovery
// group or a given server, its reply, and the NetBIOS name lookup used when
// the server does not answer; the machine's addresses and interfaces.
#pragma once

#include "Platform/Sockets.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Tovra {

inline constexpr std::uint16_t kDiscoveryPort = 6666;
inline constexpr std::size_t kDiscoveryRequestSize = 277;
inline constexpr std::size_t kDiscoveryReplySize = 260;
inline constexpr char kDiscoveryGroup[] = "224.77.0.0";
inline constexpr char kJoinAnswerGroup[] = "224.77.1.0";
inline constexpr std::uint16_t kNetbiosPort = 137;
inline constexpr std::size_t kNetbiosQuerySize = 50;

// The 277-byte request: the name (at most 255 characters), the scope
// big-endian, the direct flag, 16 zero bytes.
std::vector<std::uint8_t> buildDiscoveryRequest(const char* sessionName, std::uint32_t scope, bool direct);

// A reply of exactly 260 bytes whose name matches (without regard to case)
// gives the two ports (host order).
struct DiscoveryReply {
    std::uint16_t rmlPort = 0;
    std::uint16_t tcpPort = 0;
};
bool parseDiscoveryReply(const std::uint8_t* data, std::size_t size, const char* sessionName, DiscoveryReply& reply);

// The 16-byte NetBIOS name of a session (lower case; type 0x2C in byte 15).
std::string netbiosSessionName(const std::string& sessionName);
// The 50-byte name query (flags 0x0100, or 0x0110 when broadcast).
std::vector<std::uint8_t> buildNetbiosQuery(std::uint16_t transactionId, const std::string& netbiosName,
                                            bool broadcast);
// The addresses (network order) of a positive name query answer; false for a
// malformed answer or more addresses than the room.
bool parseNetbiosAnswer(const std::uint8_t* data, std::size_t size, std::size_t room, std::vector<DWORD>& addresses);

// A dial-up, loopback or virtual adapter's physical address, by the
// exclusion table and the locally-administered bit; 00-50-56 only unless
// virtual adapters are allowed.
bool excludedAdapterAddress(const std::uint8_t* address, std::size_t length, bool allowVirtual);

// The machine's IPv4 addresses (network order) from its host name: at most
// 16; 0 or the error number 11003 (logged).
int rmlGetLocalInterfaces(std::vector<DWORD>& addresses);
// The interface list {address, mask} (network order), at most 16.
struct InterfaceEntry {
    DWORD address = 0;
    DWORD mask = 0;
    ULONG flags = 0;
};
bool rmlGetInterfaceList(std::vector<InterfaceEntry>& entries);

// The adapters' physical addresses through "IPHLPAPI.DLL"; false when it
// cannot be loaded or lists none.
class AdapterAddressVisitor {
public:
    virtual ~AdapterAddressVisitor() = default;
    virtual void visit(const std::uint8_t* address, std::size_t length) = 0;
};
bool enumerateAdapterAddresses(AdapterAddressVisitor& visitor, bool allowVirtual);

// The discovery: up to `tries` attempts, each waiting up to 1000 ms for the
// reply, to the server address text or else the group; from the fourth try
// on also the NetBIOS lookup. Fills the session's RML address and the
// server's TCP address.
bool rmlDiscoverSession(const char* sessionName, const char* localInterface, const char* serverAddress,
                        SOCKADDR_IN* sessionAddress, int* sessionLength, SOCKADDR_IN* tcpAddress, int* tcpLength,
                        std::uint8_t* replyBuffer, std::uint32_t scope, int tries);

} // namespace Tovra
