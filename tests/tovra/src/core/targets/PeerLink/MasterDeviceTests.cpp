#include "../../EngineErrorFixture.h"
#include "../../ErrorCodeOf.h"
#include "../../QuietCloneEngine.h"
#include "Core/Exception.h"
#include "Support/MemoryPeerChannel.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/base/MessageIds/PeerLinkMessageIds.h"
#include "tovra/src/core/network/PeerDisks/RemoteMasterDeviceCommand.h"
#include "tovra/src/core/targets/PeerLink/PeerCommands.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/run/RunOptions/SessionState.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>

namespace Tovra {
namespace {

using Fuzz::MemoryPeerChannel;
using Fuzz::splitMessages;

// A point of the operation on the device: its writes carry its progress.
class PointOn : public ClonePoint {
public:
    explicit PointOn(deviceCommand* device) : device_(device) {}
    deviceCommand* getDevice() const override { return device_; }

private:
    deviceCommand* device_;
};

class MasterDevice : public Testing::EngineErrorFixture {
protected:
    void SetUp() override
    {
        EngineErrorFixture::SetUp();
        master_.setRemoteComm(&channel_);
        ASSERT_TRUE(manager().addObject(new Utilities::ConfigurationServer(), false));
        engine_ = new Testing::QuietCloneEngine();
        ASSERT_TRUE(manager().addObject(engine_, false));
        point_ = std::make_unique<PointOn>(&master_);
        engine_->destination = point_.get();
    }
    void TearDown() override
    {
        master_.setRemoteComm(nullptr);
        point_.reset();
        EngineErrorFixture::TearDown();
    }

    MemoryPeerChannel channel_;
    remoteMasterDeviceCommand master_;
    std::unique_ptr<PointOn> point_;
    Testing::QuietCloneEngine* engine_ = nullptr;
};

// The percentage done of the point on the device travels with each write:
// the source's when it is on the device, else the destination's; with no
// point on the device nothing is written.
TEST_F(MasterDevice, AWriteCarriesThePercentageDoneOfThePointOnTheDevice)
{
    PointOn elsewhere(nullptr);
    const struct {
        ClonePoint* source;
        ClonePoint* destination;
        std::uint64_t total, done;
        std::int32_t accepted;
        std::uint32_t percentage;
    } cases[] = {
        {nullptr, point_.get(), 400, 100, 4, 25},
        {point_.get(), &elsewhere, 3, 2, 4, 66},
        {&elsewhere, point_.get(), 0, 5, 4, 0},
        {nullptr, point_.get(), 10, 0, 4, 0},
        {&elsewhere, nullptr, 10, 5, 0, 0},
        {nullptr, nullptr, 10, 5, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.percentage);
        channel_.clearSent();
        engine_->source = c.source;
        engine_->destination = c.destination;
        point_->setProgressTotal(c.total);
        point_->setProgressDone(c.done);
        EXPECT_EQ(master_.Write("abcd", 4), c.accepted);
        const auto sent = splitMessages(channel_.sent());
        if (c.accepted == 0) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].command, PeerCommand::kWrite);
        ASSERT_EQ(sent[0].payload.size(), 8u);
        EXPECT_EQ(Core::loadBigEndian32(reinterpret_cast<const std::uint8_t*>(sent[0].payload.data())), c.percentage);
        EXPECT_EQ(sent[0].payload.substr(4), "abcd");
    }
}

