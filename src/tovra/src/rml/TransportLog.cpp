#include "tovra/src/rml/TransportLog.h"

#include "Core/ProgramFile.h"
#include "Platform/Time.h"

#include <cstdarg>
#include <cstdio>

namespace Tovra {

namespace {

struct TransportLog {
    int level = kTransportLogClosed;
    std::FILE* file = nullptr;
    std::string name;
    bool lineStart = true;
    unsigned long lastTick = 0;
    bool ticked = false;
    unsigned long (*ticks)() = nullptr;
};

TransportLog& log()
{
    static TransportLog instance;
    return instance;
}

void closeFile(TransportLog& l)
{
    if (l.file != nullptr)
        std::fclose(l.file);
    l.file = nullptr;
}

bool openFile(TransportLog& l, const char* name)
{
    if (name == nullptr || name[0] == '\0')
        return false;
    l.file = Core::openProgramFile(name, "w");
    if (l.file == nullptr)
        return false;
    l.name = name;
    l.lineStart = true;
    return true;
}

unsigned long tick(TransportLog& l)
{
    return l.ticks != nullptr ? l.ticks() : static_cast<unsigned long>(GetTickCount());
}

struct ErrorText {
    int code;
    const char* text;
};

constexpr ErrorText kErrorTexts[] = {
    {0, "No Error"},
    {6, "Specified event object handle is invalid."},
    {8, "Insufficient memory available."},
    {87, "One or more parameters are invalid."},
    {995, "Overlapped operation aborted."},
    {996, "Overlapped I/O event object not in signaled state."},
    {997, "WSA_IO_PENDING"},
    {10004, "Interrupted function call."},
    {10009, "WSAEBADF"},
    {10013, "Permission denied."},
    {10014, "Bad address."},
    {10022, "Invalid argument."},
    {10024, "Too many open files."},
    {10035, "Resource temporarily unavailable."},
    {10036, "Operation now in progress."},
    {10037, "Operation already in progress."},
    {10038, "Socket operation on non-socket."},
    {10039, "Destination address required."},
    {10040, "Message too long."},
    {10041, "Protocol wrong type for socket."},
    {10042, "Bad protocol option."},
    {10043, "Protocol not supported."},
    {10044, "Socket type not supported."},
    {10045, "Operation not supported."},
    {10046, "Protocol family not supported."},
    {10047, "Address family not supported by protocol family."},
    {10048, "Address already on use."},
    {10049, "Cannot assign requested address."},
    {10050, "Network is down."},
    {10051, "Network is unreachable."},
    {10052, "Network dropped connection on reset."},
    {10053, "Software caused connection abort."},
    {10054, "Connection reset by peer."},
    {10055, "No buffer space available."},
    {10056, "Socket is already connected."},
    {10057, "Socket is not connected."},
    {10058, "Cannot send after socket shutdown."},
    {10059, "WSAETOOMANYREFS"},
    {10060, "Connection timed out."},
    {10061, "Connection refused."},
    {10062, "WSAELOOP"},
    {10063, "WSAENAMETOOLONG"},
    {10064, "Host is down."},
    {10065, "No route to host."},
    {10066, "WSAENOTEMPTY"},
    {10067, "Too many processes."},
    {10068, "WSAEUSERS"},
    {10069, "WSAEDQUOT"},
    {10070, "WSAESTALE"},
    {10071, "WSAEREMOTE"},
    {10091, "Network subsystem is unavailable."},
    {10092, "WINSOCK.DLL version out of range."},
    {10093, "Successful WSAStartup() not yet performed."},
    {10101, "Graceful shutdown in progress."},
    {10102, "WSAENOMORE"},
    {10103, "WSAECANCELLED"},
    {10104, "Invalid procedure table from service provider."},
    {10105, "Invalid service provider version number."},
    {10106, "Unable to initialize a service provider."},
    {10107, "System call failure."},
    {10108, "WSASERVICE_NOT_FOUND"},
    {10109, "WSATYPE_NOT_FOUND"},
    {10110, "WSA_E_NO_MORE"},
    {10111, "WSA_E_CANCELLED"},
    {10112, "WSAEREFUSED"},
    {11001, "Host not found."},
    {11002, "Non-authoritative host not found."},
    {11003, "This is a non-recoverable error."},
    {11004, "Valid name, no data record of requested type."},
};

} // namespace

const char* transportLogLevelName(int level)
{
    switch (level) {
    case -1:
        return "Trace";
    case 0:
        return "All";
    case 10:
        return "Debug";
    case 20:
        return "Informational";
    case 30:
        return "Warning";
    case 40:
        return "Statistical";
    case 50:
        return "Error";
    case 100:
        return "None";
    default:
        return "Unknown";
    }
}

bool MCastSetLog(int level, const char* fileName)
{
    TransportLog& l = log();
    const bool changed = level != l.level;
    bool announced = false;
    if (changed && l.file != nullptr) {
        std::fprintf(l.file, "\nLog Level %s\n", transportLogLevelName(level));
        l.lineStart = true;
        announced = true;
    }
    if (level > 99) {
        closeFile(l);
    } else if (l.file == nullptr) {
        if (!openFile(l, fileName))
            return false;
    } else if (fileName != nullptr && l.name != fileName) {
        closeFile(l);
        if (!openFile(l, fileName))
            return false;
    }
    if (changed && !announced && l.file != nullptr) {
        std::fprintf(l.file, "Log Level %s\n", transportLogLevelName(level));
        l.lineStart = true;
    }
    l.level = level;
    if (l.file != nullptr)
        std::fflush(l.file);
    return true;
}

void MCastLogPrintf(int level, const char* format, ...)
{
    TransportLog& l = log();
    if (format == nullptr || level < l.level || l.file == nullptr)
        return;
    const unsigned long now = tick(l);
    std::string stamped;
    bool atStart = l.lineStart;
    for (const char* p = format; *p != '\0'; ++p) {
        if (atStart && *p != '\n') {
            char stamp[32];
            if (l.ticked && now == l.lastTick)
                std::snprintf(stamp, sizeof stamp, "%11s", "");
            else
                std::snprintf(stamp, sizeof stamp, "%10lu ", now);
            l.lastTick = now;
            l.ticked = true;
            stamped += stamp;
        }
        stamped += *p;
        atStart = *p == '\n';
    }
    std::va_list args;
    va_start(args, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::vfprintf(l.file, stamped.c_str(), args);
#pragma GCC diagnostic pop
    va_end(args);
    std::fflush(l.file);
    l.lineStart = format[0] != '\0' ? stamped.back() == '\n' : l.lineStart;
}

int transportLogLevel()
{
    return log().level;
}

const std::string& transportLogFileName()
{
    return log().name;
}

const char* socketErrorText(int error)
{
    for (const ErrorText& entry : kErrorTexts)
        if (entry.code == error)
            return entry.text;
    static char unknown[48];
    std::snprintf(unknown, sizeof unknown, "Unknown error %d", error);
    return unknown;
}

void resetTransportLog()
{
    TransportLog& l = log();
    closeFile(l);
    l.level = kTransportLogClosed;
    l.name.clear();
    l.lineStart = true;
    l.ticked = false;
}

void setTransportLogTicks(unsigned long (*ticks)())
{
    log().ticks = ticks;
}

} // namespace Tovra
