#include "TestSupport/OwnNetwork.h"

#include "../../EngineErrorFixture.h"
#include "../../QuietCloneEngine.h"
#include "Support/MemoryPeerChannel.h"
#include "tovra/src/core/targets/PeerLink/McastTransport.h"
#include "tovra/src/core/targets/PeerLink/RemoteComm.h"
#include "tovra/src/core/base/MessageIds/PeerLinkMessageIds.h"
#include "tovra/src/core/base/MessageIds/ScreenMessageIds.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/targets/PeerLink/TcpTransport.h"
#include "tovra/src/core/targets/PeerLink/TcpipRemoteComm.h"
#include "tovra/src/core/base/InterfaceCallback.h"
#include "Utilities/ConfigurationServer.h"

#include <gtest/gtest.h>

namespace Tovra {
namespace {

using Fuzz::MemoryPeerChannel;

class PeerChannel : public Testing::EngineErrorFixture {};

TEST_F(PeerChannel, HeaderIsBigEndianCommandLengthValue)
{
    MemoryPeerChannel channel;
    const char payload[4] = {'a', 'b', 'c', 'd'};
    channel.sendCommand(24, 5, payload, 4);
    const std::vector<std::uint8_t> expected = {0x00, 0x18, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x05,
                                                'a',  'b',  'c',  'd'};
    EXPECT_EQ(channel.sent(), expected);
    // Both parts in one message: the length is their sum.
    MemoryPeerChannel two;
    two.sendCommand(27, 0, payload, 4, payload, 2);
    EXPECT_EQ(Core::loadBigEndian32(two.sent().data() + 2), 6u);
    EXPECT_EQ(two.sent().size(), 16u);
}

TEST_F(PeerChannel, ReceivingSkipsOtherMessagesAndDropsUnreadPayloads)
{
    MemoryPeerChannel channel;
    channel.queueMessage(24, 0, std::string(65536, 'x'));
    channel.queueMessage(19, 7, "twelve bytes");
    channel.queueMessage(10, 0);
    channel.queueMessage(52, 0, std::string(3, 'y'));
    EXPECT_EQ(channel.recvCommand(19), 12u);
    EXPECT_EQ(channel.receivedHeader().value, 7u);
    char part[8] = {};
    EXPECT_EQ(channel.recvData(part, 4), 4);
    EXPECT_EQ(channel.recvData(part, 8), 8);
    EXPECT_EQ(channel.recvCommand(false), 10u);
    // An empty payload has nothing left to read.
    EXPECT_EQ(channel.recvData(part, -1), 0);
    EXPECT_EQ(channel.recvCommand(false), 52u);
    // Past the payload's end: refused before anything is read.
    try {
        channel.recvData(part, 4);
        ADD_FAILURE() << "no error";
    } catch (const GError& error) {
        EXPECT_EQ(error.getId(), 12004);
    }
    EXPECT_EQ(channel.unread(), 3u);
}

TEST_F(PeerChannel, APeerThatGoesEndsTheLinkWithTheConnectionError)
{
    MemoryPeerChannel channel;
    channel.queue(std::string("\x00\x18\x00", 3));
    try {
        channel.recvCommand(false);
        ADD_FAILURE() << "no error";
    } catch (const GError& error) {
        EXPECT_EQ(error.getType(), GError::System);
        EXPECT_EQ(error.getText(), "Peer/TovraCasting connection terminated");
    }
}

TEST_F(PeerChannel, VersionCheckComparesTextsUpToTheirNul)
{
    const struct {
        std::string reply;
        bool match;
    } cases[] = {
        {std::string("12.0.0.11379\0junk", 17), true},
        {std::string("12.0.0.11378\0", 13), false},
        // Longer than the 112-byte buffer: cut, never overrun.
        {std::string(500, '1'), false},
        {"", false},
    };
    for (const auto& c : cases) {
        MemoryPeerChannel channel;
        channel.queueMessage(8, 0, c.reply);
        channel.queueMessage(10, 0);
        EXPECT_EQ(channel.checkVersionInfo(), c.match) << c.reply.size();
        const auto sent = Fuzz::splitMessages(channel.sent());
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].command, 8u);
        EXPECT_TRUE(sent[0].payload.empty());
        // The rest of a long reply is dropped, the next message read whole.
        EXPECT_EQ(channel.recvCommand(false), 10u);
    }
    MemoryPeerChannel slave;
    slave.sendVersionInfo();
    EXPECT_EQ(Fuzz::splitMessages(slave.sent())[0].payload, std::string("12.0.0.11379\0", 13));
}

