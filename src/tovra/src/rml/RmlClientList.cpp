#include "tovra/src/rml/RmlClientList.h"

#include "Core/ByteOrder.h"
#include "tovra/src/rml/HoleControlClass.h"
#include "tovra/src/rml/RmlPacket.h"
#include "tovra/src/rml/TransportLog.h"

#include <algorithm>
#include <cstring>

namespace Tovra {

namespace {

// Calls back for each item {length, type, value} of the option list.
template <typename Visit>
void forEachItem(const std::vector<std::uint8_t>& payload, Visit visit)
{
    if (payload.size() < 2)
        return;
    const std::size_t listEnd = std::min<std::size_t>(payload.size(), 2 + Core::loadLittleEndian16(payload.data()));
    for (std::size_t at = 2; at + 3 <= listEnd;) {
        const std::size_t item = Core::loadLittleEndian16(payload.data() + at);
        if (item < 3 || at + item > listEnd)
            return;
        if (!visit(payload[at + 2], payload.data() + at + 3, item - 3))
            return;
        at += item;
    }
}

std::string interfaceText(DWORD address)
{
    SOCKADDR_IN a{};
    a.sin_addr = address;
    return rmlAddressText(a, false);
}

} // namespace

bool sameAddress(const SOCKADDR_IN& a, const SOCKADDR_IN& b)
{
    return a.sin_addr == b.sin_addr && a.sin_port == b.sin_port;
}

RmlClient* RmlClientList::find(SOCKET handle)
{
    for (RmlClient& c : clients)
        if (c.handle == handle)
            return &c;
    return nullptr;
}

RmlClient* RmlClientList::findAddress(const SOCKADDR_IN& address)
{
    for (RmlClient& c : clients)
        if (sameAddress(c.address, address))
            return &c;
    return nullptr;
}

void RmlClientList::electSlowest()
{
    slowest = 0;
    const RmlClient* best = nullptr;
    for (const RmlClient& c : clients)
        if (c.live() && (best == nullptr || seqLess(c.acked, best->acked)))
            best = &c;
    if (best != nullptr)
        slowest = best->handle;
}

std::size_t RmlClientList::liveCount() const
{
    return static_cast<std::size_t>(
        std::count_if(clients.begin(), clients.end(), [](const RmlClient& c) { return c.live(); }));
}

void RmlClientList::rebuildDestinations()
{
    destinations.clear();
    const auto count = [&](int mode) {
        return std::count_if(clients.begin(), clients.end(),
                             [&](const RmlClient& c) { return c.live() && c.destination.mode == mode; });
    };
    const bool loneMulticast = count(kRmlModeMulticast) == 1;
    const bool loneBroadcast = count(kRmlModeBroadcast) == 1;
    if (loneMulticast)
        MCastLogPrintf(20, "Only one multicast client, using unicast\n");
    if (loneBroadcast)
        MCastLogPrintf(20, "Only one directed-broadcast client, using unicast\n");
    for (const RmlClient& c : clients) {
        if (!c.live())
            continue;
        RmlDestination d = c.destination;
        if ((d.mode == kRmlModeMulticast && loneMulticast) || (d.mode == kRmlModeBroadcast && loneBroadcast)) {
            d = RmlDestination{};
            d.mode = kRmlModeUnicast;
            d.address = c.address;
        }
        destinations.push_back(d);
    }
    const auto bytes = [](const RmlDestination& d) {
        std::uint8_t b[24] = {};
        std::memcpy(b, &d.mode, 4);
        std::memcpy(b + 4, &d.address, 16);
        std::memcpy(b + 20, &d.interfaceAddress, 4);
        return std::vector<std::uint8_t>(b, b + 24);
    };
    std::sort(destinations.begin(), destinations.end(),
              [&](const RmlDestination& a, const RmlDestination& b) { return bytes(a) < bytes(b); });
    destinations.erase(
        std::unique(destinations.begin(), destinations.end(),
                    [&](const RmlDestination& a, const RmlDestination& b) { return bytes(a) == bytes(b); }),
        destinations.end());
    destinationsChanged = false;
    MCastLogPrintf(20, "UDM Destination count now %d\n", static_cast<int>(destinations.size()));
    for (const RmlDestination& d : destinations)
        MCastLogPrintf(20, "  %s: %s %s\n", rmlTransferModeName(d.mode), rmlAddressText(d.address, true).c_str(),
                       interfaceText(d.interfaceAddress).c_str());
}

int rmlRequestedMode(const std::vector<std::uint8_t>& payload)
{
    int mode = -1;
    forEachItem(payload, [&](std::uint8_t type, const std::uint8_t* value, std::size_t length) {
        if (type == 1 && length >= 1) {
            mode = value[0];
            return false;
        }
        return true;
    });
    if (mode == 0)
        return kRmlModeMulticast;
    if (mode == 1)
        return kRmlModeBroadcast;
    return kRmlModeUnicast;
}

DWORD rmlBroadcastAddress(const std::vector<std::uint8_t>& payload, DWORD source)
{
    DWORD broadcast = 0;
    forEachItem(payload, [&](std::uint8_t type, const std::uint8_t* value, std::size_t length) {
        if (type != 2)
            return true;
        for (std::size_t at = 0; at + 8 <= length; at += 8) {
            DWORD address = 0, mask = 0;
            std::memcpy(&address, value + at, 4);
            std::memcpy(&mask, value + at + 4, 4);
            if (address == source) {
                broadcast = address | ~mask;
                return false;
            }
        }
        return true;
    });
    return broadcast;
}

std::vector<std::uint8_t> rmlCallerData(const std::vector<std::uint8_t>& payload)
{
    if (payload.size() < 2)
        return {};
    const std::size_t start = 2 + std::size_t{Core::loadLittleEndian16(payload.data())};
    if (start > payload.size())
        return {};
    return std::vector<std::uint8_t>(payload.begin() + static_cast<long>(start), payload.end());
}

} // namespace Tovra
