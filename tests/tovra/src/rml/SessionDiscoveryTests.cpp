#include "tovra/src/rml/SessionDiscovery.h"

#include "Core/ByteOrder.h"
#include "Core/Crc32.h"
#include "Platform/IpHelper.h"
#include "tovra/src/rml/RmlLibraryState.h"
#include "UdpResponder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace Tovra {
namespace {

std::vector<std::uint8_t> reply(const std::string& name, std::uint16_t rml, std::uint16_t tcp,
                                std::size_t size = kDiscoveryReplySize)
{
    std::vector<std::uint8_t> bytes(size, 0);
    std::memcpy(bytes.data(), name.data(), std::min(name.size(), std::size_t{255}));
    if (size >= 260) {
        bytes[256] = static_cast<std::uint8_t>(rml >> 8);
        bytes[257] = static_cast<std::uint8_t>(rml);
        bytes[258] = static_cast<std::uint8_t>(tcp >> 8);
        bytes[259] = static_cast<std::uint8_t>(tcp);
    }
    return bytes;
}

TEST(SessionDiscovery, RequestCarriesNameScopeAndDirectFlag)
{
    const auto request = buildDiscoveryRequest("Lab", 0x01020304, true);
    ASSERT_EQ(request.size(), 277u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(request.data())), "Lab");
    EXPECT_EQ(request[3], 0);
    EXPECT_EQ(request[256], 1);
    EXPECT_EQ(request[259], 4);
    EXPECT_EQ(request[260], 1);
    for (std::size_t i = 261; i < 277; ++i)
        EXPECT_EQ(request[i], 0) << i;
    const std::string longName(300, 'x');
    const auto cut = buildDiscoveryRequest(longName.c_str(), 16, false);
    EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(cut.data())), 255u);
    EXPECT_EQ(cut[260], 0);
}

TEST(SessionDiscovery, OnlyAFullReplyOfTheSameNameIsTaken)
{
    struct Case {
        std::vector<std::uint8_t> bytes;
        bool taken;
    };
    const Case cases[] = {
        {reply("LAB", 7777, 6667), true},       {reply("lab", 7777, 6667, 259), false},
        {reply("lab", 7777, 6667, 261), false}, {reply("lab2", 7777, 6667), false},
        {reply("la", 7777, 6667), false},       {reply(std::string(256, 'a'), 1, 2), false},
    };
    for (const Case& c : cases) {
        DiscoveryReply ports;
        EXPECT_EQ(parseDiscoveryReply(c.bytes.data(), c.bytes.size(), "lab", ports), c.taken) << c.bytes.size();
        if (c.taken) {
            EXPECT_EQ(ports.rmlPort, 7777);
            EXPECT_EQ(ports.tcpPort, 6667);
        }
    }
}

TEST(SessionDiscovery, NetbiosNamesOfShortAndLongSessions)
{
    const std::string shortName = netbiosSessionName("Lab");
    EXPECT_EQ(shortName, std::string("lab            \x2C", 16));
    const std::string longName = netbiosSessionName("TwentyCharacterNameX");
    ASSERT_EQ(longName.size(), 16u);
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08X", Core::crc32("twentycharacternamex", 20));
    EXPECT_EQ(longName, "__" + std::string(crc) + "__" + std::string("\x01  \x2C", 4));
}

TEST(SessionDiscovery, NameQueryIsFirstLevelEncoded)
{
    const auto query = buildNetbiosQuery(0x1234, netbiosSessionName("ab"), true);
    ASSERT_EQ(query.size(), 50u);
    const std::uint8_t head[] = {0x12, 0x34, 0x01, 0x10, 0, 1, 0, 0, 0, 0, 0, 0, 0x20};
    EXPECT_EQ(std::memcmp(query.data(), head, sizeof head), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(query.data()) + 13, 4), "GBGC"); // 'a' 'b'
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(query.data()) + 17, 2), "CA");   // ' '
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(query.data()) + 43, 2), "CM");   // 0x2C
    const std::uint8_t tail[] = {0, 0, 0x20, 0, 1};
    EXPECT_EQ(std::memcmp(query.data() + 45, tail, sizeof tail), 0);
    EXPECT_EQ(buildNetbiosQuery(1, "x", false)[3], 0x00);
}

