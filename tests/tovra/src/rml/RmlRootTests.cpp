// The library's root against leaves of the library over loopback: the root
// in the test process, each leaf in a child process of its own (RML keeps
// one socket per process).

// The system's socket headers before the platform's own.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Core/ByteOrder.h"
#include "tovra/src/rml/RmlApi.h"
#include "tovra/src/rml/RmlSocket.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace Tovra {
namespace {

std::vector<std::uint8_t> pattern(std::size_t size, unsigned seed)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 131 + i / 977 + seed) & 0xFF);
    return bytes;
}

// What a leaf does, and what it reports back.
struct LeafPlan {
    int mode = 2;
    bool abortive = false; // close with linger 0: a reset to the root
    std::string upstream;  // sent to the root after the join
    bool wrongSyn = false; // a SYN with SEQ 5 after the join
};
struct LeafResult {
    int joinError = -1;
    std::uint64_t received = 0;
    bool intact = false;
    int closeResult = -1;
};

class Leaf {
public:
    Leaf(const LeafPlan& plan, std::size_t expected, unsigned seed)
    {
        int toChild[2], fromChild[2];
        if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(toChild[1]);
            ::close(fromChild[0]);
            std::uint16_t port = 0;
            if (::read(toChild[0], &port, sizeof port) != sizeof port)
                ::_exit(3);
            const LeafResult r = run(plan, port, expected, seed);
            const ssize_t written = ::write(fromChild[1], &r, sizeof r);
            ::_exit(written == sizeof r ? 0 : 4);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        portPipe_ = toChild[1];
        resultPipe_ = fromChild[0];
    }
    ~Leaf()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(portPipe_);
        ::close(resultPipe_);
    }
    Leaf(const Leaf&) = delete;
    Leaf& operator=(const Leaf&) = delete;

    void start(std::uint16_t port) { ASSERT_EQ(::write(portPipe_, &port, sizeof port), ssize_t{sizeof port}); }
    LeafResult result()
    {
        LeafResult r;
        pollfd p{resultPipe_, POLLIN, 0};
        if (::poll(&p, 1, 60000) == 1 && ::read(resultPipe_, &r, sizeof r) != sizeof r)
            r = LeafResult{};
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return r;
    }

