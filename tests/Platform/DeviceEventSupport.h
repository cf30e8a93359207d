// A stand-in for the kernel's device-event socket: one end of a datagram
// socket pair, whose other end the test writes events into.
#pragma once

#include <sys/socket.h>

#include <initializer_list>
#include <string>

namespace Tovra::Testing {

// The far end of the last pair opened.
inline int& deviceEventSender()
{
    static int sender = -1;
    return sender;
}

inline int openDeviceEventPair()
{
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0)
        return -1;
    deviceEventSender() = pair[1];
    return pair[0];
}

// Fields joined by NUL characters, as the kernel sends them.
inline std::string deviceEventMessage(std::initializer_list<std::string> fields)
{
    std::string message;
    for (const std::string& field : fields) {
        message += field;
        message += '\0';
    }
    return message;
}

} // namespace Tovra::Testing
