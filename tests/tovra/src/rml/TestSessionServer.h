// A test session server: answers every discovery request for "lab" on UDP
// 6666 of loopback with the RML root's port and its own TCP port, and
// serves one TCP connection per turn (the version command's answer, a
// hang-up, a reset, or a whole session: version 801, the transfer option
// with the server's switches and an image file's replies, then the same
// replies over its own RML root once the read modes switch, or over the
// program's RML root when the session asks for it). Written from the
// session's outside view only; apart from that root it shares nothing with
// the program.
#pragma once

#include "tovra/src/rml/TestRmlRoot.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// After the system's socket headers: the platform's names stand in for theirs.
#include "tovra/src/rml/RmlApi.h"

namespace Tovra::Testing {

// What the test server's TCP service does with the version command (Silent:
// no answer, the connection kept).
struct ServerTurn {
    enum Kind { Reply, HangUp, Reset, Session, Silent } kind = Reply;
    std::uint16_t command = 6;
    std::uint32_t length = 0;
    std::uint32_t value = 0;
};

// What a session serves: an image file, the transfer option the server
// states (1 image to disk) with its command text, and the datagrams its
// root loses.
struct SessionImage {
    std::string path;
    std::uint32_t option = 1;
    std::string commandText;
    std::uint32_t partition = 0;
    std::uint32_t throttle = 0;
    double lossShare = 0;
    unsigned seed = 1;
    // The root hangs up (1 silent, 2 reset) once this many image bytes went out.
    int hangUp = 0;
    std::uint64_t hangUpAfter = 0;
    // Served by the program's own RML root instead of the test's (no loss;
    // the process must hold no other RML socket).
    bool libraryRoot = false;
    // That root's accept condition refuses every join.
    bool refuseJoins = false;
};

// The server's side of the commands a session client sends (version,
// transfer option, open, seek, read in both modes, end of file, length,
// close, read-mode switch), over TCP or RML alike.
class ImageReplies : public TestRmlRoot::Service {
public:
    explicit ImageReplies(const SessionImage& image) : image_(image)
    {
        fd_ = ::open(image.path.c_str(), O_RDONLY);
        if (fd_ >= 0)
            size_ = static_cast<std::uint64_t>(::lseek(fd_, 0, SEEK_END));
    }
    ~ImageReplies() override
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    ImageReplies(const ImageReplies&) = delete;
    ImageReplies& operator=(const ImageReplies&) = delete;

    void fromLeaf(const std::uint8_t* bytes, std::size_t length) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        input_.insert(input_.end(), bytes, bytes + length);
        while (input_.size() >= 10) {
            const std::uint32_t length32 = get32(input_.data() + 2);
            if (input_.size() < 10 + std::size_t{length32})
                break;
            const std::vector<std::uint8_t> payload(input_.begin() + 10, input_.begin() + 10 + length32);
            const std::uint16_t command = static_cast<std::uint16_t>(input_[0] << 8 | input_[1]);
            const std::uint32_t value = get32(input_.data() + 6);
            input_.erase(input_.begin(), input_.begin() + 10 + length32);
            commands_.push_back(command);
            handle(command, value, payload);
        }
    }
    void produce(std::vector<std::uint8_t>& out, std::size_t room) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        out.insert(out.end(), pending_.begin(), pending_.end());
        room -= std::min(room, pending_.size());
        pending_.clear();
        while (streaming_ && room > 0) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(65536, size_ - position_));
            std::vector<std::uint8_t> piece(n);
            if (n > 0 && ::pread(fd_, piece.data(), n, static_cast<off_t>(position_)) != static_cast<ssize_t>(n))
                piece.clear();
            reply(out, 24, 0, piece.data(), piece.size());
            position_ += piece.size();
            streamed_ += piece.size();
            room -= std::min(room, piece.size() + 10);
            if (piece.empty())
                streaming_ = false;
        }
    }
    // Commands received, in order; the names opened.
    std::vector<std::uint16_t> commands() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return commands_;
    }
    std::vector<std::string> opened() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return opened_;
    }
    std::uint64_t streamed() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return streamed_;
    }
    bool opens() const { return fd_ >= 0; }