private:
    static void put32(std::uint8_t* p, std::uint32_t v) { Core::storeBigEndian32(p, v); }
    // A leaf written from the wire format: joins, then sends a SYN with SEQ
    // 5, which the root must reject.
    static LeafResult runWrongSyn(std::uint16_t port)
    {
        LeafResult r;
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in root{};
        root.sin_family = AF_INET;
        root.sin_port = htons(port);
        root.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&root), sizeof root);
        std::uint8_t request[13 + 2] = {};
        put32(request + 8, 57240);
        request[12] = 0x01;
        ::send(fd, request, sizeof request, 0);
        std::uint8_t answer[100];
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) != 1 || ::recv(fd, answer, sizeof answer, 0) < 13 + 41)
            return r;
        std::uint8_t completion[13 + 4] = {};
        put32(completion, 1);
        put32(completion + 4, 1);
        put32(completion + 8, 57240);
        completion[12] = 0x02 | ((answer[12] & 0x10) != 0 ? 0x40 : 0);
        std::memcpy(completion + 13, answer + 13 + 32, 4);
        ::send(fd, completion, sizeof completion, 0);
        r.joinError = 0;
        ::usleep(200000);
        std::uint8_t wrong[13] = {};
        put32(wrong, 5);
        put32(wrong + 4, 1);
        wrong[12] = 0x01 | 0x02 | 0x40;
        ::send(fd, wrong, sizeof wrong, 0);
        // The root's reset.
        while (::poll(&p, 1, 5000) == 1) {
            const ssize_t n = ::recv(fd, answer, sizeof answer, 0);
            if (n >= 13 && (answer[12] & 0x04) != 0) {
                r.closeResult = 0;
                break;
            }
        }
        ::close(fd);
        return r;
    }
    static LeafResult run(const LeafPlan& plan, std::uint16_t port, std::size_t expected, unsigned seed)
    {
        if (plan.wrongSyn)
            return runWrongSyn(port);
        LeafResult r;
        if (RMLInit() != 0)
            return r;
        SOCKET s = RMLSocket(AF_INET, SOCK_STREAM, kRmlProtocol, nullptr, 0, 0x14);
        SOCKADDR_IN local{};
        local.sin_family = AF_INET;
        local.sin_addr = Winsock::inet_addr("127.0.0.1");
        RML_bind(s, &local, sizeof local);
        const std::uint32_t mode = static_cast<std::uint32_t>(plan.mode);
        DWORD returned = 0;
        RMLIoctl(s, RML_SIO_UDM_TYPE, &mode, 4, nullptr, 0, &returned);
        SOCKADDR_IN root = local;
        root.sin_port = Core::byteSwap16(port);
        std::string data = "leaf data";
        WSABUF callerData{static_cast<ULONG>(data.size()), data.data()};
        if (RMLJoinLeaf(s, &root, sizeof root, &callerData) == INVALID_SOCKET) {
            r.joinError = RMLGetLastError();
            return r;
        }
        r.joinError = 0;
        if (!plan.upstream.empty()) {
            WSABUF up{static_cast<ULONG>(plan.upstream.size()), const_cast<char*>(plan.upstream.data())};
            DWORD sent = 0;
            RMLSend(s, &up, 1, &sent);
        }
        std::vector<std::uint8_t> got;
        char buffer[8192];
        for (;;) {
            const int n = RML_recv(s, buffer, sizeof buffer, 0, 10000);
            if (n <= 0)
                break;
            got.insert(got.end(), buffer, buffer + n);
        }
        r.received = got.size();
        r.intact = got == pattern(expected, seed);
        const RmlLinger linger{1, static_cast<std::uint16_t>(plan.abortive ? 0 : 60)};
        RML_setsockopt(s, 0, kRmlSoLinger, reinterpret_cast<const char*>(&linger), sizeof linger);
        if (!plan.abortive) {
            RML_shutdown(s, 1);
            while (RML_recv(s, buffer, sizeof buffer, 0, 10000) > 0) {
            }
        }
        r.closeResult = RML_closesocket(s, 10000);
        RMLCleanup();
        return r;
    }

    pid_t pid_ = -1;
    int portPipe_ = -1;
    int resultPipe_ = -1;
};

class RmlRoot : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(RMLInit(), 0); }
    void TearDown() override
    {
        while (RMLCleanup() == 0) {
        }
    }
    // A listening root on loopback; its port.
    std::uint16_t openRoot(SOCKET& s, int forcedMode = -1)
    {
        s = RMLSocket(AF_INET, SOCK_STREAM, kRmlProtocol, nullptr, 0, WSA_FLAG_MULTIPOINT_D_ROOT | 0x02);
        EXPECT_EQ(s, 0u);
        SOCKADDR_IN local{};
        local.sin_family = AF_INET;
        local.sin_addr = Winsock::inet_addr("127.0.0.1");
        EXPECT_EQ(RML_bind(s, &local, sizeof local), 0);
        const DWORD group = Winsock::inet_addr("224.77.2.9");
        DWORD returned = 5;
        EXPECT_EQ(RMLIoctl(s, RML_SIO_SERVER_ADDRESS, &group, 4, nullptr, 0, &returned), 0);
        EXPECT_EQ(returned, 0u);
        if (forcedMode >= 0) {
            const std::uint32_t mode = static_cast<std::uint32_t>(forcedMode);
            EXPECT_EQ(RMLIoctl(s, RML_SIO_UDM_TYPE, &mode, 4, nullptr, 0, &returned), 0);
        }
        EXPECT_EQ(RML_listen(s, 8), 0);
        SOCKADDR_IN bound{};
        int length = sizeof bound;
        EXPECT_EQ(RML_getsockname(s, &bound, &length), 0);
        return Core::byteSwap16(bound.sin_port);
    }
};

