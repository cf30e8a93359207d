/*
 * Keeps the multicast client settings that the switches write, and answers whether the network is
 * usable. Settings and probe share one static object; the setters store modes and scope unchecked,
 * while the server address is cut to its maximum length.
 */
#include "tovra/src/core/Switches/Groups/SessionNeighbours.h"

#include "Core/Trace.h"
#include "tovra/src/rml/TransportLog.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace Tovra {

namespace {

constexpr const char* kClassName = "MCastClient";

struct McastClient {
    McastClientSettings settings;
    bool (*probe)() = nullptr;
};

McastClient& client()
{
    static McastClient instance;
    return instance;
}

// An interface that is up with an IPv4 or IPv6 address other than loopback.
bool hasLocalAddress()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool found = false;
    for (const ifaddrs* entry = list; entry != nullptr && !found; entry = entry->ifa_next) {
        // An interface may have no address at all, so the null test must come before the family is
        // read.
        if (entry->ifa_addr == nullptr || (entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0)
            continue;
        const int family = entry->ifa_addr->sa_family;
        // The loop condition ends the search at the first match.
        found = family == AF_INET || family == AF_INET6;
    }
    // getifaddrs allocates the list, so it is freed on both outcomes, found or not.
    freeifaddrs(list);
    return found;
}

} // namespace

const McastClientSettings& mcastClientSettings()
{
    return client().settings;
}

void resetMcastClient()
{
    resetTransportLog();
    // Only the settings go back to their defaults; an installed probe stays in place until it is
    // replaced with null.
    client().settings = McastClientSettings{};
}

bool MCastCheckForPktDrv()
{
    Core::TraceScope scope(kClassName, "MCastCheckForPktDrv");
    bool (*probe)() = client().probe;
    // An installed probe decides alone, and the interfaces are then not examined.
    return probe != nullptr ? probe() : hasLocalAddress();
}

void setMcastPacketDriverProbe(bool (*probe)())
{
    client().probe = probe;
}

void MCastSetTransferMode(int mode)
{
    client().settings.transferMode = mode;
}

void MCastSetDirectServerMode(int mode)
{
    client().settings.directServerMode = mode;
}

void MCastSetScope(int scope)
{
    client().settings.scope = scope;
}

void MCastSetServerAddress(const char* address)
{
    std::string& kept = client().settings.serverAddress;
    // Null is stored as an empty address, since building a std::string from null is undefined.
    kept = address != nullptr ? address : "";
    if (kept.size() > kMcastServerAddressMax)
        kept.resize(kMcastServerAddressMax);
}

} // namespace Tovra
