#include "tovra/src/core/Switches/Groups/SessionNeighbours.h"

#include "Core/ProgramFile.h"
#include "Core/Trace.h"

#include <cstdarg>
#include <cstdio>

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace Tovra {

namespace {

constexpr const char* kClassName = "MCastClient";

struct McastClient {
    McastClientSettings settings;
    std::FILE* log = nullptr;
    bool (*probe)() = nullptr;
};

McastClient& client()
{
    static McastClient instance;
    return instance;
}

void closeLog(McastClient& c)
{
    if (c.log != nullptr)
        std::fclose(c.log);
    c.log = nullptr;
}

// An interface that is up with an IPv4 or IPv6 address other than loopback.
bool hasLocalAddress()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool found = false;
    for (const ifaddrs* entry = list; entry != nullptr && !found; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || (entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0)
            continue;
        const int family = entry->ifa_addr->sa_family;
        found = family == AF_INET || family == AF_INET6;
    }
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
    McastClient& c = client();
    closeLog(c);
    c.settings = McastClientSettings{};
}

bool MCastCheckForPktDrv()
{
    Core::TraceScope scope(kClassName, "MCastCheckForPktDrv");
    bool (*probe)() = client().probe;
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
    kept = address != nullptr ? address : "";
    if (kept.size() > kMcastServerAddressMax)
        kept.resize(kMcastServerAddressMax);
}

bool MCastSetLog(int level, const char* fileName)
{
    Core::TraceScope scope(kClassName, "MCastSetLog");
    McastClient& c = client();
    closeLog(c);
    c.settings.logLevel = level;
    c.settings.logFileName = fileName != nullptr ? fileName : "";
    if (level >= kMcastLogClosed)
        return true;
    if (c.settings.logFileName.empty())
        return false;
    c.log = Core::openProgramFile(c.settings.logFileName, "a");
    if (c.log == nullptr)
        c.settings.logLevel = kMcastLogClosed;
    return c.log != nullptr;
}

void MCastLogPrintf(int level, const char* format, ...)
{
    McastClient& c = client();
    if (c.log == nullptr || level < c.settings.logLevel)
        return;
    std::va_list args;
    va_start(args, format);
    std::vfprintf(c.log, format, args);
    va_end(args);
    std::fflush(c.log);
}

} // namespace Tovra