struct Deferral {
    int calls = 0;
    int verdict = 0;
    std::string callerData;
};

int condition(const WSABUF* callerId, const WSABUF* callerData, void*, void*, WSABUF*, WSABUF*, unsigned int*,
              DWORD_PTR data)
{
    auto* d = reinterpret_cast<Deferral*>(data);
    ++d->calls;
    if (callerId == nullptr && callerData != nullptr)
        d->callerData.assign(callerData->buf, callerData->len);
    return d->verdict;
}

// One and several leaves, with the modes they ask for: every leaf receives
// the root's stream whole, the token leaf's bytes reach the root, and the
// graceful close ends on both sides.
TEST_F(RmlRoot, EveryLeafReceivesTheStreamWholeAndTheSessionClosesGracefully)
{
    struct Case {
        const char* name;
        std::vector<int> modes;
        std::size_t bytes;
        bool rootLingers;
    };
    const Case cases[] = {Case{"one leaf", {2}, 3u << 20, true}, Case{"one multicast leaf", {0}, 200000, true},
                          Case{"three unicast leaves", {2, 2, 2}, 2u << 20, true},
                          Case{"two leaves, abortive root", {2, 1}, 100000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<Leaf>> leaves;
        for (std::size_t i = 0; i < c.modes.size(); ++i) {
            LeafPlan plan;
            plan.mode = c.modes[i];
            // Only the token leaf's bytes reach the root.
            if (c.modes.size() == 1)
                plan.upstream = "the leaf's own bytes";
            leaves.push_back(std::make_unique<Leaf>(plan, c.bytes, 7));
        }
        SOCKET s = INVALID_SOCKET;
        const std::uint16_t port = openRoot(s);
        for (auto& leaf : leaves)
            leaf->start(port);
        std::vector<SOCKET> handles;
        for (std::size_t i = 0; i < leaves.size(); ++i) {
            SOCKADDR_IN from{};
            int length = sizeof from;
            const SOCKET h = RMLAccept(s, &from, &length);
            ASSERT_NE(h, INVALID_SOCKET) << RMLGetLastError();
            // Handed out from -2 down, one per accept since RMLInit.
            EXPECT_EQ(h, handles.empty() ? h : handles.back() - 1);
            if (&c == &cases[0] && i == 0) {
                EXPECT_EQ(h, static_cast<SOCKET>(-2));
            }
            EXPECT_EQ(from.sin_addr, Winsock::inet_addr("127.0.0.1"));
            SOCKADDR_IN name{};
            int nameLength = sizeof name;
            ASSERT_EQ(RML_getsockname(h, &name, &nameLength), 0);
            EXPECT_EQ(nameLength, 16);
            handles.push_back(h);
        }
        EXPECT_EQ(RMLGetClientCount(s), static_cast<int>(leaves.size()));
        EXPECT_EQ(RMLAccept(handles.front(), nullptr, nullptr), INVALID_SOCKET);
        EXPECT_EQ(RMLGetLastError(), WSAEOPNOTSUPP); // accepting is not support on leaf sockets
        const std::vector<std::uint8_t> data = pattern(c.bytes, 7);
        WSABUF buffer{static_cast<ULONG>(data.size()), reinterpret_cast<char*>(const_cast<std::uint8_t*>(data.data()))};
        DWORD sent = 0;
        ASSERT_EQ(RMLSend(s, &buffer, 1, &sent), 0) << RMLGetLastError();
        EXPECT_EQ(sent, data.size());
        if (c.rootLingers) {
            ASSERT_EQ(RML_shutdown(s, 1), 0) << RMLGetLastError();
            std::string upstream;
            char in[4096];
            for (int n; (n = RML_recv(s, in, sizeof in, 0, 20000)) > 0;)
                upstream.append(in, static_cast<std::size_t>(n));
            EXPECT_EQ(upstream, c.modes.size() == 1 ? "the leaf's own bytes" : "");
        } else {
            const RmlLinger linger{1, 0};
            ASSERT_EQ(RML_setsockopt(s, 0, kRmlSoLinger, reinterpret_cast<const char*>(&linger), 4), 0);
            // Let the leaves take the stream before the resets.
            char in[4096];
            RML_recv(s, in, sizeof in, 0, 3000);
        }
        EXPECT_EQ(RML_closesocket(handles.front(), 0), 0); // a client handle: nothing to do
        EXPECT_EQ(RML_closesocket(s, 30000), 0);
        EXPECT_EQ(rmlOpenSocket(), nullptr) << "the close left the socket open";
        for (auto& leaf : leaves) {
            const LeafResult r = leaf->result();
            EXPECT_EQ(r.joinError, 0);
            if (c.rootLingers) {
                EXPECT_EQ(r.received, c.bytes);
                EXPECT_TRUE(r.intact);
            }
            EXPECT_EQ(r.closeResult, 0);
        }
    }
}

// The accept condition sees the leaf's join data: 1 refuses the join, 2
// defers it (it stays pending for the next accept).
TEST_F(RmlRoot, TheAcceptConditionRefusesOrDefersAJoin)
{
    {
        Leaf leaf(LeafPlan{}, 0, 1);
        SOCKET s = INVALID_SOCKET;
        leaf.start(openRoot(s));
        Deferral refuse{0, 1, {}};
        SOCKADDR_IN from{};
        int length = sizeof from;
        EXPECT_EQ(RMLAccept(s, &from, &length, condition, reinterpret_cast<DWORD_PTR>(&refuse)), INVALID_SOCKET);
        EXPECT_EQ(RMLGetLastError(), WSAECONNREFUSED);
        EXPECT_EQ(refuse.calls, 1);
        EXPECT_EQ(refuse.callerData, "leaf data");
        EXPECT_EQ(leaf.result().joinError, WSAECONNREFUSED);
        EXPECT_EQ(RML_closesocket(s, 0), 0);
    }
    {
        Leaf leaf(LeafPlan{}, 0, 1);
        SOCKET s = INVALID_SOCKET;
        leaf.start(openRoot(s));
        Deferral defer{0, 2, {}};
        SOCKADDR_IN from{};
        int length = sizeof from;
        EXPECT_EQ(RMLAccept(s, &from, &length, condition, reinterpret_cast<DWORD_PTR>(&defer)), INVALID_SOCKET);
        EXPECT_EQ(RMLGetLastError(), WSATRY_AGAIN);
        Deferral accept{0, 0, {}};
        const SOCKET h = RMLAccept(s, &from, &length, condition, reinterpret_cast<DWORD_PTR>(&accept));
        EXPECT_EQ(h, static_cast<SOCKET>(-2));
        EXPECT_EQ(accept.calls, 1);
        EXPECT_EQ(RML_shutdown(s, 1), 0);
        EXPECT_EQ(RML_closesocket(s, 20000), 0);
        const LeafResult r = leaf.result();
        EXPECT_EQ(r.joinError, 0);
        EXPECT_EQ(r.received, 0u);
    }
}

// A leaf that closes abortively resets its client record: the close event
// on its handle carries 10054; one that breaks the protocol is rejected
// and its record aborted: 10053.
TEST_F(RmlRoot, ALeafThatGoesAwayReportsItsCloseOnTheClientHandle)
{
    struct Case {
        const char* name;
        LeafPlan plan;
        int error;
    };
    LeafPlan abortive;
    abortive.abortive = true;
    LeafPlan wrongSyn;
    wrongSyn.wrongSyn = true;
    for (const Case& c : {Case{"reset by the leaf", abortive, WSAECONNRESET},
                          Case{"rejected by the root", wrongSyn, WSAECONNABORTED}}) {
        SCOPED_TRACE(c.name);
        Leaf leaf(c.plan, 0, 1);
        SOCKET s = INVALID_SOCKET;
        leaf.start(openRoot(s));
        const SOCKET h = RMLAccept(s, nullptr, nullptr);
        ASSERT_NE(h, INVALID_SOCKET);
        WSAEVENT event = WSACreateEvent();
        ASSERT_EQ(RMLEventSelect(h, event, FD_CLOSE), 0);
        // The root ends its stream at once; the leaf then resets or breaks
        // the protocol.
        if (!c.plan.wrongSyn) {
            ASSERT_EQ(RML_shutdown(s, 1), 0);
        }
        DWORD woken = kRmlWaitTimeout;
        for (int i = 0; i < 200 && woken != WSA_WAIT_EVENT_0; ++i)
            woken = RMLWaitForMultipleEvents(1, &event, 0, 100, 0);
        ASSERT_EQ(woken, WSA_WAIT_EVENT_0);
        WSANETWORKEVENTS events{};
        ASSERT_EQ(RMLEnumNetworkEvents(h, event, &events), 0);
        EXPECT_EQ(events.lNetworkEvents & FD_CLOSE, FD_CLOSE);
        EXPECT_EQ(events.iErrorCode[5], c.error);
        WSACloseEvent(event);
        EXPECT_EQ(RML_closesocket(s, 5000), 0);
        EXPECT_EQ(leaf.result().closeResult, 0);
    }
}

// The refusals of the root's calls, with their errors.
TEST_F(RmlRoot, CallsRefuseWhatTheRootDoesNotTake)
{
    SOCKADDR_IN from{};
    int small = 8;
    SOCKET s = RMLSocket(AF_INET, SOCK_STREAM, kRmlProtocol, nullptr, 0, WSA_FLAG_MULTIPOINT_D_ROOT);
    ASSERT_EQ(s, 0u);
    EXPECT_EQ(RMLAccept(s, &from, &small), INVALID_SOCKET);
    EXPECT_EQ(RMLGetLastError(), WSAEINVAL); // socket is not listening
    SOCKADDR_IN local{};
    local.sin_family = AF_INET;
    local.sin_addr = Winsock::inet_addr("127.0.0.1");
    ASSERT_EQ(RML_bind(s, &local, sizeof local), 0);
    ASSERT_EQ(RML_listen(s, 2), 0);
    EXPECT_EQ(RMLAccept(s, &from, &small), INVALID_SOCKET);
    EXPECT_EQ(RMLGetLastError(), WSAEFAULT); // addrlen too small
    ULONG nonBlocking = 1;
    ASSERT_EQ(RML_ioctlsocket(s, 0, &nonBlocking), 0);
    int length = sizeof from;
    EXPECT_EQ(RMLAccept(s, &from, &length), INVALID_SOCKET);
    EXPECT_EQ(RMLGetLastError(), WSAEWOULDBLOCK);
    const DWORD ttl = 4;
    DWORD returned = 0;
    EXPECT_EQ(RMLIoctl(s, kRmlSioMulticastScope, &ttl, 4, nullptr, 0, &returned), 0);
    EXPECT_EQ(RMLGetClientCount(s), 0);
    // A client handle that was never handed out is no socket.
    EXPECT_EQ(RMLEventSelect(static_cast<SOCKET>(-2), WSA_INVALID_EVENT, 0), SOCKET_ERROR);
    EXPECT_EQ(RMLGetLastError(), WSAENOTSOCK);
    EXPECT_EQ(RML_closesocket(s, 0), 0);
    ASSERT_EQ(RMLCleanup(), 0);
    EXPECT_EQ(RMLAccept(0, &from, &length), INVALID_SOCKET);
    EXPECT_EQ(RMLGetLastError(), WSANOTINITIALISED);
    ASSERT_EQ(RMLInit(), 0);
    // A leaf socket neither listens nor takes the root's codes.
    s = RMLSocket(AF_INET, SOCK_STREAM, kRmlProtocol, nullptr, 0, 0x14);
    EXPECT_EQ(RML_listen(s, 2), SOCKET_ERROR);
    EXPECT_EQ(RMLIoctl(s, RML_SIO_SERVER_ADDRESS, &ttl, 4, nullptr, 0, &returned), SOCKET_ERROR);
}

} // namespace
} // namespace Tovra