private:
    static std::uint32_t get32(const std::uint8_t* p)
    {
        return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
    }
    static void put(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes)
    {
        for (int i = bytes - 1; i >= 0; --i)
            out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    static void reply(std::vector<std::uint8_t>& out, std::uint16_t command, std::uint32_t value,
                      const std::uint8_t* payload = nullptr, std::size_t length = 0)
    {
        put(out, command, 2);
        put(out, length, 4);
        put(out, value, 4);
        if (length != 0)
            out.insert(out.end(), payload, payload + length);
    }
    void handle(std::uint16_t command, std::uint32_t value, const std::vector<std::uint8_t>& payload)
    {
        (void)value;
        std::vector<std::uint8_t> body;
        switch (command) {
        case 8:
            reply(pending_, 6, 801);
            break;
        case 34:
            body.assign(256, 0);
            std::memcpy(body.data(), image_.commandText.data(), std::min<std::size_t>(255, image_.commandText.size()));
            put(body, image_.partition, 4);
            put(body, image_.throttle, 4);
            reply(pending_, 34, image_.option, body.data(), body.size());
            break;
        case 26:
            opened_.emplace_back(reinterpret_cast<const char*>(payload.data()),
                                 strnlen(reinterpret_cast<const char*>(payload.data()), payload.size()));
            position_ = 0;
            streaming_ = false;
            open_ = fd_ >= 0;
            reply(pending_, 26, fd_ >= 0 ? 1 : 0);
            break;
        case 9:
            streaming_ = false;
            break;
        case 23:
            if (payload.size() >= 12) {
                const std::uint64_t offset =
                    (std::uint64_t{get32(payload.data() + 4)} << 32) | get32(payload.data() + 8);
                position_ = get32(payload.data()) == 2 ? size_ + offset : offset;
            }
            streaming_ = false;
            put(body, position_, 8);
            reply(pending_, 23, 0, body.data(), body.size());
            break;
        case 24: {
            const std::uint32_t count = payload.size() >= 4 ? get32(payload.data()) : 0;
            if (!open_) {
                reply(pending_, 24, 0); // no file: the end at once
                break;
            }
            if (streamingMode_ && count == 0xFFFFFFFFu) {
                streaming_ = true;
                break;
            }
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(count, position_ < size_ ? size_ - position_ : 0));
            body.resize(n);
            if (n > 0 && ::pread(fd_, body.data(), n, static_cast<off_t>(position_)) != static_cast<ssize_t>(n))
                body.clear();
            if (!body.empty())
                reply(pending_, 24, 0, body.data(), body.size());
            position_ += body.size();
            if (body.size() < count)
                reply(pending_, 24, 0);
            break;
        }
        case 41:
            reply(pending_, 41, position_ >= size_ ? 1 : 0);
            break;
        case 10:
            put(body, size_, 8);
            reply(pending_, 10, 0, body.data(), body.size());
            break;
        case 33:
            // The session moves on from the TCP connection, and the file
            // opened over it closes: the client opens it again.
            streamingMode_ = !streamingMode_;
            streaming_ = false;
            open_ = false;
            break;
        case 0:
            break;
        case 19:
        case 22:
        case 60:
        case 37:
            reply(pending_, command, 0); // no such file
            break;
        case 21:
            put(body, 0, 8);
            reply(pending_, 21, 0, body.data(), body.size());
            break;
        default:
            break; // recorded only
        }
    }

    SessionImage image_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    mutable std::mutex lock_;
    std::vector<std::uint8_t> input_, pending_;
    std::vector<std::uint16_t> commands_;
    std::vector<std::string> opened_;
    std::uint64_t position_ = 0, streamed_ = 0;
    bool streamingMode_ = false, streaming_ = false, open_ = false;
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
        start(rmlPort);
    }
    // A whole session: its Session turns and its own root serve the image.
    TestSessionServer(std::vector<ServerTurn> turns, const SessionImage& image)
        : turns_(std::move(turns)), image_(image), replies_(std::make_unique<ImageReplies>(image)),
          root_(std::make_unique<TestRmlRoot>())
    {
        if (image.libraryRoot) {
            start(openLibraryRoot());
            return;
        }
        root_->serveSession(*replies_, image.lossShare, image.seed);
        start(root_->port());
    }
    ~TestSessionServer()
    {
        stop_ = true;
        discovery_.join();
        service_.join();
        if (library_.joinable())
            library_.join();
        root_.reset();
        ::close(udp_);
        ::close(tcp_);
    }
    bool ready() const { return udp_ >= 0 && tcp_ >= 0 && (!replies_ || replies_->opens()); }
    const ImageReplies* replies() const { return replies_.get(); }
    const TestRmlRoot* root() const { return root_.get(); }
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

    // The library root's outcome: the leaf's stream ended, bytes it sent.
    std::atomic<bool> libraryLeafEnded{false};
    std::atomic<long> libraryBytesIn{0};

