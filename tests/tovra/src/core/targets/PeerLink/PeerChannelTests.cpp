#include "../../EngineErrorFixture.h"
#include "Support/MemoryPeerChannel.h"
#include "tovra/src/core/targets/PeerLink/McastTransport.h"
#include "tovra/src/core/targets/PeerLink/RemoteComm.h"
#include "tovra/src/core/base/MessageIds/PeerLinkMessageIds.h"
#include "tovra/src/core/base/MessageIds/ScreenMessageIds.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"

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

} // namespace
} // namespace Tovra
