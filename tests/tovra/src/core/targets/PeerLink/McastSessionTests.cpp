// The TovraCast session channel against a test session server: discovery
// on UDP 6666, the TCP service answering the version command, then the
// RML root of tests/tovra/src/rml. The server runs in a network namespace
// of its own (a forked child), so the fixed ports meet nothing else.
// The system's socket headers before the platform's own.
#include "TestSupport/OwnNetwork.h"
#include "tovra/src/rml/TestRmlRoot.h"
#include "tovra/src/rml/TestSessionServer.h"

#include "../../EngineErrorFixture.h"
#include "Platform/IpHelper.h"
#include "Platform/Sockets.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/interface/OperationSetups/OldTovraUI.h"
#include "tovra/src/core/operations/OperationSetup/PeerOperation.h"
#include "tovra/src/core/base/MessageIds/PeerLinkMessageIds.h"
#include "tovra/src/core/targets/PeerLink/McastRemoteComm.h"
#include "tovra/src/core/targets/PeerLink/McastTransport.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace Tovra {
namespace {

using Testing::inOwnNetwork;

using Testing::ServerTurn;
using Testing::TestRmlRoot;
using Testing::TestSessionServer;

class McastSession : public Testing::EngineErrorFixture {
protected:
    void SetUp() override
    {
        EngineErrorFixture::SetUp();
        ASSERT_TRUE(manager().addObject(new Utilities::ConfigurationServer(), false));
        Utilities::ConfigurationRef settings;
        manager().getConfiguration(settings);
        settings.set(Utilities::Keys::kDiscoveryTimeout, 3);
    }
    void TearDown() override
    {
        resetMcastClient();
        EngineErrorFixture::TearDown();
    }
};

std::string errorOf(const std::function<void()>& body)
{
    try {
        body();
    } catch (const GError& e) {
        return std::to_string(e.getType()) + ":" + e.getText();
    }
    return "none";
}

// The session codes 20 to 22 become the multicast connection 16 with their
// transfer mode; 20, the command line's, keeps the mode -JM gave.
TEST_F(McastSession, SessionCodesBecomeTheMulticastConnectionWithTheirMode)
{
    struct Case {
        int code, connection;
        bool multicast;
        int modeBefore, mode;
    };
    for (const Case& c : {Case{10, 10, false, 0, 0}, Case{11, 11, false, 1, 1}, Case{20, 16, true, 0, 0},
                          Case{20, 16, true, 2, 2}, Case{21, 16, true, 0, 1}, Case{22, 16, true, 0, 2}}) {
        Utilities::ConfigurationRef settings;
        manager().getConfiguration(settings);
        settings.set(Utilities::Keys::kSessionName, std::string("@MClab"));
        settings.set(Utilities::Keys::kIsMulticastMode, !c.multicast);
        MCastSetTransferMode(c.modeBefore);
        int connection = c.code;
        std::string session;
        EXPECT_FALSE(prepareRemoteOperation(connection, session)) << c.code;
        EXPECT_EQ(connection, c.connection) << c.code;
        EXPECT_EQ(settings.get(Utilities::Keys::kIsMulticastMode), c.multicast) << c.code;
        EXPECT_EQ(MCastGetTransferMode(), c.mode) << c.code;
        EXPECT_EQ(session, "@MClab");
    }
}

TEST_F(McastSession, SessionNamesJoinDataAndSendLimit)
{
    for (const auto& [name, is] : std::vector<std::pair<std::string, bool>>{
             {"@MClab", true}, {"@mclab", true}, {"@Mc", true}, {"@M", false}, {"MClab", false}, {"c:\\x", false}})
        EXPECT_EQ(isMulticastSessionName(name), is) << name;
    const std::uint8_t mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    std::uint8_t join[kMcastJoinDataSize];
    buildMcastJoinData(mac, 1, join);
    const std::vector<std::uint8_t> expected = {0, 0, 0xFF, 0xFF, 6, 0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E,
                                                0, 0, 0,    0,    0, 0,    0,    0,    0,    0,    1};
    EXPECT_EQ(std::vector<std::uint8_t>(join, join + kMcastJoinDataSize), expected);
    const char byte = 0;
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(MCastSend(&byte, 1), 1);
    const std::string error = errorOf([&] { MCastSend(&byte, 1); });
    EXPECT_EQ(error.rfind("1:", 0), 0u) << error;
    EXPECT_NE(error.find("Max buffers reached for a TovraCasting send."), std::string::npos) << error;
}

TEST_F(McastSession, AbortChoosesTheMessageBySocketError)
{
    struct Case {
        int socketError;
        const char* text;
    };
    for (const Case& c : {Case{WSAECONNRESET, "Connection reset by server with TovraCode 19922\n"},
                          Case{WSAETIMEDOUT, "Connection timed out with TovraCode 19922\n"},
                          Case{WSAECONNABORTED, "Connection timed out with TovraCode 19922\n"},
                          Case{WSAEWOULDBLOCK, "TovraCast Read Error with TovraCode 19922\n"}})
        EXPECT_EQ(errorOf([&] { MCastAbort(19922, c.socketError, ERROR_MCAST_READ_ERROR); }),
                  std::string("2:") + c.text)
            << c.socketError;
}

void directToLoopbackServer()
{
    MCastSetServerAddress("127.0.0.1");
    MCastSetDirectServerMode(1);
    MCastSetTransferMode(2);
}

TEST_F(McastSession, VersionRepliesOfTheServer)
{
    const std::vector<ServerTurn> turns = {
        {ServerTurn::Reply, 6, 0, 801}, {ServerTurn::Reply, 6, 801, 0}, {ServerTurn::Reply, 6, 0, 900},
        {ServerTurn::Reply, 6, 0, 700}, {ServerTurn::Reply, 7, 0, 801}, {ServerTurn::Reply, 6, 0, 0},
        {ServerTurn::HangUp, 0, 0, 0},  {ServerTurn::Reset, 0, 0, 0},
    };
    const std::string result = inOwnNetwork([&] {
        TestSessionServer server(turns, 7000);
        if (!server.ready())
            return std::string("server not ready");
        directToLoopbackServer();
        std::string seen;
        for (std::size_t i = 0; i < turns.size(); ++i) {
            MCastRemoteComm channel;
            if (!channel.connectMaster(nullptr, "@MClab"))
                return seen + "no connection";
            bool answer = false;
            const std::string error = errorOf([&] { answer = channel.checkVersionInfo(); });
            seen += (error == "none" ? std::string(answer ? "true" : "false") : error) + "|";
            seen += std::string(channel.isConnected() ? "connected" : "closed") + "\n";
            channel.shutdown();
        }
        const auto requests = server.requests();
        if (requests.empty() || requests[0].size() != 277 || requests[0][260] != 1)
            seen += "bad discovery request\n";
        for (const auto& command : server.commands())
            if (command != std::vector<std::uint8_t>{0, 8, 0, 0, 0, 0, 0, 0, 0, 0})
                seen += "bad version command\n";
        return seen;
    });
    if (result == "skip")
        GTEST_SKIP() << "no network namespace can be made here";
    const std::string incompatible = "3:TovraCast server is an incompatible version.\n";
    const std::string server = "Please obtain an updated version of the Plavenor Software Tovra TovraCast server";
    EXPECT_EQ(result, "true|connected\n"
                      "true|connected\n" +
                          incompatible + "Please obtain an updated version of Plavenor Software Tovra|connected\n" +
                          incompatible + server + "|connected\n" + incompatible + server +
                          "|connected\n"
                          "false|closed\n"
                          // A hang-up and a reset end the link, no wait.
                          "2:Peer/TovraCasting connection terminated|connected\n"
                          "2:Peer/TovraCasting connection terminated|connected\n");
}

TEST_F(McastSession, ImageDataFlowsOverTheSessionsRmlStream)
{
    const std::string result = inOwnNetwork([] {
        TestRmlRoot root;
        std::vector<std::uint8_t> data(600 * 1024);
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::uint8_t>((i * 131 + i / 977) & 0xFF);
        root.serve(data, TestRmlRoot::Answer::Accept, [](std::size_t n) { return n % 20 == 7; });
        TestSessionServer server({{ServerTurn::Reply, 6, 0, 801}}, root.port());
        directToLoopbackServer();
        // The adapters IP Helper lists: the join data carries the Ethernet one.
        char devices[] = "/tmp/mcast-devices-XXXXXX";
        if (mkdtemp(devices) == nullptr)
            return std::string("no device folder");
        for (const auto& [name, type, address] :
             {std::tuple{"lo", "772", "00:00:00:00:00:00"}, std::tuple{"eth0", "1", "00:1a:2b:3c:4d:5e"}}) {
            std::filesystem::create_directories(std::filesystem::path(devices) / name);
            std::ofstream(std::filesystem::path(devices) / name / "type") << type << "\n";
            std::ofstream(std::filesystem::path(devices) / name / "address") << address << "\n";
        }
        Platform::setNetworkDeviceRoot(devices);
        std::string seen;
        const std::string error = errorOf([&] {
            MCastRemoteComm channel;
            if (!channel.connectMaster(nullptr, "@MClab") || !channel.checkVersionInfo()) {
                seen += "no session\n";
                return;
            }
            channel.switchReadModes(nullptr);
            std::vector<std::uint8_t> got;
            std::uint8_t buffer[8192];
            for (std::uint32_t n; (n = channel.recvBuffer(buffer, sizeof buffer)) > 0;)
                got.insert(got.end(), buffer, buffer + n);
            if (got != data)
                seen += "data differ (" + std::to_string(got.size()) + " bytes)\n";
            channel.transferComplete();
            channel.close_connections();
            channel.shutdown();
        });
        root.join();
        Platform::setNetworkDeviceRoot("");
        std::filesystem::remove_all(devices);
        if (error != "none")
            seen += error + "\n";
        const std::vector<std::uint8_t> mac = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
        if (root.joinData.size() != kMcastJoinDataSize || root.joinData[2] != 0xFF || root.joinData[4] != 6 ||
            root.joinData[21] != 2 || !std::equal(mac.begin(), mac.end(), root.joinData.begin() + 5))
            seen += "bad join data\n";
        if (root.requestMode != 2)
            seen += "mode " + std::to_string(root.requestMode) + "\n";
        if (!root.leafEnded)
            seen += "the leaf did not end its stream\n";
        if (root.resends.load() == 0)
            seen += "nothing was resent\n";
        return seen;
    });
    if (result == "skip")
        GTEST_SKIP() << "no network namespace can be made here";
    EXPECT_EQ(result, "");
}

} // namespace
} // namespace Tovra
