#include "TestRmlRoot.h"

#include "Core/ByteOrder.h"
#include "tovra/src/rml/RmlApi.h"
#include "tovra/src/rml/RmlSocket.h"
#include "tovra/src/rml/RmlThrottle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

namespace Tovra {
namespace {

using Testing::TestRmlRoot;

class RmlLeaf : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(RMLInit(), 0); }
    void TearDown() override
    {
        while (RMLCleanup() == 0) {
        }
    }
    SOCKET openLeaf(int mode = 2)
    {
        SOCKET s = RMLSocket(AF_INET, SOCK_STREAM, kRmlProtocol, nullptr, 0, 0x14);
        EXPECT_EQ(s, 0u);
        SOCKADDR_IN any{};
        any.sin_family = AF_INET;
        any.sin_addr = Winsock::inet_addr("127.0.0.1");
        EXPECT_EQ(RML_bind(s, &any, sizeof any), 0);
        const std::uint32_t udm = static_cast<std::uint32_t>(mode);
        DWORD returned = 0;
        EXPECT_EQ(RMLIoctl(s, RML_SIO_UDM_TYPE, &udm, 4, nullptr, 0, &returned), 0);
        return s;
    }
    static SOCKADDR_IN rootAddress(const TestRmlRoot& root)
    {
        SOCKADDR_IN a{};
        a.sin_family = AF_INET;
        a.sin_port = Core::byteSwap16(root.port());
        a.sin_addr = Winsock::inet_addr("127.0.0.1");
        return a;
    }
};

std::vector<std::uint8_t> pattern(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 131 + i / 977) & 0xFF);
    return bytes;
}

// Receives until the root's end; the bytes in order.
std::vector<std::uint8_t> receiveAll(SOCKET s)
{
    std::vector<std::uint8_t> got;
    char buffer[8192];
    for (;;) {
        const int n = RML_recv(s, buffer, sizeof buffer, 0, 10000);
        if (n <= 0)
            break;
        got.insert(got.end(), buffer, buffer + n);
    }
    return got;
}

TEST_F(RmlLeaf, JoinsReceivesALossyStreamInOrderAndClosesGracefully)
{
    TestRmlRoot root;
    const auto data = pattern(1024 * 1024 + 17);
    root.serve(data, TestRmlRoot::Answer::Accept, [](std::size_t n) { return n % 20 == 7; });
    SOCKET s = openLeaf();
    const char joinData[22] = {0, 0, 1, 2, 6};
    WSABUF caller{22, const_cast<char*>(joinData)};
    const SOCKADDR_IN address = rootAddress(root);
    ASSERT_EQ(RMLJoinLeaf(s, &address, sizeof address, &caller), s) << RMLGetLastError();
    const auto got = receiveAll(s);
    EXPECT_EQ(got.size(), data.size());
    EXPECT_TRUE(got == data);
    RmlLinger linger{1, 60};
    ASSERT_EQ(RML_setsockopt(s, 0xFFFF, kRmlSoLinger, reinterpret_cast<const char*>(&linger), 4), 0);
    ASSERT_EQ(RML_shutdown(s, 1), 0);
    EXPECT_EQ(RML_closesocket(s, 10000), 0);
    root.join();
    EXPECT_EQ(root.joinData, std::vector<std::uint8_t>(joinData, joinData + 22));
    EXPECT_EQ(root.requestMode, 2);
    EXPECT_GE(root.interfaceEntries, 1u);
    EXPECT_TRUE(root.sawTok);
    EXPECT_TRUE(root.leafEnded);
    EXPECT_GT(root.resends.load(), 0);
    EXPECT_EQ(rmlOpenSocket(), nullptr);
}

TEST_F(RmlLeaf, TheTokenLeafsOwnStreamReachesTheRoot)
{
    TestRmlRoot root;
    root.serve(pattern(1000), TestRmlRoot::Answer::Accept);
    SOCKET s = openLeaf();
    const SOCKADDR_IN address = rootAddress(root);
    ASSERT_EQ(RMLJoinLeaf(s, &address, sizeof address, nullptr), s);
    const auto request = pattern(5000);
    WSABUF parts[2] = {{3000, reinterpret_cast<char*>(const_cast<std::uint8_t*>(request.data()))},
                       {2000, reinterpret_cast<char*>(const_cast<std::uint8_t*>(request.data())) + 3000}};
    DWORD sent = 0;
    ASSERT_EQ(RMLSend(s, parts, 2, &sent), 0);
    EXPECT_EQ(sent, 5000u);
    EXPECT_EQ(receiveAll(s).size(), 1000u);
    ASSERT_EQ(RML_shutdown(s, 1), 0);
    EXPECT_EQ(RML_closesocket(s, 10000), 0);
    root.join();
    EXPECT_TRUE(root.leafReceived == request);
}

