// For the discovery tests: a UDP responder that, on a thread, takes the
// first datagram within 8 s and sends back the answers made from it; and
// the discovery's result.
#pragma once

#include "Core/ByteOrder.h"
#include "Platform/Sockets.h"
#include "tovra/src/rml/SessionDiscovery.h"

#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace Tovra::Testing {

using UdpAnswers = std::function<std::vector<std::vector<std::uint8_t>>(const std::vector<std::uint8_t>&)>;

inline std::thread answerOnce(SOCKET s, std::vector<std::uint8_t>& seen, UdpAnswers answers)
{
    return std::thread([s, &seen, answers] {
        std::uint8_t request[600];
        SOCKADDR_IN from{};
        int fromLength = sizeof from;
        FD_SET readable{1, {s}};
        TIMEVAL wait{8, 0};
        if (Winsock::select(0, &readable, nullptr, nullptr, &wait) != 1)
            return;
        const int got = Winsock::recvfrom(s, reinterpret_cast<char*>(request), sizeof request, 0, &from, &fromLength);
        if (got <= 0)
            return;
        seen.assign(request, request + got);
        for (const std::vector<std::uint8_t>& bytes : answers(seen))
            Winsock::sendto(s, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 0, &from,
                            fromLength);
    });
}

struct Discovered {
    bool found = false;
    SOCKADDR_IN session{};
    SOCKADDR_IN tcp{};
};

// rmlDiscoverSession with scope 16, straight to server when given.
inline Discovered discover(const char* name, const char* server, int tries)
{
    Discovered d;
    int sessionLength = sizeof d.session;
    int tcpLength = sizeof d.tcp;
    std::uint8_t buffer[kDiscoveryReplySize];
    d.found =
        rmlDiscoverSession(name, nullptr, server, &d.session, &sessionLength, &d.tcp, &tcpLength, buffer, 16, tries);
    return d;
}

} // namespace Tovra::Testing