// A positive answer with the given addresses.
std::vector<std::uint8_t> answer(std::size_t addresses, std::uint8_t rcode = 0)
{
    auto bytes = buildNetbiosQuery(7, netbiosSessionName("lab"), false);
    bytes[2] = 0x85;
    bytes[3] = rcode;
    bytes.resize(46);
    const std::uint8_t record[] = {0, 0x20, 0, 1, 0, 0, 0, 60};
    bytes.insert(bytes.end(), record, record + sizeof record);
    const std::size_t length = addresses * 6;
    bytes.push_back(static_cast<std::uint8_t>(length >> 8));
    bytes.push_back(static_cast<std::uint8_t>(length));
    for (std::size_t i = 0; i < addresses; ++i) {
        const std::uint8_t entry[] = {0, 0, 10, 0, 0, static_cast<std::uint8_t>(i + 1)};
        bytes.insert(bytes.end(), entry, entry + sizeof entry);
    }
    return bytes;
}

TEST(SessionDiscovery, NameQueryAnswersGiveTheirAddressesWithinTheRoom)
{
    std::vector<DWORD> found;
    const auto two = answer(2);
    ASSERT_TRUE(parseNetbiosAnswer(two.data(), two.size(), 32, found));
    ASSERT_EQ(found.size(), 2u);
    const auto* b = reinterpret_cast<const std::uint8_t*>(&found[1]);
    EXPECT_EQ(b[0], 10);
    EXPECT_EQ(b[3], 2);

    auto refused = answer(1, 3);
    EXPECT_FALSE(parseNetbiosAnswer(refused.data(), refused.size(), 32, found));
    auto crowded = answer(3);
    EXPECT_FALSE(parseNetbiosAnswer(crowded.data(), crowded.size(), 2, found));
    auto cut = answer(2);
    cut.resize(cut.size() - 1);
    EXPECT_FALSE(parseNetbiosAnswer(cut.data(), cut.size(), 32, found)); // length beyond the datagram
    auto wrongType = answer(1);
    wrongType[47] = 0x21;
    EXPECT_FALSE(parseNetbiosAnswer(wrongType.data(), wrongType.size(), 32, found));
    auto unterminated = answer(0);
    unterminated.resize(45);
    EXPECT_FALSE(parseNetbiosAnswer(unterminated.data(), unterminated.size(), 32, found));
}