TEST_F(RmlLeaf, RefusedAndMalformedJoinsFailWithTheirErrors)
{
    struct Case {
        TestRmlRoot::Answer answer;
        int error;
    };
    for (const Case& c : {Case{TestRmlRoot::Answer::Refuse, WSAECONNREFUSED},
                          Case{TestRmlRoot::Answer::ShortAnswer, WSAECONNABORTED}}) {
        TestRmlRoot root;
        root.serve({}, c.answer);
        SOCKET s = openLeaf();
        const SOCKADDR_IN address = rootAddress(root);
        EXPECT_EQ(RMLJoinLeaf(s, &address, sizeof address, nullptr), INVALID_SOCKET);
        EXPECT_EQ(RMLGetLastError(), c.error);
        root.join();
        RmlLinger off{1, 0};
        RML_setsockopt(s, 0, kRmlSoLinger, reinterpret_cast<const char*>(&off), 4);
        EXPECT_EQ(RML_closesocket(s, 0), 0);
    }
}

TEST_F(RmlLeaf, HostileDatagramsDuringTheStreamAreIgnored)
{
    TestRmlRoot root;
    const auto data = pattern(512 * 1024);
    root.serve(data, TestRmlRoot::Answer::Accept, nullptr, [](TestRmlRoot& r) {
        r.sendRaw(std::vector<std::uint8_t>(12, 0x02));             // too short to read
        r.sendRaw(std::vector<std::uint8_t>(3000, 0x02));           // longer than any datagram
        r.sendRaw(TestRmlRoot::header(0x7FFFFFFF, 1, 57240, 0x02)); // far beyond the window
        r.sendRaw(TestRmlRoot::header(0x7FFFFFFF, 1, 0, 0x04));     // a reset outside the window
        auto old = TestRmlRoot::header(1, 1, 57240, 0x02);          // data already delivered
        old.insert(old.end(), 100, 0xEE);
        r.sendRaw(old);
    });
    SOCKET s = openLeaf();
    const SOCKADDR_IN address = rootAddress(root);
    ASSERT_EQ(RMLJoinLeaf(s, &address, sizeof address, nullptr), s);
    const auto got = receiveAll(s);
    EXPECT_TRUE(got == data);
    RML_shutdown(s, 1);
    EXPECT_EQ(RML_closesocket(s, 10000), 0);
    root.join();
}

TEST_F(RmlLeaf, SocketCallsRefuseWhatTheyDoNotTake)
{
    SOCKET s = openLeaf();
    EXPECT_EQ(RMLSocket(AF_INET, SOCK_STREAM, kRmlProtocol, nullptr, 0, 0x14), INVALID_SOCKET);
    EXPECT_EQ(RMLGetLastError(), WSAEMFILE);
    EXPECT_EQ(RML_bind(5, nullptr, 0), SOCKET_ERROR);
    EXPECT_EQ(RMLGetLastError(), WSAENOTSOCK);
    const std::uint32_t bad = 4;
    DWORD returned = 0;
    EXPECT_EQ(RMLIoctl(s, RML_SIO_UDM_TYPE, &bad, 4, nullptr, 0, &returned), SOCKET_ERROR);
    EXPECT_EQ(RMLGetLastError(), WSAEINVAL);
    RmlLinger off{0, 5};
    EXPECT_EQ(RML_setsockopt(s, 0, kRmlSoLinger, reinterpret_cast<const char*>(&off), 4), SOCKET_ERROR);
    EXPECT_EQ(RMLGetLastError(), WSAEINVAL);
    EXPECT_EQ(RML_setsockopt(s, 0, kRmlSoLinger, reinterpret_cast<const char*>(&off), 2), SOCKET_ERROR);
    EXPECT_EQ(RMLGetLastError(), WSAEFAULT);
    EXPECT_EQ(RML_setsockopt(s, 0, 0x1234, reinterpret_cast<const char*>(&off), 4), SOCKET_ERROR);
    EXPECT_EQ(RMLGetLastError(), WSAENOPROTOOPT);
    std::uint32_t size = 0;
    int length = 4;
    ASSERT_EQ(RML_getsockopt(s, 0, kRmlSoSndBuf, reinterpret_cast<char*>(&size), &length), 0);
    EXPECT_EQ(size, kRmlSendRingSize);
    WSAEVENT event = WSACreateEvent();
    ASSERT_EQ(RMLEventSelect(s, event, FD_READ | FD_CLOSE), 0);
    ULONG blocking = 0;
    EXPECT_EQ(RML_ioctlsocket(s, 0, &blocking), SOCKET_ERROR);
    EXPECT_EQ(RMLGetLastError(), WSAEINVAL);
    char byte = 0;
    EXPECT_EQ(RML_recv(s, &byte, 1, 0, -1), SOCKET_ERROR); // non-blocking, nothing there
    EXPECT_EQ(RMLGetLastError(), WSAEWOULDBLOCK);
    EXPECT_EQ(RMLWaitForMultipleEvents(1, &event, 0, 0, 0), kRmlWaitTimeout);
    WSACloseEvent(event);
    EXPECT_EQ(RMLGetClientCount(s), 1);
    EXPECT_EQ(RMLSocket(AF_INET, SOCK_STREAM, kRmlProtocol, nullptr, 0, 0x08 | 0x02), INVALID_SOCKET);
}

