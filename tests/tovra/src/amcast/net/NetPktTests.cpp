#include "tovra/src/amcast/net/IPAddress.h"
#include "tovra/src/amcast/net/IPSocket.h"
#include "tovra/src/amcast/net/NetPkt.h"

#include "Filesystem/AltFilesystem/imglib/common/AError.h"
#include "Platform/IpHelper.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace Tovra {
namespace {

class PacketDefaults : public ::testing::Test {
protected:
    void SetUp() override { saved_ = packetHeaderDefaults(); }
    void TearDown() override { packetHeaderDefaults() = saved_; }
    PacketHeaderDefaults saved_;
};

TEST(SessionId, HashesTheNameAsTheProtocolDoes)
{
    EXPECT_EQ(sessionIdOf(""), 0x1313);
    EXPECT_EQ(sessionIdOf("tovra"), 0x424A);
    for (const char* one : {"a", "b", "Z"})
        EXPECT_EQ(sessionIdOf(one), 0) << one;
    // Bytes of 0x80 and above count with their sign.
    const std::string high("\xE9", 1);
    EXPECT_EQ(sessionIdOf(high), 0);
    EXPECT_NE(sessionIdOf("\xE9x"), sessionIdOf("\x69x"));
}

TEST(NodeIdText, IsTwelveUpperCaseDigits)
{
    const std::uint8_t bytes[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    EXPECT_EQ(NodeId(bytes).text(), "001A2B3C4D5E");
    EXPECT_TRUE(NodeId().isZero());
    const std::uint8_t higher[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5F};
    EXPECT_LT(NodeId(bytes), NodeId(higher));
}

TEST_F(PacketDefaults, PacketsAreStampedAndAppendAndReadKeepToTheirRoom)
{
    packetHeaderDefaults().sessionId = 0x424A;
    packetHeaderDefaults().preference = 7;
    const std::uint8_t own[6] = {1, 2, 3, 4, 5, 6};
    packetHeaderDefaults().own = NodeId(own);
    NetPkt packet(kPktData, 0x01020304, nullptr, 1400);
    const std::uint8_t header[] = {0x65, 0x4A, 0x42, 7, 1, 2, 3, 4, 5, 6, 1, 4, 3, 2, 1, 0, 0};
    EXPECT_EQ(std::memcmp(packet.buffer(), header, sizeof header), 0);
    std::vector<std::uint8_t> big(2000, 0xAB);
    EXPECT_EQ(packet.append(big.data(), big.size()), 1400u);
    EXPECT_EQ(packet.append(big.data(), 1), 0u);
    EXPECT_EQ(packet.length(), 1417u);

    NetPkt received(packet.buffer(), false);
    std::vector<std::uint8_t> out(1000);
    EXPECT_EQ(received.read(out.data(), 1000), 1000u);
    EXPECT_EQ(received.read(out.data(), 1000), 400u);
    EXPECT_EQ(received.read(out.data(), 1000), 0u);
}

TEST_F(PacketDefaults, AReceivedLengthBeyondTheDatagramIsDiscarded)
{
    std::vector<std::uint8_t> bytes(17 + 10, 0);
    bytes[0] = 0x65;
    bytes[10] = kPktData;
    bytes[15] = 0xFF;
    bytes[16] = 0xFF; // 65535 payload bytes claimed
    NetPkt packet;
    EXPECT_FALSE(packet.parseReceived(bytes.data(), bytes.size()));
    EXPECT_EQ(packet.kind(), kPktDiscarded);
    std::uint8_t out[8];
    EXPECT_EQ(packet.read(out, sizeof out), 0u);
    EXPECT_FALSE(packet.parseReceived(bytes.data(), 16)); // a short header
}

TEST_F(PacketDefaults, TheFilterTakesTheSessionUntilAMasterIsKnown)
{
    packetHeaderDefaults().sessionId = 0x424A;
    packetHeaderDefaults().masterKnown = false;
    const std::uint8_t masterBytes[6] = {9, 9, 9, 9, 9, 9};
    const std::uint8_t otherBytes[6] = {8, 8, 8, 8, 8, 8};
    std::vector<std::uint8_t> bytes(17, 0);
    auto packetFrom = [&](const std::uint8_t* sender, std::uint16_t session, std::uint8_t marker) {
        bytes[0] = marker;
        bytes[1] = static_cast<std::uint8_t>(session);
        bytes[2] = static_cast<std::uint8_t>(session >> 8);
        std::memcpy(bytes.data() + 4, sender, 6);
        NetPkt p;
        p.parseReceived(bytes.data(), bytes.size());
        return p.isAccepted();
    };
    EXPECT_TRUE(packetFrom(otherBytes, 0x424A, 0x65));
    EXPECT_FALSE(packetFrom(otherBytes, 0x424A, 0x66));
    EXPECT_FALSE(packetFrom(otherBytes, 0x1111, 0x65));
    setMasterNodeId(NodeId(masterBytes));
    EXPECT_FALSE(packetFrom(otherBytes, 0x424A, 0x65));
    EXPECT_TRUE(packetFrom(masterBytes, 0x1111, 0x65));
}

TEST(PacketTag, IsTheHeadOfHmacSha256)
{
    // RFC 4231, test case 2.
    const std::string data = "what do ya want for nothing?";
    std::uint8_t tag[kPacketTagSize];
    packetTag("Jefe", reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), tag);
    const std::uint8_t expected[kPacketTagSize] = {0x5b, 0xdc, 0xc1, 0x46, 0xbf, 0x60, 0x75, 0x4e,
                                                   0x6a, 0x04, 0x24, 0x26, 0x08, 0x95, 0x75, 0xc7};
    EXPECT_EQ(std::memcmp(tag, expected, kPacketTagSize), 0);
}

TEST(IPAddressText, ParsesFourNumbersAndAPort)
{
    struct Case {
        const char* text;
        bool valid;
        std::uint32_t address;
        std::uint16_t port;
    };
    const Case cases[] = {
        {"224.2.0.3:402", true, 0xE0020003, 402},
        {"0.0.0.0:0", true, 0, 0},
        {"1 2 3 4", true, 0x01020304, 0},
        {"0x0A.0.0.1", true, 0x0A000001, 0},
        {"..1.2.3.4..", true, 0x01020304, 0},
        {"1.2.3", false, 0, 0},
        {"1.2.3.4.5.6", false, 0, 0},
        {"256.1.1.1", false, 0, 0},
        {"1.1.1.1:70000", false, 0, 0},
        {"4294967297.0.0.1", false, 0, 0},
    };
    for (const Case& c : cases) {
        IPAddress a;
        if (!c.valid) {
            try {
                a.parse(c.text);
                ADD_FAILURE() << c.text;
            } catch (const AError& error) {
                EXPECT_EQ(error.status(), 140u) << c.text;
            }
            continue;
        }
        a.parse(c.text);
        EXPECT_EQ(a.address, c.address) << c.text;
        EXPECT_EQ(a.port, c.port) << c.text;
    }
    IPAddress a;
    a.parse("224.2.0.3");
    EXPECT_EQ(a.toText(), "224.2.0.3:0");
}

// The node id of a socket over network devices laid out as /sys/class/net
// lays them out: the first Ethernet card's address, else a random one.
TEST(SocketNodeId, IsTheFirstEthernetAddressElseRandom)
{
    namespace fs = std::filesystem;
    struct Device {
        const char* name;
        int index;
        int type; // ARPHRD_*
        const char* address;
    };
    struct Case {
        const char* what;
        std::vector<Device> devices;
        const char* node; // empty: random
    };
    const Case cases[] = {
        {"loopback, then two cards",
         {{"lo", 1, 772, "00:00:00:00:00:00"}, {"eth1", 3, 1, "02:00:00:00:00:03"}, {"eth0", 2, 1, "52:54:00:12:34:56"}},
         "525400123456"},
        {"a card without an address is passed over",
         {{"eth0", 1, 1, "00:00:00:00:00:00"}, {"eth1", 2, 1, "00:1a:2b:3c:4d:5e"}}, "001A2B3C4D5E"},
        {"a dial-up address is passed over",
         {{"ppp0", 1, 1, "44:45:53:54:00:01"}, {"eth0", 2, 1, "00:1a:2b:3c:4d:5f"}}, "001A2B3C4D5F"},
        {"no Ethernet card", {{"lo", 1, 772, "00:00:00:00:00:00"}, {"tun0", 2, 65534, ""}}, ""},
        {"no device at all", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char pattern[] = "/tmp/nodeid-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        const fs::path root = pattern;
        for (const Device& d : c.devices) {
            fs::create_directories(root / d.name);
            std::ofstream(root / d.name / "ifindex") << d.index << "\n";
            std::ofstream(root / d.name / "type") << d.type << "\n";
            std::ofstream(root / d.name / "address") << d.address << "\n";
        }
        Platform::setNetworkDeviceRoot(root.string());
        IPAddress any;
        std::string first;
        std::string second;
        {
            IPSocket socket(any, 1000, 1, any);
            first = socket.getNodeId().text();
            EXPECT_EQ(socket.getNodeId().text(), first) << "kept for the socket";
        }
        {
            IPSocket socket(any, 1000, 1, any);
            second = socket.getNodeId().text();
        }
        Platform::setNetworkDeviceRoot("");
        fs::remove_all(root);
        EXPECT_NE(first, "000000000000");
        if (*c.node != '\0') {
            EXPECT_EQ(first, c.node);
            EXPECT_EQ(second, c.node);
        }
    }
}

} // namespace
} // namespace Tovra
