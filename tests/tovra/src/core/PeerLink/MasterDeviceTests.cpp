/*
 * Drives the master side of the peer link over a channel held in memory, with the test playing the
 * slave. Replies are queued before the call that will read them, and what the master sent is split
 * into messages and checked afterwards. The cases cover the limits on reply sizes and the way
 * failed writes, which get no answer of their own, surface at a later request.
 */
#include "../EngineErrorFixture.h"
#include "../ErrorCodeOf.h"
#include "Core/Exception.h"
#include "Support/MemoryPeerChannel.h"
#include "tovra/src/core/MessageIds/PeerLinkMessageIds.h"
#include "tovra/src/core/PeerDisks/RemoteMasterDeviceCommand.h"
#include "tovra/src/core/PeerLink/PeerCommands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

namespace Tovra {
namespace {

using Fuzz::MemoryPeerChannel;
using Fuzz::splitMessages;

class MasterDevice : public Testing::EngineErrorFixture {
protected:
    void SetUp() override
    {
        EngineErrorFixture::SetUp();
        master_.setRemoteComm(&channel_);
    }
    void TearDown() override
    {
        // The device lets go of the channel before the base fixture is torn down.
        master_.setRemoteComm(nullptr);
        EngineErrorFixture::TearDown();
    }

    MemoryPeerChannel channel_;
    remoteMasterDeviceCommand master_;
};

// What the slave answers is cut to what the caller has room for.
TEST_F(MasterDevice, AnswersAreBoundedByTheCallersBuffer)
{
    channel_.queueMessage(PeerCommand::kGetCwd, 0, std::string(100, 'd'));
    char folder[16];
    std::memset(folder, '#', sizeof folder);
    master_.GetCwd(folder, 10);
    // Ten bytes of room hold nine characters and the terminator, out of the 100 that were sent;
    // the '#' at index 10 shows that nothing was written past them.
    EXPECT_EQ(std::string(folder), std::string(9, 'd'));
    EXPECT_EQ(folder[10], '#');
    // The request says how much room there is.
    const auto asked = splitMessages(channel_.sent());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].value, 10u);

    // A length claimed beyond the reply's own bytes reads only those.
    channel_.queueMessage(PeerCommand::kGetLastError, 1000, "disk full");
    // Queued right behind the nine bytes of "disk full": reading the claimed 1000 bytes would
    // swallow this reply too.
    channel_.queueMessage(PeerCommand::kNumDrives, 7);
    const auto error = master_.GetLastError();
    ASSERT_NE(error, nullptr);
    std::ostringstream text;
    error->write(text);
    EXPECT_NE(text.str().find("disk full"), std::string::npos) << text.str();
    EXPECT_EQ(master_.NumDrives(), 7u) << "the next reply is read whole";
}

// Writes go unanswered; a failure the slave kept fails the operation at the
// next answer, with the slave's reason.
TEST_F(MasterDevice, AWriteTheSlaveCouldNotDoFailsTheOperation)
{
    // No reply is queued, so the full count of 4 comes back before anything is known about the
    // write.
    EXPECT_EQ(master_.Write("abcd", 4), 4);
    // The seek answer carries the failure in its value, and the eight zero bytes fill the place of
    // the position.
    channel_.queueMessage(PeerCommand::kLseek, PeerCommand::kWriteFailed, std::string(8, '\0'));
    // The text has 38 characters; the explicit length 39 keeps the terminating zero, which a plain
    // string literal argument would lose.
    channel_.queueMessage(PeerCommand::kGetLastError, 39, std::string("There is not enough space on the disk.\0", 39));
    const GError error = Testing::errorOf([this] { master_.Close(); });
    EXPECT_EQ(error.getId(), static_cast<int>(ERROR_PEER_WRITE_FAILED));
    EXPECT_NE(error.getText().find("There is not enough space on the disk."), std::string::npos) << error.getText();
    const auto sent = splitMessages(channel_.sent());
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0].command, PeerCommand::kWrite);
    // The data follows four zero bytes in the payload.
    EXPECT_EQ(sent[0].payload, std::string(4, '\0') + "abcd");
    EXPECT_EQ(sent[1].command, PeerCommand::kLseek) << "the close first asks whether the writes were done";

    // The sector write check of the disk side.
    channel_.queueMessage(PeerCommand::kReadSectors, PeerCommand::kSyncWriteFailed);
    // The slave gives no reason this time, and the operation must still fail with the same error
    // code.
    channel_.queueMessage(PeerCommand::kGetLastError, 0);
    EXPECT_EQ(Testing::errorCodeOf([this] { master_.SyncWrites(); }), static_cast<int>(ERROR_PEER_WRITE_FAILED));
}

TEST_F(MasterDevice, WritesConfirmedByASeekCloseWithoutAsking)
{
    master_.Write("abcd", 4);
    // A value of 0 in place of kWriteFailed confirms the earlier write.
    channel_.queueMessage(PeerCommand::kLseek, 0, std::string(8, '\0'));
    EXPECT_EQ(master_.Lseek(0, 0), 0);
    EXPECT_TRUE(master_.Close());
    const auto sent = splitMessages(channel_.sent());
    // Write, seek and close, with no second seek: the answered one already settled the write, so
    // Close has nothing left to ask.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].command, PeerCommand::kClose);
}

} // namespace
} // namespace Tovra
