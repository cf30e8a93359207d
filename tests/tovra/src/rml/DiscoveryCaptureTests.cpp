// Session discovery on the wire, in a network namespace of its own with one
// veth cable: the group requests nobody answers, then the NetBIOS query,
// whose answer names the server that takes the direct request. Captured
// with tcpdump -w and read back from the capture file.
#include "TestSupport/OwnNetwork.h"

#include <csignal>
#include <fcntl.h>

#include "Core/ByteOrder.h"
#include "Platform/IpHelper.h"
#include "tovra/src/rml/SessionDiscovery.h"
#include "UdpResponder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

namespace Tovra {
namespace {

namespace fs = std::filesystem;

struct Datagram {
    std::uint32_t destination = 0; // network order
    std::uint16_t port = 0;
    std::uint8_t ttl = 0;
    std::vector<std::uint8_t> payload;
};

// The UDP datagrams, from a capture file of tcpdump -i any (pcap,
// Linux cooked headers of either version).
std::vector<Datagram> readCapture(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    std::vector<Datagram> found;
    if (bytes.size() < 24 || Core::loadLittleEndian32(bytes.data()) != 0xA1B2C3D4u)
        return found;
    const std::uint32_t link = Core::loadLittleEndian32(bytes.data() + 20);
    const std::size_t cooked = link == 113 ? 16 : link == 276 ? 20 : 0;
    if (cooked == 0)
        return found;
    for (std::size_t at = 24; at + 16 <= bytes.size();) {
        const std::size_t length = Core::loadLittleEndian32(bytes.data() + at + 8);
        const std::uint8_t* frame = bytes.data() + at + 16;
        at += 16 + length;
        if (at > bytes.size() || length < cooked + 20 + 8)
            continue;
        const std::uint16_t protocol = Core::loadBigEndian16(frame + (link == 113 ? 14 : 0));
        // Each datagram once: as it leaves a cable, or as loopback takes it in.
        const std::uint8_t direction = link == 113 ? frame[1] : frame[10];
        const bool loopback = Core::loadBigEndian16(frame + (link == 113 ? 2 : 8)) == 772;
        if (protocol != 0x0800 || direction != (loopback ? 0 : 4))
            continue;
        const std::uint8_t* ip = frame + cooked;
        const std::size_t header = (ip[0] & 0x0F) * 4u;
        if (ip[9] != 17 || length < cooked + header + 8)
            continue;
        const std::uint8_t* udp = ip + header;
        const std::size_t udpLength = Core::loadBigEndian16(udp + 4);
        if (udpLength < 8 || cooked + header + udpLength > length)
            continue;
        Datagram d;
        std::memcpy(&d.destination, ip + 16, 4);
        d.port = Core::loadBigEndian16(udp + 2);
        d.ttl = ip[8];
        d.payload.assign(udp + 8, udp + udpLength);
        found.push_back(d);
    }
    return found;
}

SOCKET boundUdp(std::uint16_t port)
{
    SOCKET s = Winsock::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    SOCKADDR_IN address{};
    address.sin_family = AF_INET;
    address.sin_port = Core::byteSwap16(port);
    if (s != INVALID_SOCKET && Winsock::bind(s, &address, sizeof address) != 0) {
        Winsock::closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

// The NetBIOS name "labsession" padded to 15 with type 0x2C, first-level
// encoded.
std::vector<std::uint8_t> encodedName()
{
    std::string name = "labsession";
    name.resize(15, ' ');
    name.push_back('\x2C');
    std::vector<std::uint8_t> out = {0x20};
    for (unsigned char c : name) {
        out.push_back(static_cast<std::uint8_t>('A' + (c >> 4)));
        out.push_back(static_cast<std::uint8_t>('A' + (c & 0x0F)));
    }
    out.push_back(0);
    return out;
}

std::string discoverOnTheWire(const fs::path& folder)
{
    if (std::system("ip link add v0 type veth peer name v1 && ip addr add 198.18.0.1/24 brd + dev v0 && "
                    "ip link set v0 up && ip link set v1 up && ip route add 224.0.0.0/4 dev v0") != 0)
        return "skip";
    // No adapters from IP Helper: the query is broadcast on the interfaces.
    Platform::setNetworkDeviceRoot((folder / "no-devices").string());
    const std::string capture = (folder / "discovery.pcap").string();
    const std::string err = (folder / "tcpdump.err").string();
    const pid_t dump = ::fork();
    if (dump == 0) {
        const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 2);
        ::execlp("tcpdump", "tcpdump", "-i", "any", "-n", "-U", "--immediate-mode", "-w", capture.c_str(), "udp",
                 nullptr);
        ::_exit(127);
    }
    // tcpdump says "listening" once its capture runs; a loaded machine may
    // take a while to start it.
    for (int i = 0; i < 400; ++i) {
        std::ifstream in(err);
        const std::string text(std::istreambuf_iterator<char>(in), {});
        if (text.find("listening") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    WSADATA data;
    WSAStartup(0x0202, &data);
    SOCKET names = boundUdp(kNetbiosPort);
    SOCKET server = boundUdp(kDiscoveryPort);
    std::vector<std::uint8_t> query;
    std::vector<std::uint8_t> direct;
    std::thread netbios = Testing::answerOnce(names, query, [](const std::vector<std::uint8_t>& q) {
        std::vector<std::uint8_t> a = {q.size() > 1 ? q[0] : std::uint8_t{0},
                                       q.size() > 1 ? q[1] : std::uint8_t{0},
                                       0x85,
                                       0x00,
                                       0,
                                       0,
                                       0,
                                       1,
                                       0,
                                       0,
                                       0,
                                       0};
        const auto name = encodedName();
        a.insert(a.end(), name.begin(), name.end());
        for (std::uint8_t b : {0x00, 0x20, 0x00, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x06, 0x00, 0x00, 198, 18, 0, 1})
            a.push_back(b);
        return std::vector<std::vector<std::uint8_t>>{a};
    });
    std::thread discovery = Testing::answerOnce(server, direct, [](const std::vector<std::uint8_t>&) {
        std::vector<std::uint8_t> reply(kDiscoveryReplySize, 0);
        std::memcpy(reply.data(), "LabSession", 10);
        Core::storeBigEndian16(reply.data() + 256, 7000);
        Core::storeBigEndian16(reply.data() + 258, 7001);
        return std::vector<std::vector<std::uint8_t>>{reply};
    });
    // The four group requests and the name query fit in five seconds; the
    // answer to the name query ends the search, so a longer limit changes
    // nothing but room for a loaded machine's late wake-ups.
    const Testing::Discovered d = Testing::discover("LabSession", nullptr, 30);
    netbios.join();
    discovery.join();
    Winsock::closesocket(names);
    Winsock::closesocket(server);
    WSACleanup();
    Platform::setNetworkDeviceRoot("");
    // tcpdump writes each datagram as it reads it (-U) but drops what it has
    // not read when stopped: wait until the last one sent is in the file.
    const auto wroteDirectRequest = [&] {
        for (const Datagram& g : readCapture(capture))
            if (g.port == kDiscoveryPort && g.destination == Winsock::inet_addr("198.18.0.1"))
                return true;
        return false;
    };
    for (int i = 0; i < 200 && !wroteDirectRequest(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::kill(dump, SIGINT);
    int status = 0;
    ::waitpid(dump, &status, 0);

    const std::vector<Datagram> datagrams = readCapture(capture);
    if (datagrams.empty()) {
        std::ifstream in(err);
        return "no capture: " + std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::ostringstream seen;
    seen << (d.found ? "found" : "not found") << " " << Core::byteSwap16(d.session.sin_port) << " "
         << Core::byteSwap16(d.tcp.sin_port) << (d.tcp.sin_addr == Winsock::inet_addr("198.18.0.1") ? " at server" : "")
         << "\n";
    std::vector<std::uint8_t> group(277, 0);
    std::memcpy(group.data(), "LabSession", 10);
    group[259] = 16;
    std::vector<std::uint8_t> straight = group;
    straight[260] = 1;
    std::vector<std::uint8_t> nameQuery = {0, 0, 0x01, 0x10, 0, 1, 0, 0, 0, 0, 0, 0};
    const auto name = encodedName();
    nameQuery.insert(nameQuery.end(), name.begin(), name.end());
    for (std::uint8_t b : {0x00, 0x20, 0x00, 0x01})
        nameQuery.push_back(b);
    for (const Datagram& d : datagrams) {
        if (d.port == kDiscoveryPort && d.destination == Winsock::inet_addr("224.77.0.0"))
            seen << "group request" << (d.payload == group ? "" : " (bytes differ)") << " ttl " << int(d.ttl) << "\n";
        else if (d.port == kDiscoveryPort && d.destination == Winsock::inet_addr("198.18.0.1") &&
                 d.payload.size() == 277)
            seen << "direct request" << (d.payload == straight ? "" : " (bytes differ)") << "\n";
        else if (d.port == kNetbiosPort && d.destination == Winsock::inet_addr("198.18.0.255")) {
            std::vector<std::uint8_t> withoutId = d.payload;
            if (withoutId.size() >= 2)
                withoutId[0] = withoutId[1] = 0;
            seen << "name query " << d.payload.size() << (withoutId == nameQuery ? "" : " (bytes differ)") << "\n";
        }
    }
    return seen.str();
}

TEST(DiscoveryOnTheWire, GroupRequestsThenANameQueryThenTheServerItNames)
{
    if (std::system("command -v tcpdump >/dev/null && command -v ip >/dev/null") != 0)
        GTEST_SKIP() << "tcpdump or ip is not installed";
    char pattern[] = "/tmp/discovery-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    const std::string result = Testing::inOwnNetwork([&] { return discoverOnTheWire(folder); });
    fs::remove_all(folder);
    if (result == "skip")
        GTEST_SKIP() << "no network namespace with a veth cable can be made here";
    if (result.rfind("no capture: ", 0) == 0)
        GTEST_SKIP() << "tcpdump captures nothing in this namespace (" << result << ")";
    EXPECT_EQ(result, "found 7000 7001 at server\n"
                      "group request ttl 16\n"
                      "group request ttl 16\n"
                      "group request ttl 16\n"
                      "group request ttl 16\n"
                      "name query 50\n"
                      "direct request\n");
}

} // namespace
} // namespace Tovra
