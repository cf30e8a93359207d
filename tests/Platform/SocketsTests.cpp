#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "Platform/Sockets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The Windows option numbers (the system's headers here have others).
constexpr int kWinSolSocket = 0xFFFF;
constexpr int kWinSoRcvBuf = 0x1002;
constexpr int kWinSoError = 0x1007;
constexpr int kWinTcpNoDelay = 0x0001;

class Winsock2 : public ::testing::Test {
protected:
    void SetUp() override
    {
        WSADATA data;
        ASSERT_EQ(WSAStartup(0x0202, &data), 0);
    }
    void TearDown() override
    {
        for (SOCKET s : open_)
            Winsock::closesocket(s);
        WSACleanup();
    }
    SOCKET keep(SOCKET s)
    {
        if (s != INVALID_SOCKET)
            open_.push_back(s);
        return s;
    }
    // A loopback listener on a port the system picks.
    SOCKET listener(SOCKADDR_IN& address)
    {
        SOCKET s = keep(Winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        address = SOCKADDR_IN{};
        address.sin_family = AF_INET;
        address.sin_addr = Winsock::inet_addr("127.0.0.1");
        EXPECT_EQ(Winsock::bind(s, &address, sizeof address), 0);
        EXPECT_EQ(Winsock::listen(s, 1), 0);
        sockaddr_in bound{};
        socklen_t length = sizeof bound;
        ::getsockname(static_cast<int>(s), reinterpret_cast<sockaddr*>(&bound), &length);
        address.sin_port = bound.sin_port;
        return s;
    }
    std::vector<SOCKET> open_;
};

TEST(WinsockStart, CallsBeforeStartupFailWithNotInitialised)
{
    EXPECT_EQ(Winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    WSADATA data;
    EXPECT_EQ(WSAStartup(0x0000, &data), WSAVERNOTSUPPORTED);
    ASSERT_EQ(WSAStartup(0x0101, &data), 0);
    EXPECT_EQ(data.wVersion, 0x0101);
    WSACleanup();
}

TEST_F(Winsock2, AcceptEventThenGatheredSendThenCloseEvent)
{
    SOCKADDR_IN address;
    SOCKET listening = listener(address);
    WSAEVENT event = WSACreateEvent();
    ASSERT_EQ(WSAEventSelect(listening, event, FD_ACCEPT), 0);
    EXPECT_EQ(WSAWaitForMultipleEvents(1, &event, 0, 0, 0), WSA_WAIT_TIMEOUT);
    // Non-blocking now: nothing to accept yet.
    EXPECT_EQ(Winsock::accept(listening, nullptr, nullptr), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

    SOCKET client = keep(Winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    ASSERT_EQ(Winsock::connect(client, &address, sizeof address), 0);
    EXPECT_EQ(WSAWaitForMultipleEvents(1, &event, 0, 1000, 0), WSA_WAIT_EVENT_0);
    WSANETWORKEVENTS events;
    ASSERT_EQ(WSAEnumNetworkEvents(listening, event, &events), 0);
    EXPECT_EQ(events.lNetworkEvents, FD_ACCEPT);
    SOCKET server = keep(Winsock::accept(listening, nullptr, nullptr));
    ASSERT_NE(server, INVALID_SOCKET);
    ULONG blocking = 0;
    EXPECT_EQ(Winsock::ioctlsocket(server, FIONBIO, &blocking), 0);

    char a[] = "head";
    char b[] = "-tail";
    WSABUF parts[2] = {{4, a}, {5, b}};
    DWORD sent = 0;
    ASSERT_EQ(WSASend(client, parts, 2, &sent, 0, nullptr, nullptr), 0);
    EXPECT_EQ(sent, 9u);
    ASSERT_EQ(WSAEventSelect(server, event, FD_READ | FD_CLOSE), 0);
    ASSERT_EQ(WSAEnumNetworkEvents(server, event, &events), 0);
    EXPECT_EQ(events.lNetworkEvents, FD_READ);
    char got[16] = {};
    int total = 0;
    while (total < 9) {
        const int n = Winsock::recv(server, got + total, 16 - total, 0);
        ASSERT_GT(n, 0);
        total += n;
    }
    EXPECT_EQ(std::string(got, 9), "head-tail");

    ASSERT_EQ(Winsock::shutdown(client, SD_BOTH), 0);
    EXPECT_EQ(WSAWaitForMultipleEvents(1, &event, 0, 1000, 0), WSA_WAIT_EVENT_0);
    ASSERT_EQ(WSAEnumNetworkEvents(server, event, &events), 0);
    EXPECT_EQ(events.lNetworkEvents, FD_CLOSE);
    EXPECT_EQ(Winsock::recv(server, got, 16, 0), 0);
    WSACloseEvent(event);
}

TEST_F(Winsock2, ErrnoBecomesTheWinsockCode)
{
    SOCKADDR_IN address;
    SOCKET listening = listener(address);
    Winsock::closesocket(listening);
    open_.clear();
    SOCKET client = keep(Winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    EXPECT_EQ(Winsock::connect(client, &address, sizeof address), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
    char byte = 0;
    EXPECT_EQ(Winsock::recv(client, &byte, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTCONN);
}

TEST_F(Winsock2, HostLookupTakesDottedAddressesOnly)
{
    HOSTENT* entry = Winsock::gethostbyname("10.1.2.3");
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->h_length, 4);
    DWORD address = 0;
    std::memcpy(&address, entry->h_addr_list[0], 4);
    EXPECT_EQ(address, Winsock::inet_addr("10.1.2.3"));
    EXPECT_EQ(entry->h_addr_list[1], nullptr);
    EXPECT_EQ(Winsock::gethostbyname("localhost"), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND);
    EXPECT_EQ(Winsock::inet_addr("1.2.3"), 0xFFFFFFFFu);
}

TEST_F(Winsock2, BufferSizesReadBackAsSetAndUnknownOptionsAreRefused)
{
    SOCKET s = keep(Winsock::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    const int size = 60102;
    ASSERT_EQ(Winsock::setsockopt(s, kWinSolSocket, kWinSoRcvBuf, reinterpret_cast<const char*>(&size), 4), 0);
    int got = 0;
    int length = 4;
    ASSERT_EQ(Winsock::getsockopt(s, kWinSolSocket, kWinSoRcvBuf, reinterpret_cast<char*>(&got), &length), 0);
    EXPECT_EQ(got, size);
    EXPECT_EQ(Winsock::setsockopt(s, kWinSolSocket, 0x1234, reinterpret_cast<const char*>(&size), 4), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOPROTOOPT);
    length = 2;
    EXPECT_EQ(Winsock::getsockopt(s, kWinSolSocket, kWinSoRcvBuf, reinterpret_cast<char*>(&got), &length),
              SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
}

// A non-blocking connect ends when the socket turns writable; SO_ERROR
// then tells whether it was made (and is cleared by reading it).
TEST_F(Winsock2, ANonBlockingConnectTellsItsOutcomeThroughSoError)
{
    SOCKADDR_IN address;
    listener(address);
    SOCKADDR_IN closed;
    SOCKET gone = listener(closed);
    Winsock::closesocket(gone);
    open_.erase(std::find(open_.begin(), open_.end(), gone));
    for (const auto& [to, expected] : {std::pair{address, 0}, std::pair{closed, WSAECONNREFUSED}}) {
        SOCKET client = keep(Winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        ULONG on = 1;
        ASSERT_EQ(Winsock::ioctlsocket(client, FIONBIO, &on), 0);
        if (Winsock::connect(client, &to, sizeof to) != 0) {
            EXPECT_TRUE(WSAGetLastError() == WSAEINPROGRESS || WSAGetLastError() == WSAEWOULDBLOCK);
            FD_SET set{1, {client}};
            const TIMEVAL wait{5, 0};
            ASSERT_EQ(Winsock::select(0, nullptr, &set, nullptr, &wait), 1);
        }
        int error = -1;
        int length = sizeof error;
        ASSERT_EQ(Winsock::getsockopt(client, kWinSolSocket, kWinSoError, reinterpret_cast<char*>(&error), &length), 0);
        EXPECT_EQ(error, expected);
        ASSERT_EQ(Winsock::getsockopt(client, kWinSolSocket, kWinSoError, reinterpret_cast<char*>(&error), &length), 0);
        EXPECT_EQ(error, 0) << "reading the error clears it";
    }
}

TEST_F(Winsock2, NoDelayIsTheOneTcpOption)
{
    SOCKET s = keep(Winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    const int on = 1;
    ASSERT_EQ(Winsock::setsockopt(s, IPPROTO_TCP, kWinTcpNoDelay, reinterpret_cast<const char*>(&on), 4), 0);
    int host = 0;
    socklen_t length = sizeof host;
    ASSERT_EQ(::getsockopt(static_cast<int>(s), IPPROTO_TCP, TCP_NODELAY, &host, &length), 0);
    EXPECT_NE(host, 0);
    EXPECT_EQ(Winsock::setsockopt(s, IPPROTO_TCP, 0x0002, reinterpret_cast<const char*>(&on), 4), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOPROTOOPT);
}

// A bound loopback UDP socket and its address.
SOCKET boundUdp(SOCKADDR_IN& address)
{
    SOCKET s = Winsock::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    address = SOCKADDR_IN{};
    address.sin_family = AF_INET;
    address.sin_addr = Winsock::inet_addr("127.0.0.1");
    Winsock::bind(s, &address, sizeof address);
    int length = sizeof address;
    Winsock::getsockname(s, &address, &length);
    return s;
}

TEST_F(Winsock2, GatheredDatagramsTravelWithTheirSourceAndOversizedOnesFail)
{
    SOCKADDR_IN a{};
    SOCKADDR_IN b{};
    SOCKET sa = keep(boundUdp(a));
    SOCKET sb = keep(boundUdp(b));
    ASSERT_NE(a.sin_port, 0);
    char head[] = "head";
    char tail[] = "tail!";
    WSABUF parts[2] = {{4, head}, {5, tail}};
    DWORD sent = 0;
    ASSERT_EQ(WSASendTo(sa, parts, 2, &sent, 0, &b, sizeof b, nullptr, nullptr), 0);
    EXPECT_EQ(sent, 9u);
    char first[3] = {};
    char rest[16] = {};
    WSABUF into[2] = {{3, first}, {16, rest}};
    DWORD received = 0;
    DWORD flags = 0;
    SOCKADDR_IN from{};
    int fromLength = sizeof from;
    ASSERT_EQ(WSARecvFrom(sb, into, 2, &received, &flags, &from, &fromLength, nullptr, nullptr), 0);
    EXPECT_EQ(received, 9u);
    EXPECT_EQ(std::string(first, 3) + std::string(rest, 6), "headtail!");
    EXPECT_EQ(from.sin_port, a.sin_port);
    EXPECT_EQ(from.sin_addr, a.sin_addr);

    ASSERT_EQ(Winsock::sendto(sa, "0123456789", 10, 0, &b, sizeof b), 10);
    char small[4] = {};
    EXPECT_EQ(Winsock::recvfrom(sb, small, 4, 0, nullptr, nullptr), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
    EXPECT_EQ(std::string(small, 4), "0123");
}

TEST_F(Winsock2, RefusedUdpPortReadsAsResetAndSelectSeesReadiness)
{
    SOCKADDR_IN a{};
    SOCKADDR_IN gone{};
    SOCKET sa = keep(boundUdp(a));
    SOCKET sg = boundUdp(gone);
    Winsock::closesocket(sg);
    ASSERT_EQ(Winsock::connect(sa, &gone, sizeof gone), 0);
    ASSERT_EQ(Winsock::sendto(sa, "x", 1, 0, nullptr, 0), 1);
    FD_SET readable{1, {sa}};
    TIMEVAL wait{1, 0};
    ASSERT_EQ(Winsock::select(0, &readable, nullptr, nullptr, &wait), 1);
    char byte = 0;
    EXPECT_EQ(Winsock::recvfrom(sa, &byte, 1, 0, nullptr, nullptr), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
    FD_SET none{1, {sa}};
    TIMEVAL zero{0, 0};
    EXPECT_EQ(Winsock::select(0, &none, nullptr, nullptr, &zero), 0);
    EXPECT_EQ(none.fd_count, 0u);
}

TEST_F(Winsock2, WriteEventIsRecordedOnceWhenTied)
{
    SOCKADDR_IN a{};
    SOCKET sa = keep(boundUdp(a));
    WSAEVENT event = WSACreateEvent();
    ASSERT_EQ(WSAEventSelect(sa, event, FD_READ | FD_WRITE), 0);
    EXPECT_EQ(WSAWaitForMultipleEvents(1, &event, 0, 0, 0), WSA_WAIT_EVENT_0);
    WSANETWORKEVENTS events{};
    ASSERT_EQ(WSAEnumNetworkEvents(sa, event, &events), 0);
    EXPECT_EQ(events.lNetworkEvents, FD_WRITE);
    EXPECT_EQ(WSAWaitForMultipleEvents(1, &event, 0, 0, 0), WSA_WAIT_TIMEOUT);
    ASSERT_EQ(Winsock::sendto(sa, "ping", 4, 0, &a, sizeof a), 4);
    EXPECT_EQ(WSAWaitForMultipleEvents(1, &event, 0, 1000, 0), WSA_WAIT_EVENT_0);
    ASSERT_EQ(WSAEnumNetworkEvents(sa, event, &events), 0);
    EXPECT_EQ(events.lNetworkEvents, FD_READ);
    char ping[4];
    ASSERT_EQ(Winsock::recvfrom(sa, ping, 4, 0, nullptr, nullptr), 4);
    ASSERT_TRUE(WSASetEvent(event));
    EXPECT_EQ(WSAWaitForMultipleEvents(1, &event, 0, 0, 0), WSA_WAIT_EVENT_0);
    ASSERT_TRUE(WSAResetEvent(event));
    EXPECT_EQ(WSAWaitForMultipleEvents(1, &event, 0, 0, 0), WSA_WAIT_TIMEOUT);
    WSASetEvent(event);
    ASSERT_EQ(WSAEnumNetworkEvents(sa, event, &events), 0);
    EXPECT_EQ(WSAWaitForMultipleEvents(1, &event, 0, 0, 0), WSA_WAIT_TIMEOUT);
    WSAEventSelect(sa, event, 0);
    WSACloseEvent(event);
}

TEST_F(Winsock2, InterfaceListAndOwnNameGiveTheMachinesAddresses)
{
    SOCKET s = keep(Winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    INTERFACE_INFO list[100] = {};
    DWORD returned = 0;
    ASSERT_EQ(WSAIoctl(s, SIO_GET_INTERFACE_LIST, nullptr, 0, list, sizeof list, &returned, nullptr, nullptr), 0);
    ASSERT_EQ(returned % sizeof(INTERFACE_INFO), 0u);
    bool loopback = false;
    for (DWORD i = 0; i < returned / sizeof(INTERFACE_INFO); ++i)
        if (list[i].iiAddress.AddressIn.sin_addr == Winsock::inet_addr("127.0.0.1"))
            loopback = (list[i].iiFlags & IFF_LOOPBACK) != 0;
    EXPECT_TRUE(loopback);
    EXPECT_EQ(WSAIoctl(s, SIO_GET_INTERFACE_LIST, nullptr, 0, list, 1, &returned, nullptr, nullptr), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);

    char name[256] = {};
    ASSERT_EQ(Winsock::gethostname(name, sizeof name), 0);
    HOSTENT* own = Winsock::gethostbyname(name);
    ASSERT_NE(own, nullptr);
    ASSERT_NE(own->h_addr_list[0], nullptr);
    DWORD first = 0;
    std::memcpy(&first, own->h_addr_list[0], 4);
    EXPECT_NE(first, Winsock::inet_addr("127.0.1.1"));
}

} // namespace