// What the slave answers is cut to what the caller has room for.
TEST_F(MasterDevice, AnswersAreBoundedByTheCallersBuffer)
{
    channel_.queueMessage(PeerCommand::kGetCwd, 0, std::string(100, 'd'));
    char folder[16];
    std::memset(folder, '#', sizeof folder);
    master_.GetCwd(folder, 10);
    EXPECT_EQ(std::string(folder), std::string(9, 'd'));
    EXPECT_EQ(folder[10], '#');
    // The request says how much room there is.
    const auto asked = splitMessages(channel_.sent());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].value, 10u);

    // A length claimed beyond the reply's own bytes reads only those.
    channel_.queueMessage(PeerCommand::kGetLastError, 1000, "disk full");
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
    EXPECT_EQ(master_.Write("abcd", 4), 4);
    channel_.queueMessage(PeerCommand::kLseek, PeerCommand::kWriteFailed, std::string(8, '\0'));
    channel_.queueMessage(PeerCommand::kGetLastError, 39, std::string("There is not enough space on the disk.\0", 39));
    const GError error = Testing::errorOf([this] { master_.Close(); });
    EXPECT_EQ(error.getId(), static_cast<int>(ERROR_PEER_WRITE_FAILED));
    EXPECT_NE(error.getText().find("There is not enough space on the disk."), std::string::npos) << error.getText();
    const auto sent = splitMessages(channel_.sent());
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0].command, PeerCommand::kWrite);
    EXPECT_EQ(sent[0].payload, std::string(4, '\0') + "abcd");
    EXPECT_EQ(sent[1].command, PeerCommand::kLseek) << "the close first asks whether the writes were done";

    // The sector write check of the disk side.
    channel_.queueMessage(PeerCommand::kReadSectors, PeerCommand::kSyncWriteFailed);
    channel_.queueMessage(PeerCommand::kGetLastError, 0);
    EXPECT_EQ(Testing::errorCodeOf([this] { master_.SyncWrites(); }), static_cast<int>(ERROR_PEER_WRITE_FAILED));
}

// A request while the slave streams the image stops the stream (one the
// slave does not answer, a sector write, after a write check): what the
// slave sent before the answer is kept for the reads that follow, which
// start the stream again.
TEST_F(MasterDevice, ASectorCommandDuringAStreamKeepsWhatTheSlaveHadSent)
{
    channel_.setPollWhileWaiting(true);
    master_.SwitchReadModes();
    channel_.queueMessage(PeerCommand::kRead, 0, "abcdef");
    channel_.queueMessage(PeerCommand::kRead, 0, "ghij");
    channel_.queueMessage(PeerCommand::kReadSectors, 0, std::string(4096, 'S'));
    channel_.queueMessage(PeerCommand::kRead, 0, "klmn");
    channel_.queueMessage(PeerCommand::kRead, 0, "op");
    channel_.queueMessage(PeerCommand::kReadSectors, PeerCommand::kSyncClean);
    channel_.queueMessage(PeerCommand::kRead, 0);

    char text[16] = {};
    ASSERT_EQ(master_.Read(text, 3), 3);
    EXPECT_EQ(std::string(text, 3), "abc");
    std::string sector(4096, '\0');
    EXPECT_EQ(master_.ReadDiskSectorsNoCache(0, 5, sector.data(), 1, 4096, 0), 0u);
    EXPECT_EQ(sector, std::string(4096, 'S'));
    ASSERT_EQ(master_.Read(text, 9), 9);
    EXPECT_EQ(std::string(text, 9), "defghijkl");
    EXPECT_FALSE(master_.WriteDiskSectorsNoCache(0, 9, std::string(4096, 'W').data(), 1, 4096, 0));
    ASSERT_EQ(master_.Read(text, 10), 4) << "the stream's end ends the read";
    EXPECT_EQ(std::string(text, 4), "mnop");
    EXPECT_EQ(channel_.unread(), 0u);

    const auto sent = splitMessages(channel_.sent());
    const std::vector<std::pair<std::uint16_t, std::uint32_t>> expected = {
        {PeerCommand::kSwitchReadModes, 0}, {PeerCommand::kRead, 0},       {PeerCommand::kReadSectors, 4096},
        {PeerCommand::kRead, 0},            {PeerCommand::kReadSectors, 0}, {PeerCommand::kWriteSectors, 4096},
        {PeerCommand::kRead, 0}};
    ASSERT_EQ(sent.size(), expected.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sent[i].command, expected[i].first);
        EXPECT_EQ(sent[i].value, expected[i].second);
    }
    EXPECT_EQ(sent[1].payload, std::string(4, '\xFF')) << "the stream starts";
    EXPECT_EQ(sent[3].payload, std::string(4, '\xFF')) << "and starts again where it stopped";
    EXPECT_EQ(sent[5].payload.size(), PeerCommand::kSectorRequest + 4096u);
}

