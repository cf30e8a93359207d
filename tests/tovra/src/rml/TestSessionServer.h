// A test session server: answers every discovery request for "lab" on UDP
// 6666 of loopback with the RML root's port and its own TCP port, and
// serves one TCP connection per turn (the version command's answer, a
// hang-up or a reset). Written from the session's outside view only; it
// shares nothing with the program.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace Tovra::Testing {

// What the test server's TCP service does with the version command.
struct ServerTurn {
    enum Kind { Reply, HangUp, Reset } kind = Reply;
    std::uint16_t command = 6;
    std::uint32_t length = 0;
    std::uint32_t value = 0;
};

inline int bindLoopback(int type, std::uint16_t port)
{
    const int fd = ::socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline std::uint16_t portOf(int fd)
{
    sockaddr_in a{};
    socklen_t l = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l);
    return ntohs(a.sin_port);
}

// Answers every discovery request for "lab" and serves one TCP connection
// per turn; the reply names the RML root's port.
class TestSessionServer {
public:
    TestSessionServer(std::vector<ServerTurn> turns, std::uint16_t rmlPort) : turns_(std::move(turns))
    {
        udp_ = bindLoopback(SOCK_DGRAM, 6666);
        tcp_ = bindLoopback(SOCK_STREAM, 0);
        ::listen(tcp_, 4);
        discovery_ = std::thread([this, rmlPort] { answerDiscovery(rmlPort); });
        service_ = std::thread([this] { serve(); });
    }
    ~TestSessionServer()
    {
        stop_ = true;
        discovery_.join();
        service_.join();
        ::close(udp_);
        ::close(tcp_);
    }
    bool ready() const { return udp_ >= 0 && tcp_ >= 0; }
    // The discovery requests and the commands received so far.
    std::vector<std::vector<std::uint8_t>> requests() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return requests_;
    }
    std::vector<std::vector<std::uint8_t>> commands() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return commands_;
    }

private:
    void answerDiscovery(std::uint16_t rmlPort)
    {
        while (!stop_) {
            pollfd p{udp_, POLLIN, 0};
            if (::poll(&p, 1, 50) != 1)
                continue;
            std::uint8_t request[600];
            sockaddr_in from{};
            socklen_t l = sizeof from;
            const ssize_t n = ::recvfrom(udp_, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&from), &l);
            if (n <= 0)
                continue;
            {
                std::lock_guard<std::mutex> guard(lock_);
                requests_.emplace_back(request, request + n);
            }
            std::vector<std::uint8_t> reply(260, 0);
            std::memcpy(reply.data(), "lab", 3);
            const std::uint16_t tcpPort = portOf(tcp_);
            reply[256] = static_cast<std::uint8_t>(rmlPort >> 8);
            reply[257] = static_cast<std::uint8_t>(rmlPort);
            reply[258] = static_cast<std::uint8_t>(tcpPort >> 8);
            reply[259] = static_cast<std::uint8_t>(tcpPort);
            ::sendto(udp_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), l);
        }
    }
    void serve()
    {
        for (const ServerTurn& turn : turns_) {
            int c = -1;
            while (!stop_ && c < 0) {
                pollfd p{tcp_, POLLIN, 0};
                if (::poll(&p, 1, 50) == 1)
                    c = ::accept(tcp_, nullptr, nullptr);
            }
            if (c < 0)
                return;
            std::uint8_t header[10];
            std::size_t got = 0;
            while (got < sizeof header) {
                const ssize_t n = ::recv(c, header + got, sizeof header - got, 0);
                if (n <= 0)
                    break;
                got += static_cast<std::size_t>(n);
            }
            {
                std::lock_guard<std::mutex> guard(lock_);
                commands_.emplace_back(header, header + got);
            }
            if (turn.kind == ServerTurn::Reset) {
                const linger abortive{1, 0};
                ::setsockopt(c, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
            } else if (turn.kind == ServerTurn::Reply) {
                const std::uint8_t reply[10] = {
                    static_cast<std::uint8_t>(turn.command >> 8), static_cast<std::uint8_t>(turn.command),
                    static_cast<std::uint8_t>(turn.length >> 24), static_cast<std::uint8_t>(turn.length >> 16),
                    static_cast<std::uint8_t>(turn.length >> 8),  static_cast<std::uint8_t>(turn.length),
                    static_cast<std::uint8_t>(turn.value >> 24),  static_cast<std::uint8_t>(turn.value >> 16),
                    static_cast<std::uint8_t>(turn.value >> 8),   static_cast<std::uint8_t>(turn.value)};
                ::send(c, reply, sizeof reply, MSG_NOSIGNAL);
                // Keep the connection until the client closes it.
                char rest[64];
                pollfd p{c, POLLIN, 0};
                while (!stop_ && (::poll(&p, 1, 50) == 0 || ::recv(c, rest, sizeof rest, 0) > 0))
                    ;
            }
            ::close(c);
        }
    }

    std::vector<ServerTurn> turns_;
    mutable std::mutex lock_;
    std::vector<std::vector<std::uint8_t>> requests_;
    std::vector<std::vector<std::uint8_t>> commands_;
    int udp_ = -1;
    int tcp_ = -1;
    std::atomic<bool> stop_{false};
    std::thread discovery_;
    std::thread service_;
};

} // namespace Tovra::Testing
