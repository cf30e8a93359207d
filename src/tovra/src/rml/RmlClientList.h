// What a root keeps of its leaves: the join requests waiting for an
// accept, one record per accepted leaf with its handle, state, events and
// progress, the token holder and the destinations its datagrams go to.
#pragma once

#include "Platform/Sockets.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tovra {

inline constexpr std::size_t kRmlPendingPayloadMax = 1600;
inline constexpr std::size_t kRmlMulticastInterfacesMax = 16;

enum RmlTransferMode : int {
    kRmlModeMulticast = 0,
    kRmlModeBroadcast = 1,
    kRmlModeUnicast = 2,
};

// 24 bytes on the wire of the sort: mode, address, multicast interface.
struct RmlDestination {
    std::int32_t mode = kRmlModeUnicast;
    SOCKADDR_IN address{};
    DWORD interfaceAddress = 0;
};

struct RmlClient {
    SOCKET handle = 0;
    int state = 4;
    SOCKADDR_IN address{};
    WSAEVENT event = WSA_INVALID_EVENT;
    long selectedEvents = 0;
    long recordedEvents = 0;
    long armedEvents = FD_READ | FD_WRITE | FD_ACCEPT | FD_CLOSE;
    std::uint32_t acked = 1;
    int mode = kRmlModeUnicast;
    RmlDestination destination;
    bool endReceived = false;
    bool endWithData = false; // its end closes the stream the root takes
    std::uint32_t endPosition = 0;
    bool ownEndAcked = false;
    bool heldToken = false;
    bool dropped = false;

    bool live() const { return !dropped && state != 0 && state != 12 && state != 13; }
};

struct RmlPendingJoin {
    SOCKADDR_IN from{};
    std::vector<std::uint8_t> payload;
    std::uint8_t completion[4] = {};
};

class RmlClientList {
public:
    // Requests, newest last.
    std::vector<RmlPendingJoin> pending;
    std::size_t backlog = 0;
    std::vector<RmlClient> clients;
    unsigned long droppedCount = 0;
    // Handles; 0 is none (0 is the root's own socket).
    SOCKET tokenLeaf = 0;
    SOCKET offered = 0;
    SOCKET slowest = 0;
    bool tokenCycle = false;
    bool interfacesMade = false;
    std::vector<DWORD> interfaces;
    std::vector<RmlDestination> destinations;
    bool destinationsChanged = true;

    RmlClient* find(SOCKET handle);
    RmlClient* findAddress(const SOCKADDR_IN& address);
    // The live client with the smallest acknowledged point, first on ties.
    void electSlowest();
    std::size_t liveCount() const;
    // One entry per client; a lone multicast or broadcast client gets
    // unicast; sorted, duplicates removed.
    void rebuildDestinations();
};

bool sameAddress(const SOCKADDR_IN& a, const SOCKADDR_IN& b);

// The request's type-1 item (the mode asked for; unicast without one) and,
// for directed broadcast, the broadcast address of the type-2 entry whose
// address is the sender's (0 when none matches).
int rmlRequestedMode(const std::vector<std::uint8_t>& payload);
DWORD rmlBroadcastAddress(const std::vector<std::uint8_t>& payload, DWORD source);
// The caller's data after the option list (empty when the list overruns).
std::vector<std::uint8_t> rmlCallerData(const std::vector<std::uint8_t>& payload);

} // namespace Tovra