private:
    // A root socket on loopback; its port. The thread then serves one leaf.
    std::uint16_t openLibraryRoot()
    {
        if (RMLInit() != 0)
            return 0;
        SOCKET s = RMLSocket(AF_INET, SOCK_STREAM, kRmlProtocol, nullptr, 0, WSA_FLAG_MULTIPOINT_D_ROOT | 0x02);
        SOCKADDR_IN local{};
        local.sin_family = AF_INET;
        local.sin_addr = Winsock::inet_addr("127.0.0.1");
        SOCKADDR_IN bound{};
        int length = sizeof bound;
        const DWORD group = Winsock::inet_addr("224.77.2.1");
        DWORD returned = 0;
        ULONG nonBlocking = 1;
        if (s == INVALID_SOCKET || RML_bind(s, &local, sizeof local) != 0 || RML_getsockname(s, &bound, &length) != 0 ||
            RMLIoctl(s, RML_SIO_SERVER_ADDRESS, &group, 4, nullptr, 0, &returned) != 0 || RML_listen(s, 4) != 0 ||
            RML_ioctlsocket(s, 0, &nonBlocking) != 0)
            return 0;
        library_ = std::thread([this, s] { serveLibraryRoot(s); });
        return static_cast<std::uint16_t>(bound.sin_port >> 8 | (bound.sin_port & 0xFF) << 8);
    }
    void serveLibraryRoot(SOCKET s)
    {
        SOCKET leaf = INVALID_SOCKET;
        const RmlAcceptCondition refuse = [](const WSABUF*, const WSABUF*, void*, void*, WSABUF*, WSABUF*,
                                             unsigned int*, DWORD_PTR) { return kRmlConditionReject; };
        while (!stop_ && leaf == INVALID_SOCKET) {
            leaf = RMLAccept(s, nullptr, nullptr, image_.refuseJoins ? refuse : nullptr, 0);
            if (leaf == INVALID_SOCKET)
                RMLWaitForMultipleEvents(0, nullptr, 0, 5, 0);
        }
        WSAEVENT event = WSACreateEvent();
        RMLEventSelect(s, event, FD_READ | FD_WRITE);
        std::vector<std::uint8_t> out;
        std::size_t sentOut = 0;
        bool ended = false;
        while (!stop_ && leaf != INVALID_SOCKET) {
            if (image_.hangUp != 0 && replies_->streamed() >= image_.hangUpAfter) {
                if (image_.hangUp == 2)
                    break; // closed below with resets
                while (!stop_)
                    ::usleep(10000); // silent
                break;
            }
            char in[65536];
            const int n = RML_recv(s, in, sizeof in, 0, -1);
            if (n > 0) {
                libraryBytesIn += n;
                replies_->fromLeaf(reinterpret_cast<const std::uint8_t*>(in), static_cast<std::size_t>(n));
            } else if (n == 0) {
                ended = true;
            } else if (RMLGetLastError() != WSAEWOULDBLOCK) {
                break;
            }
            if (sentOut == out.size()) {
                out.clear();
                sentOut = 0;
                replies_->produce(out, 256u << 10);
            }
            if (sentOut < out.size()) {
                WSABUF buffer{static_cast<ULONG>(out.size() - sentOut), reinterpret_cast<char*>(out.data() + sentOut)};
                DWORD sent = 0;
                if (RMLSend(s, &buffer, 1, &sent) == 0)
                    sentOut += sent;
                else if (RMLGetLastError() != WSAEWOULDBLOCK)
                    break;
            }
            if (ended && sentOut == out.size()) {
                libraryLeafEnded = true;
                RML_shutdown(s, 1);
                break;
            }
            RMLWaitForMultipleEvents(1, &event, 0, 5, 0);
        }
        const RmlLinger linger{1, static_cast<std::uint16_t>(image_.hangUp == 2 ? 0 : 10)};
        RML_setsockopt(s, 0, kRmlSoLinger, reinterpret_cast<const char*>(&linger), sizeof linger);
        RML_closesocket(s, 10000);
        WSACloseEvent(event);
        RMLCleanup();
    }
    void start(std::uint16_t rmlPort)
    {
        udp_ = bindLoopback(SOCK_DGRAM, 6666);
        tcp_ = bindLoopback(SOCK_STREAM, 0);
        ::listen(tcp_, 4);
        discovery_ = std::thread([this, rmlPort] { answerDiscovery(rmlPort); });
        service_ = std::thread([this] {
            serve();
            watchHangUp();
        });
    }
    // The root hangs up once the image bytes the session asks for went out.
    void watchHangUp()
    {
        while (!stop_ && replies_ && image_.hangUp != 0 && !image_.libraryRoot) {
            if (replies_->streamed() >= image_.hangUpAfter) {
                root_->hangUp(image_.hangUp == 2);
                return;
            }
            ::usleep(2000);
        }
    }
    // Serves the client's commands until it closes the connection.
    void serveSession(int c)
    {
        std::uint8_t buffer[65536];
        while (!stop_) {
            pollfd p{c, POLLIN, 0};
            if (::poll(&p, 1, 50) == 0)
                continue;
            const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            {
                std::lock_guard<std::mutex> guard(lock_);
                commands_.emplace_back(buffer, buffer + std::min<ssize_t>(n, 10));
            }
            replies_->fromLeaf(buffer, static_cast<std::size_t>(n));
            std::vector<std::uint8_t> out;
            replies_->produce(out, 1u << 20);
            for (std::size_t sent = 0; sent < out.size();) {
                const ssize_t k = ::send(c, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
                if (k <= 0)
                    return;
                sent += static_cast<std::size_t>(k);
            }
        }
    }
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
            if (turn.kind == ServerTurn::Session && replies_) {
                serveSession(c);
                ::close(c);
                continue;
            }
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
            } else if (turn.kind == ServerTurn::Reply || turn.kind == ServerTurn::Silent) {
                const std::uint8_t reply[10] = {
                    static_cast<std::uint8_t>(turn.command >> 8), static_cast<std::uint8_t>(turn.command),
                    static_cast<std::uint8_t>(turn.length >> 24), static_cast<std::uint8_t>(turn.length >> 16),
                    static_cast<std::uint8_t>(turn.length >> 8),  static_cast<std::uint8_t>(turn.length),
                    static_cast<std::uint8_t>(turn.value >> 24),  static_cast<std::uint8_t>(turn.value >> 16),
                    static_cast<std::uint8_t>(turn.value >> 8),   static_cast<std::uint8_t>(turn.value)};
                if (turn.kind == ServerTurn::Reply)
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
    SessionImage image_;
    std::unique_ptr<ImageReplies> replies_;
    std::unique_ptr<TestRmlRoot> root_;
    mutable std::mutex lock_;
    std::vector<std::vector<std::uint8_t>> requests_;
    std::vector<std::vector<std::uint8_t>> commands_;
    int udp_ = -1;
    int tcp_ = -1;
    std::atomic<bool> stop_{false};
    std::thread discovery_;
    std::thread service_;
    std::thread library_;
};

} // namespace Tovra::Testing