// A mismatch is a requester with an OK button under its title, where
// somebody can see one.
TEST_F(PeerChannel, AVersionMismatchIsShownAsAnOkRequesterUnderItsTitle)
{
    struct Shown : QuestionCallback {
        bool canAsk() const override { return true; }
        int textRequester(const char* body, std::uint32_t buttons, std::uint32_t title) override
        {
            text = body;
            buttonsId = buttons;
            titleId = title;
            return 0;
        }
        std::string text;
        std::uint32_t buttonsId = 0;
        std::uint32_t titleId = 0;
    } shown;
    QuestionCallback* before = installQuestionCallback(&shown);
    MemoryPeerChannel channel;
    channel.queueMessage(8, 0, std::string("11.5.0.100\0", 11));
    const bool match = channel.checkVersionInfo();
    installQuestionCallback(before);
    EXPECT_FALSE(match);
    EXPECT_EQ(shown.text, "Secondary reported version 11.5.0.100");
    EXPECT_EQ(shown.buttonsId, BUTTONS_OK);
    EXPECT_EQ(shown.titleId, ERROR_VERSION_MISMATCH);
}

TEST_F(PeerChannel, OnlyTheTcpAndSessionLinkTypesHaveAChannel)
{
    for (int type : {0, 1, 12, 13, 14, 15}) {
        std::unique_ptr<remoteComm> channel(remoteComm::make(type));
        EXPECT_EQ(channel, nullptr) << type;
    }
    std::unique_ptr<remoteComm> tcp(remoteComm::make(11));
    ASSERT_NE(tcp, nullptr);
    EXPECT_EQ(tcp->connectionKind(), kPeerLinkTcp);
    EXPECT_TRUE(tcp->pollWhileWaiting());
    std::unique_ptr<remoteComm> session(remoteComm::make(16));
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->connectionKind(), kPeerLinkMulticast);
    EXPECT_TRUE(session->pollWhileWaiting());
    EXPECT_FALSE(session->connectSlave(nullptr, "@MClab"));
    session.reset();
    resetMcastClient();
}

// The secondary's wait for a primary, cancelled by the user: the status line
// says so, "Connection canceled" is shown, and a run that nobody answers
// ends with the connect error; an interactive one gets false.
TEST_F(PeerChannel, ACancelledSecondaryWaitSaysSoAndFailsABatchRun)
{
    struct Cancels : QuestionCallback {
        bool showConnectRequester(bool, const char*) override { return true; }
        bool connectRequesterCancelled() noexcept override { return true; }
    } cancels;
    struct Shown : InterfaceCallback {
        void showStatusMessage(const char* text) override { lines += std::string(text) + "\n"; }
        std::string lines;
    };
    struct Engine : Testing::QuietCloneEngine {
        void displayMessage(std::uint32_t id, ...) override { ids.push_back(id); }
        std::vector<std::uint32_t> ids;
    };
    ASSERT_TRUE(manager().addObject(new Utilities::ConfigurationServer(), false));
    auto* engine = new Engine();
    ASSERT_TRUE(manager().addObject(engine, false));
    const std::string result = Testing::inOwnNetwork([&] {
        std::string out;
        for (const bool batch : {true, false}) {
            legacyRunFlags().batch = batch;
            cloneArguments().interactiveRun = !batch;
            Shown shown;
            InterfaceCallback* beforeShown = installInterfaceCallback(&shown);
            QuestionCallback* before = installQuestionCallback(&cancels);
            engine->ids.clear();
            TCPIPRemoteComm channel;
            std::string outcome;
            try {
                outcome = channel.connectSlave(nullptr, "") ? "connected" : "false";
            } catch (const GError& error) {
                outcome = std::to_string(error.getType()) + " " + error.getText();
            }
            installQuestionCallback(before);
            installInterfaceCallback(beforeShown);
            const bool interrupted = std::find(engine->ids.begin(), engine->ids.end(),
                                               MSG_NO_CONNECTION_PROCESS_INTERRUPTED) != engine->ids.end();
            out += outcome + (interrupted ? " interrupted\n" : "\n") + shown.lines;
            TcpipFinish();
        }
        return out;
    });
    cloneArguments() = CloneArguments{};
    if (result == "skip")
        GTEST_SKIP() << "no private network namespace can be had here";
    const std::string localOnly =
        "No peer greeting is set (TOVRA_PEER_GREETING): the secondary accepts a primary on 127.0.0.1 only.\n";
    // The interactive run's error goes to its screen, not the status line.
    EXPECT_EQ(result, std::to_string(GError::Usage) + " TCP/IP Secondary Connect Failed interrupted\n" + localOnly +
                          "Connection canceled (" + std::to_string(ERROR_TCPIP_FAILED_TO_CONNECT & 0xFFFF) +
                          ")\nfalse interrupted\n" + localOnly);
}

} // namespace
} // namespace Tovra