TEST_F(MasterDevice, WritesConfirmedByASeekCloseWithoutAsking)
{
    master_.Write("abcd", 4);
    channel_.queueMessage(PeerCommand::kLseek, 0, std::string(8, '\0'));
    EXPECT_EQ(master_.Lseek(0, 0), 0);
    EXPECT_TRUE(master_.Close());
    const auto sent = splitMessages(channel_.sent());
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].command, PeerCommand::kClose);
}

// A link already gone: every send fails.
class GoneChannel : public MemoryPeerChannel {
public:
    void send(const void*, std::uint32_t, const void*, std::uint32_t, const void*, std::uint32_t) override
    {
        raiseSystemError(static_cast<int>(ERROR_TCPIP_SEND_FAILED));
    }
};

// Its end says goodbye to the slave over a link that is gone: dropped on
// purpose that is the caller's error; dropped by the point's end while the
// error that ended the link unwinds, it is swallowed and the first goes on.
TEST_F(MasterDevice, APointEndingWhileAnErrorUnwindsOutlivesTheGoneLink)
{
    {
        ClonePoint point;
        auto* device = new remoteMasterDeviceCommand();
        device->setRemoteComm(new GoneChannel());
        point.setDevice(device, true);
        EXPECT_EQ(Testing::errorCodeOf([&] { point.reset(true); }), static_cast<int>(ERROR_TCPIP_SEND_FAILED));
        EXPECT_EQ(point.getDevice(), nullptr);
    }
    const int code = Testing::errorCodeOf([] {
        ClonePoint point;
        auto* device = new remoteMasterDeviceCommand();
        device->setRemoteComm(new GoneChannel());
        point.setDevice(device, true);
        raiseSystemError(static_cast<int>(ERROR_PEER_CONNECTION_TERMINATED));
    });
    EXPECT_EQ(code, static_cast<int>(ERROR_PEER_CONNECTION_TERMINATED));
}

// The session server's answer to the transfer option: 256 bytes of command
// text, the partition and the throttle rate.
class SessionMasterDevice : public Testing::EngineErrorFixture {
protected:
    class SessionChannel : public MemoryPeerChannel {
    public:
        int connectionKind() const override { return kPeerLinkMulticast; }
    };
    void SetUp() override
    {
        EngineErrorFixture::SetUp();
        ASSERT_TRUE(manager().addObject(new Utilities::ConfigurationServer(), false));
        master_.setRemoteComm(&channel_);
        cloneArguments() = CloneArguments{};
        sessionSwitchState() = SessionSwitchState{};
    }
    void TearDown() override
    {
        master_.setRemoteComm(nullptr);
        cloneArguments() = CloneArguments{};
        sessionSwitchState() = SessionSwitchState{};
        EngineErrorFixture::TearDown();
    }
    void answer(std::uint32_t value, const std::string& text, std::uint32_t partition, std::uint32_t rate)
    {
        std::string payload(264, '\0');
        payload.replace(0, text.size(), text);
        Core::storeBigEndian32(reinterpret_cast<std::uint8_t*>(payload.data()) + 256, partition);
        Core::storeBigEndian32(reinterpret_cast<std::uint8_t*>(payload.data()) + 260, rate);
        channel_.queueMessage(PeerCommand::kGetTransferOption, value, payload);
    }
    Utilities::ConfigurationRef settings()
    {
        Utilities::ConfigurationRef store;
        manager().getConfiguration(store);
        return store;
    }

    SessionChannel channel_;
    remoteMasterDeviceCommand master_;
};