TEST(RmlLibrary, StartsAreCountedAndOneCleanupTooManyIsRefused)
{
    ASSERT_EQ(RMLInit(), 0);
    ASSERT_EQ(RMLInit(), 0);
    EXPECT_EQ(RMLCleanup(), 0);
    EXPECT_EQ(RMLSocket(AF_INET, SOCK_STREAM, kRmlProtocol, nullptr, 0, 0x14), 0u);
    EXPECT_EQ(RMLCleanup(), 0); // frees the socket
    EXPECT_EQ(rmlOpenSocket(), nullptr);
    EXPECT_EQ(RMLCleanup(), WSANOTINITIALISED);
    EXPECT_EQ(RMLSocket(AF_INET, SOCK_STREAM, kRmlProtocol, nullptr, 0, 0x14), INVALID_SOCKET);
}

TEST(RmlEngine, FirstRoundTripSampleSetsTheTimeout)
{
    RmlSocket socket;
    socket.setUpForTest(57240, 16);
    socket.roundTripSample(40);
    EXPECT_EQ(socket.smoothed(), 384);
    EXPECT_EQ(socket.variation(), 96);
    EXPECT_EQ(socket.rto(), 144u);
}

TEST(RmlEngine, AClosedPeerWindowLeavesNothingToSend)
{
    RmlSocket socket;
    socket.setUpForTest(57240, 1);
    std::vector<std::uint8_t> bytes(10000, 1);
    std::size_t taken = 0;
    RmlHeader window;
    window.ack = 1;
    window.win = 0;
    window.seq = 1;
    window.flags = kRmlAck;
    socket.processAcknowledgement(window, 0);
    EXPECT_EQ(socket.peerWindow(), 0u);
    socket.blocking = false;
    ASSERT_TRUE(socket.send(bytes.data(), bytes.size(), taken));
    EXPECT_EQ(taken, bytes.size());
    EXPECT_EQ(socket.sendable(), 0u);
}

TEST(RmlEngine, AHostilePeerWindowNeverSizesTheSendRingPastItsBound)
{
    RmlSocket socket;
    socket.setUpForTest(57240, 1);
    RmlHeader window;
    window.ack = 1;
    window.win = 0x7FFFFFF0u; // 2 GiB
    window.seq = 1;
    window.flags = kRmlAck;
    socket.processAcknowledgement(window, 0);
    EXPECT_EQ(socket.peerWindow(), 0x7FFFFFF0u);
    EXPECT_LE(socket.sendBufferSize(), kRmlPeerWindowRingMax);
    EXPECT_TRUE(socket.setSendBuffer(65536));
    EXPECT_LE(socket.sendBufferSize(), kRmlPeerWindowRingMax);
}

TEST(RmlEngine, QueuingStopsAFixedDistanceBeyondTheUnacknowledged)
{
    RmlSocket socket;
    socket.setUpForTest(57240, 1);
    socket.blocking = false;
    std::vector<std::uint8_t> bytes(600000, 2);
    std::size_t taken = 0;
    ASSERT_TRUE(socket.send(bytes.data(), bytes.size(), taken));
    EXPECT_EQ(taken, kRmlQueueLimit);
    EXPECT_EQ(socket.writeEnd() - socket.sndUna(), kRmlQueueLimit);
}

TEST(RmlEngine, SegmentsFillHolesAndTheStreamAdvancesOnlyInOrder)
{
    RmlSocket socket;
    socket.setUpForTest(8000, 1);
    std::vector<std::uint8_t> a(1000, 'a');
    std::vector<std::uint8_t> b(1000, 'b');
    RmlHeader h;
    h.flags = kRmlAck;
    h.seq = 1001;
    socket.takePayload(h, b.data(), b.size());
    EXPECT_EQ(socket.rcvNxt(), 1u);
    h.seq = 1;
    socket.takePayload(h, a.data(), a.size());
    EXPECT_EQ(socket.rcvNxt(), 2001u);
    EXPECT_EQ(socket.bufferedBytes(), 2000u);
}

TEST(RmlThrottle, LimitsFollowTheRateAndAFullBucketClosesTheWindow)
{
    RmlThrottle throttle;
    throttle.setRate(60);
    const double x = 60.0 * 1024 * 1024 * 0.032 / 129;
    EXPECT_EQ(throttle.limit(0), static_cast<std::uint32_t>(2 * x));
    EXPECT_EQ(throttle.limit(7), static_cast<std::uint32_t>(129 * x));
    const std::uint32_t start = 3000; // a bucket boundary
    throttle.sent(start, throttle.limit(0));
    EXPECT_EQ(throttle.window(start + 1, 1431), 0u);
    EXPECT_TRUE(throttle.throttled());
    EXPECT_EQ(throttle.reopenTick(), start + 15);
    EXPECT_GT(throttle.window(start + 15, 1431), 0u);
}

} // namespace
} // namespace Tovra
