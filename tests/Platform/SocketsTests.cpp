#include <netinet/in.h>
#include <sys/socket.h>

#include "Platform/Sockets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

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
    EXPECT_EQ(WSAStartup(0x0101, &data), WSAVERNOTSUPPORTED);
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

TEST_F(Winsock2, OnlyTheSendBufferOptionIsTaken)
{
    SOCKET s = keep(Winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    const int size = 131072;
    EXPECT_EQ(Winsock::setsockopt(s, 0xFFFF, 0x1001, reinterpret_cast<const char*>(&size), 4), 0);
    EXPECT_EQ(Winsock::setsockopt(s, 0xFFFF, 0x1002, reinterpret_cast<const char*>(&size), 4), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
}

} // namespace