TEST_F(SessionMasterDevice, TheServerChoosesTheOperationAndTheRate)
{
    const struct {
        std::uint32_t value;
        std::uint32_t partition;
        int option;
    } cases[] = {{1, 0, 42}, {2, 3, 52}, {3, 0, 41}, {4, 0, 51}};
    for (const auto& c : cases) {
        answer(c.value, "-clone,mode=restore,src=@MClab,dst=1 -batch -sure", c.partition, 120);
        EXPECT_EQ(master_.GetTransferOption(), c.option) << c.value;
        EXPECT_EQ(channel_.throttleRate(), 120u);
        EXPECT_EQ(cloneArguments().serverCloneText, "-clone,mode=restore,src=@MClab,dst=1");
    }
    EXPECT_EQ(cloneArguments().sourcePartition, 3);
    const auto sent = splitMessages(channel_.sent());
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].command, PeerCommand::kGetTransferOption);
    EXPECT_EQ(sent[0].payload, "");

    answer(2, "-clone,mode=prestore,src=@MClab", 0, 0);
    EXPECT_EQ(Testing::errorOf([this] { master_.GetTransferOption(); }).getText(),
              "TovraCast Read Error\nUnexpected partition");
    answer(7, "", 0, 0);
    EXPECT_EQ(Testing::errorOf([this] { master_.GetTransferOption(); }).getText(),
              "TovraCast Read Error\nUnexpected transfer option");

    settings().set(Utilities::Keys::kFlagLoad, false);
    answer(1, "-clone,mode=restore,src=@MClab,dst=1", 0, 0);
    EXPECT_EQ(master_.GetTransferOption(), -1);
    answer(3, "-clone,mode=create,src=1,dst=@MClab", 0, 0);
    EXPECT_EQ(master_.GetTransferOption(), 41);

    // Started with -JA: the server's clone text must name both ends.
    sessionSwitchState().cloneSessionFlag = false;
    settings().set(Utilities::Keys::kFlagLoad, true);
    answer(1, "-clone,mode=restore,src=@MClab", 0, 0);
    const GError incomplete = Testing::errorOf([this] { master_.GetTransferOption(); });
    EXPECT_EQ(incomplete.getType(), GError::Usage);
    EXPECT_EQ(incomplete.getText().rfind("Incomplete clone switch on the server side.", 0), 0u) << incomplete.getText();
}

TEST_F(SessionMasterDevice, OnlyOneCloneSwitchOfTheServerIsTaken)
{
    const auto parts = splitServerSwitches("-clone,mode=restore,src=@MCa,dst=1 -batch");
    EXPECT_EQ(parts, (std::vector<std::string>{"-clone,mode=restore,src=@MCa,dst=1", "-batch"}));
    std::string many;
    for (int i = 0; i < 30; ++i)
        many += "-x" + std::to_string(i) + " ";
    EXPECT_EQ(splitServerSwitches(many).size(), kMaxServerSwitches);
    EXPECT_EQ(splitServerSwitches(std::string(400, 'a')).front().size(), kServerSwitchMax);
    const struct {
        const char* text;
        bool allowed;
    } cases[] = {
        {"-clone,mode=restore,src=@MCa,dst=1", true},
        {"-CLONE,MODE=load,src=@MCa", true},
        {"-clone,mode=restore,src=@MCa,dst=1,sze1=50%", false},
        {"-clone,src=@MCa,dst=1", false},
        {"-clone,mode=restore,mode=create,src=a", false},
        {"-clone,mode=restore,src=a b", false},
        {"-clone,mode=", false},
        {"-clone,mode=restore,", false},
        {"-batch", false},
        {"-afile=\\\\server\\share\\x.txt", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(serverSwitchAllowed(c.text), c.allowed) << c.text;

    // Without -JA nothing the server sends is run as a switch; under -JA its
    // one -clone only.
    answer(1, "-clone,mode=restore,src=@MClab,dst=1 -afile=x -batch", 0, 0);
    EXPECT_EQ(master_.GetTransferOption(), 42);
    EXPECT_TRUE(cloneArguments().serverSwitches.empty());
    sessionSwitchState().cloneSessionFlag = false;
    answer(1, "-clone,mode=restore,src=@MClab,dst=1 -batch -clone,mode=create,src=1,dst=x", 0, 0);
    EXPECT_EQ(master_.GetTransferOption(), 42);
    EXPECT_EQ(cloneArguments().serverSwitches, std::vector<std::string>{"-clone,mode=restore,src=@MClab,dst=1"});
    answer(1, "-clone,mode=restore,src=@MClab,dst=1,sze1=9 -batch", 0, 0);
    EXPECT_EQ(master_.GetTransferOption(), 42);
    EXPECT_TRUE(cloneArguments().serverSwitches.empty());
}

} // namespace
} // namespace Tovra