TEST(SessionDiscovery, DialUpVirtualAndLocallyAdministeredAdaptersAreSkipped)
{
    struct Case {
        std::uint8_t address[6];
        bool allowVirtual;
        bool excluded;
    };
    const Case cases[] = {
        {{0x02, 0x11, 0x22, 0x33, 0x44, 0x55}, true, true},  {{0x44, 0x45, 0x53, 0x54, 0x00, 0x00}, true, true},
        {{0x00, 0x00, 0x4C, 0x4F, 0x4F, 0x50}, true, true},  {{0x00, 0x50, 0x56, 0x01, 0x02, 0x03}, false, true},
        {{0x00, 0x50, 0x56, 0x01, 0x02, 0x03}, true, false}, {{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(excludedAdapterAddress(c.address, 6, c.allowVirtual), c.excluded) << int(c.address[0]);
    const std::uint8_t shortAddress[4] = {0x00, 0x1A, 0x2B, 0x3C};
    EXPECT_TRUE(excludedAdapterAddress(shortAddress, 4, true));
}

// The adapters IP Helper lists (a folder laid out as /sys/class/net): the
// first real Ethernet address is the one the session's join data carries.
TEST(SessionDiscovery, AdapterAddressesComeFromTheNetworkDevicesFiltered)
{
    char pattern[] = "/tmp/adapters-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path root = pattern;
    struct Device {
        const char* name;
        int index;
        int type;
        const char* address;
    };
    for (const Device& d : {Device{"lo", 1, 772, "00:00:00:00:00:00"}, Device{"veth0", 2, 1, "02:42:ac:11:00:02"},
                            Device{"vm0", 3, 1, "00:50:56:01:02:03"}, Device{"ppp0", 4, 512, "00:1a:2b:00:00:01"},
                            Device{"eth0", 5, 1, "00:1a:2b:3c:4d:5e"}, Device{"eth1", 6, 1, "00:1a:2b:3c:4d:5f"}}) {
        std::filesystem::create_directories(root / d.name);
        std::ofstream(root / d.name / "ifindex") << d.index << "\n";
        std::ofstream(root / d.name / "type") << d.type << "\n";
        std::ofstream(root / d.name / "address") << d.address << "\n";
    }
    Platform::setNetworkDeviceRoot(root.string());
    struct Collect : AdapterAddressVisitor {
        void visit(const std::uint8_t* address, std::size_t length) override
        {
            char text[32];
            std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X/%zu", address[0], address[1], address[2],
                          address[3], address[4], address[5], length);
            seen.push_back(text);
        }
        std::vector<std::string> seen;
    };
    Collect strict;
    EXPECT_TRUE(enumerateAdapterAddresses(strict, false));
    Collect loose;
    EXPECT_TRUE(enumerateAdapterAddresses(loose, true));
    std::filesystem::remove_all(root);
    Collect none;
    EXPECT_FALSE(enumerateAdapterAddresses(none, true));
    Platform::setNetworkDeviceRoot("");
    EXPECT_EQ(strict.seen, (std::vector<std::string>{"001A2B3C4D5E/6", "001A2B3C4D5F/6"}));
    EXPECT_EQ(loose.seen, (std::vector<std::string>{"005056010203/6", "001A2B3C4D5E/6", "001A2B3C4D5F/6"}));
    EXPECT_TRUE(none.seen.empty());
}

class LoopbackDiscovery : public ::testing::Test {
protected:
    void SetUp() override
    {
        WSADATA data;
        ASSERT_EQ(WSAStartup(0x0202, &data), 0);
    }
    void TearDown() override { WSACleanup(); }
};

TEST_F(LoopbackDiscovery, DirectRequestSkipsWrongRepliesAndTakesTheServersPorts)
{
    SOCKET server = Winsock::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    SOCKADDR_IN address{};
    address.sin_family = AF_INET;
    address.sin_port = Core::byteSwap16(kDiscoveryPort);
    address.sin_addr = Winsock::inet_addr("127.0.0.1");
    if (Winsock::bind(server, &address, sizeof address) != 0) {
        Winsock::closesocket(server);
        GTEST_SKIP() << "UDP port 6666 on loopback is taken";
    }
    std::vector<std::uint8_t> seen;
    std::thread responder = Testing::answerOnce(server, seen, [](const std::vector<std::uint8_t>&) {
        return std::vector<std::vector<std::uint8_t>>{reply("lab", 1, 2, 259), reply("other", 3, 4),
                                                      std::vector<std::uint8_t>(600, 1), reply("LAB", 7000, 7001)};
    });
    const Testing::Discovered d = Testing::discover("lab", "127.0.0.1", 3);
    responder.join();
    Winsock::closesocket(server);
    ASSERT_TRUE(d.found);
    EXPECT_EQ(Core::byteSwap16(d.session.sin_port), 7000);
    EXPECT_EQ(Core::byteSwap16(d.tcp.sin_port), 7001);
    EXPECT_EQ(d.tcp.sin_addr, Winsock::inet_addr("127.0.0.1"));
    ASSERT_EQ(seen.size(), 277u);
    EXPECT_EQ(seen[260], 1);
}

TEST_F(LoopbackDiscovery, InvalidServerAddressAndAFailingHookEndTheDiscovery)
{
    SOCKADDR_IN session{};
    SOCKADDR_IN tcp{};
    int sessionLength = sizeof session;
    int tcpLength = sizeof tcp;
    std::uint8_t buffer[kDiscoveryReplySize];
    rmlSetBlockingHook([] { return false; });
    EXPECT_FALSE(rmlDiscoverSession("lab", nullptr, "not-an-address", &session, &sessionLength, &tcp, &tcpLength,
                                    buffer, 16, 30));
    rmlSetBlockingHook(nullptr);
}

TEST_F(LoopbackDiscovery, LocalAddressesAndInterfacesAreTheMachines)
{
    std::vector<DWORD> addresses;
    ASSERT_EQ(rmlGetLocalInterfaces(addresses), 0);
    ASSERT_FALSE(addresses.empty());
    EXPECT_NE(addresses[0], Winsock::inet_addr("127.0.1.1"));
    std::vector<InterfaceEntry> entries;
    ASSERT_TRUE(rmlGetInterfaceList(entries));
    EXPECT_LE(entries.size(), 16u);
}

} // namespace
} // namespace Tovra
