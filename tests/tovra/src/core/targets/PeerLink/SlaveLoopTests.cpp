/*
 * Runs the slave end of a peer link through scripted conversations in memory. A test queues
 * commands on a MemoryPeerChannel, lets RawSlaveLoop work through them, and then checks the
 * messages sent back, the file device behind the slave and the error that left the loop. The whole
 * script must be queued before the loop starts, because nothing feeds the channel while it runs.
 * The later firmware tests add a master on channels of its own and carry the raw bytes from one
 * end to the other, so both sides' encoding is exercised. Configuration and clone flags are shared
 * state, which the fixture sets afresh for each test.
 */
#include "../../EngineErrorFixture.h"
#include "../../ErrorCodeOf.h"
#include "Support/MemoryFileDevice.h"
#include "Support/MemoryPeerChannel.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"
#include "tovra/src/core/operations/CopyOperations/CloneOperationFlags.h"
#include "Efi/EfiEnvironmentVariables.h"
#include "Platform/Machine.h"
#include "Utilities/Properties/PropertyId.h"
#include "Utilities/Properties/PropertySet.h"
#include "tovra/src/core/base/MessageIds/CopyMessageIds.h"
#include "tovra/src/core/base/MessageIds/PeerLinkMessageIds.h"
#include "tovra/src/core/network/PeerDisks/RemoteMasterDeviceCommand.h"
#include "tovra/src/core/targets/PeerLink/PeerCommands.h"
#include "tovra/src/core/operations/PeerSlave/RemoteSlaveDeviceCommand.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>

namespace Tovra {
namespace {

using Fuzz::MemoryFileDevice;
using Fuzz::MemoryPeerChannel;
using Fuzz::SentMessage;
using Fuzz::splitMessages;

// Encodes a payload field as exactly four big-endian bytes, so 1000 becomes 00 00 03 E8. The value
// in a message's header is passed to queueMessage as a plain number and does not need this.
std::string u32(std::uint32_t value)
{
    std::string bytes(4, '\0');
    Core::storeBigEndian32(reinterpret_cast<std::uint8_t*>(bytes.data()), value);
    return bytes;
}

// Eight-byte counterpart of u32. Fields are joined with +, so u64(0) + u32(10) gives a request of
// 12 bytes.
std::string u64(std::uint64_t value)
{
    std::string bytes(8, '\0');
    Core::storeBigEndian64(reinterpret_cast<std::uint8_t*>(bytes.data()), value);
    return bytes;
}

// Builds the fixed 19-byte head that sector reads and writes share. It sets no header value, so a
// test must pass a value that agrees with count x 512, or one that deliberately does not.
std::string sectorRequest(std::uint16_t disk, std::uint64_t first, std::uint64_t count)
{
    std::string bytes(PeerCommand::kSectorRequest, '\0');
    PeerCommand::storeSectorRequest(reinterpret_cast<std::uint8_t*>(bytes.data()),
                                    PeerCommand::SectorRequest{disk, first, count, 0});
    return bytes;
}

// The name field has a fixed width: a short name is padded with NULs, and a long one is cut and
// then has no NUL at all.
std::string openName(const std::string& name)
{
    std::string bytes(PeerCommand::kOpenName, '\0');
    // The replaced range and the inserted text have the same length, so the string keeps its full
    // size whatever the name's length.
    bytes.replace(0, std::min(name.size(), bytes.size()), name.substr(0, bytes.size()));
    return bytes;
}

// Holds one slave with its file device and channel. slave_ owns the device; file_ and channel_ are
// there to prepare input and look at results from outside, and must not be used once slave_ has
// been reset.
class SlaveLoop : public Testing::EngineErrorFixture {
protected:
    void SetUp() override
    {
        EngineErrorFixture::SetUp();
        ASSERT_TRUE(manager().addObject(new Utilities::ConfigurationServer(), false));
        auto local = std::make_unique<MemoryFileDevice>();
        // The pointer has to be taken before the move below, which leaves local empty.
        file_ = local.get();
        slave_ = std::make_unique<remoteSlaveDeviceCommand>(std::move(local));
        channel_ = new MemoryPeerChannel();
        slave_->setRemoteComm(channel_);
        // These flags outlive a test. Without the reset, a diskWritten set earlier would make the
        // checks for an untouched disk fail.
        cloneOperationFlags() = CloneOperationFlags{};
    }
    void TearDown() override
    {
        // The slave is destroyed while the base fixture's environment still stands, so its
        // destructor does not run after the manager's teardown.
        slave_.reset();
        EngineErrorFixture::TearDown();
    }
    // Runs the loop over what was queued, then the finish command.
    std::vector<SentMessage> serve(bool finish = true)
    {
        // The finish goes in last, so the loop has a regular end after the test's own commands.
        // Scripts that end the loop by themselves pass false.
        if (finish)
            channel_->queueMessage(PeerCommand::kSlaveFinish, 0);
        slave_->RawSlaveLoop();
        // The channel keeps everything it has sent, so a second run on the same channel returns
        // the earlier replies as well.
        return splitMessages(channel_->sent());
    }
    // The loop's error for what was queued.
    GError refusal()
    {
        // serve() queues the finish behind the bad request. A loop that accepted the request would
        // therefore end normally, and the error can't come merely from the queue running dry.
        return Testing::errorOf([this] { serve(); });
    }
    // The open is answered too, so its reply is sent[0] and the replies to what a test queues
    // afterwards start at index 1.
    void openFile(const std::string& content)
    {
        file_->data = content;
        channel_->queueMessage(PeerCommand::kDoOpen, kOpenRead, openName("C:\\peer.tov"));
    }

    MemoryFileDevice* file_ = nullptr;
    MemoryPeerChannel* channel_ = nullptr;
    std::unique_ptr<remoteSlaveDeviceCommand> slave_;
};

TEST_F(SlaveLoop, CommandReadsSendWhatIsLeftThenAnEmptyReply)
{
    openFile(std::string(600, 'a'));
    channel_->queueMessage(PeerCommand::kRead, 0, u32(1000));
    const auto sent = serve();
    // One read request gives two replies: the 600 bytes that exist out of the 1,000 asked for,
    // then an empty one that marks the end. With the open and the finish that makes four messages.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].command, PeerCommand::kDoOpen);
    EXPECT_EQ(sent[0].value, 1u);
    EXPECT_EQ(sent[1].payload, std::string(600, 'a'));
    EXPECT_EQ(sent[2].command, PeerCommand::kRead);
    EXPECT_TRUE(sent[2].payload.empty());
    EXPECT_EQ(sent[3].command, PeerCommand::kSlaveFinish);
}

// A read of no bytes, before any buffer exists, is one empty reply.
TEST_F(SlaveLoop, ReadOfNothingFirstIsAnEmptyReply)
{
    // The file has three bytes, so the empty reply comes from the count of 0 and not from the end
    // of the file.
    openFile("abc");
    channel_->queueMessage(PeerCommand::kRead, 0, u32(0));
    const auto sent = serve();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1].command, PeerCommand::kRead);
    EXPECT_TRUE(sent[1].payload.empty());
}

// The 150,000 bytes split into 65,536 + 65,536 + 18,928, and an empty message closes the stream.
TEST_F(SlaveLoop, StreamingReadsSendPiecesOf64KiBUntilTheEnd)
{
    openFile(std::string(150000, 's'));
    channel_->queueMessage(PeerCommand::kSwitchReadModes, 0);
    // The count field carries kStartStream in place of a number of bytes, which lets this single
    // request draw all four read replies.
    channel_->queueMessage(PeerCommand::kRead, 0, u32(PeerCommand::kStartStream));
    // Without polling the slave does not look for a waiting command.
    std::vector<std::size_t> sizes;
    // The replies to other commands, such as the open and the finish, are filtered out, so the
    // list holds the stream's pieces in order.
    for (const SentMessage& message : serve())
        if (message.command == PeerCommand::kRead)
            sizes.push_back(message.payload.size());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{65536, 65536, 18928, 0}));
}

// A link that ends before the master closed the image it created leaves
// no half-written file; a closed one, or one only read, is kept.
TEST_F(SlaveLoop, ALinkLostBeforeTheImageWasClosedRemovesIt)
{
    // mode is the open mode, close tells whether the master's close arrives before the link is
    // lost, and removed is the expected outcome.
    struct Case {
        int mode;
        bool close;
        bool removed;
    };
    // The three cases separate the two conditions for removal: the image was created by this link,
    // and it was not closed. A created image that was closed stays, and so does one that was
    // merely read.
    for (const Case c : {Case{kOpenCreate, false, true}, Case{kOpenCreate, true, false}, Case{kOpenRead, false, false}}) {
        auto local = std::make_unique<MemoryFileDevice>();
        MemoryFileDevice* file = local.get();
        file->data = "old";
        // Each case needs its own slave, because losing the link ends the loop.
        remoteSlaveDeviceCommand slave(std::move(local));
        auto* channel = new MemoryPeerChannel();
        slave.setRemoteComm(channel);
        channel->queueMessage(PeerCommand::kDoOpen, static_cast<std::uint32_t>(c.mode), openName("C:\\peer.tov"));
        // The four bytes ahead of the data are the percentage field that a write must carry;
        // "half" is what lands in the file.
        if (c.mode == kOpenCreate)
            channel->queueMessage(PeerCommand::kWrite, 0, u32(0) + "half");
        if (c.close)
            channel->queueMessage(PeerCommand::kClose, 0);
        // No finish is queued here. The loop runs out of messages, and that is the lost link.
        const GError error = Testing::errorOf([&slave] { slave.RawSlaveLoop(); });
        EXPECT_NE(error.getId(), 0) << "the link is lost";
        // Comparing the whole list of deleted names also catches a second delete or a wrong name,
        // which a simple flag would miss.
        EXPECT_EQ(file->deleted, c.removed ? std::vector<std::string>{"C:\\peer.tov"} : std::vector<std::string>{})
            << c.mode << " " << c.close;
    }
}

TEST_F(SlaveLoop, UnknownAndUnassignedCommands)
{
    channel_->queueMessage(56, 0);
    channel_->queueMessage(57, 0);
    channel_->queueMessage(PeerCommand::kNumDrives, 0);
    channel_->queueMessage(3, 0);
    channel_->queueMessage(PeerCommand::kNumDrives, 0);
    // Called without a finish, since command 3 ends the loop by itself. The kNumDrives queued
    // behind 3 must stay unread.
    const auto sent = serve(false);
    // 56 and 57 go on, 3 ends the loop without a reply.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].command, PeerCommand::kNumDrives);
    // The unread kNumDrives shows that the loop stopped at 3 and did not run on through the queue.
    EXPECT_GT(channel_->unread(), 0u);

    // The leftover kNumDrives still stands ahead of 71, so the second run serves it before it
    // meets the unknown command.
    channel_->queueMessage(71, 0);
    // The capture has to start before the loop runs, because the message is written to stderr
    // while the error is on its way out.
    testing::internal::CaptureStderr();
    const GError error = refusal();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "RawSlaveLoop: Unknown command type: 71\n");
    EXPECT_EQ(error.getId(), 17001);
}

// A count of 0 reads nothing. It makes the request a question whose answer, in the header value,
// tells whether earlier writes went through: kSyncClean here, kSyncWriteFailed after a failed
// write.
TEST_F(SlaveLoop, SectorReadOfNoSectorsIsTheWriteCheck)
{
    channel_->queueMessage(PeerCommand::kReadSectors, 0, sectorRequest(0, 0, 0));
    const auto sent = serve();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].value, PeerCommand::kSyncClean);
    EXPECT_TRUE(sent[0].payload.empty());
}

// Requests whose fields disagree with their frame are no requests: the
// link ends before anything is read from or written to a disk or file.
TEST_F(SlaveLoop, MalformedRequestsEndTheLinkAndChangeNothing)
{
    // Each row breaks one rule of a frame. A read of 2 sectors needs the value 1024, not 512. The
    // second 62 row has a length that agrees with its value (19 + 512), but its count of 3 would
    // need 1536, so checking the length alone would let it through.
    const struct {
        const char* what;
        std::uint16_t command;
        std::uint32_t value;
        std::string payload;
    } cases[] = {
        {"61 value is not count x 512", PeerCommand::kReadSectors, 512, sectorRequest(0, 0, 2)},
        {"61 request of 20 bytes", PeerCommand::kReadSectors, 512, sectorRequest(0, 0, 1) + "x"},
        {"61 count above the cap", PeerCommand::kReadSectors, 0, sectorRequest(0, 0, (1ull << 32) + 1)},
        {"62 length is not 19 + value", PeerCommand::kWriteSectors, 1024, sectorRequest(0, 0, 2) + std::string(512, 'w')},
        {"62 value is not count x 512", PeerCommand::kWriteSectors, 512, sectorRequest(0, 0, 3) + std::string(512, 'w')},
        {"27 shorter than its percentage", PeerCommand::kWrite, 0, "abc"},
        {"23 short", PeerCommand::kLseek, 0, std::string(11, '\0')},
        {"11 short", PeerCommand::kGrabBuffer, 0, std::string(8, '\0')},
        {"48 short", PeerCommand::kLockDisk, 0, std::string(2, '\0')},
        {"19 without a name", PeerCommand::kFindFirst, 0, ""},
        {"44 longer than its buffer", PeerCommand::kMakeDevice, 0, std::string(600, 'n')},
        {"55 property set above its cap", PeerCommand::kRemoveFilesystems, 0, std::string(kMaxPropertySet + 1, 'p')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The first case uses the slave that gtest's own SetUp made. Each later one tears that
        // down and builds a new one, since a refused request ended its loop; gtest tears down the
        // last.
        if (&c != &cases[0]) {
            TearDown();
            SetUp();
        }
        file_->data = "unchanged";
        // The file is opened for update, so a write that slipped past the checks would show in
        // file_->data.
        channel_->queueMessage(PeerCommand::kDoOpen, kOpenUpdate, openName("C:\\peer.tov"));
        channel_->queueMessage(c.command, c.value, c.payload);
        const GError error = refusal();
        EXPECT_EQ(error.getType(), GError::System);
        EXPECT_EQ(file_->data, "unchanged");
        EXPECT_FALSE(cloneOperationFlags().diskWritten);
    }
}

TEST_F(SlaveLoop, OpenTakesOnlyPathsOnItsVolumes)
{
    const struct {
        std::string name;
        bool opened;
    } cases[] = {
        {"C:\\peer.tov", true},
        {"C:\\images\\..\\..\\etc\\passwd", false},
        {"C:\\..", false},
        {"peer.tov", false},
        // No NUL in the 256 bytes: the last one becomes it.
        {"C:\\" + std::string(300, 'a'), true},
    };
    // All the names go through one loop: a refused open is answered with 0 and does not end the
    // link.
    for (const auto& c : cases)
        channel_->queueMessage(PeerCommand::kDoOpen, kOpenRead, openName(c.name));
    const auto sent = serve();
    // One reply for each open, and one more for the finish.
    ASSERT_EQ(sent.size(), std::size(cases) + 1);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(sent[i].value, cases[i].opened ? 1u : 0u) << cases[i].name;
    // The two accepted names are the first and the last. The three refused ones must not reach the
    // device at all.
    EXPECT_EQ(file_->opens, 2);
    // The 256-byte field holds "C:\" (3 bytes), 252 letters and, in its last byte, the NUL that
    // replaces the 253rd letter.
    EXPECT_EQ(file_->openedName, "C:\\" + std::string(252, 'a'));
}

// The header value is 4096 for each request, while the payload depends on the caller's buffer: 10
// bytes are too few and get no data, 8,192 get the 4,096 bytes available. The largest possible
// size must not be taken as the length to send either.
TEST_F(SlaveLoop, GrabBufferSendsOnlyWhatWasCopied)
{
    openFile(std::string(5000, 'g'));
    channel_->queueMessage(PeerCommand::kGrabBuffer, 0, u64(0) + u32(10));
    channel_->queueMessage(PeerCommand::kGrabBuffer, 0, u64(0) + u32(8192));
    channel_->queueMessage(PeerCommand::kGrabBuffer, 0, u64(0) + u32(0xFFFFFFFFu));
    const auto sent = serve();
    ASSERT_EQ(sent.size(), 5u);
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(sent[i].value, 4096u);
    EXPECT_TRUE(sent[1].payload.empty());
    EXPECT_EQ(sent[2].payload, std::string(4096, 'g'));
    EXPECT_EQ(sent[3].payload.size(), 4096u);
}

TEST_F(SlaveLoop, TheFirstFailedWriteIsKeptAndReportedAtTheNextAnswer)
{
    // With room for 100 bytes the first 60 fit and the second 60 would reach 120 and fail. The
    // last 10 would fit again (70), which is how the test shows that writing stops for good after
    // a failure.
    file_->capacity = 100;
    channel_->queueMessage(PeerCommand::kDoOpen, kOpenCreate, openName("C:\\peer.tov"));
    channel_->queueMessage(PeerCommand::kWrite, 0, u32(0) + std::string(60, '1'));
    channel_->queueMessage(PeerCommand::kWrite, 0, u32(0) + std::string(60, '2'));
    channel_->queueMessage(PeerCommand::kWrite, 0, u32(0) + std::string(10, '3'));
    // Writes have no reply of their own, so the failure surfaces at the next command that is
    // answered, here the seek.
    channel_->queueMessage(PeerCommand::kLseek, 0, u32(2) + u64(0));
    channel_->queueMessage(PeerCommand::kGetLastError, 0);
    channel_->queueMessage(PeerCommand::kReadSectors, 0, sectorRequest(0, 0, 0));
    const auto sent = serve();
    // Nothing is written after the failure, not even what would fit.
    EXPECT_EQ(file_->data, std::string(60, '1'));
    // The five replies belong to the open, the seek, the error query, the sector check and the
    // finish; the three writes add none.
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[1].command, PeerCommand::kLseek);
    EXPECT_EQ(sent[1].value, PeerCommand::kWriteFailed);
    // The length is given because the text travels with its terminating NUL: 38 characters and one
    // NUL make 39. A plain C string constructor would stop before the NUL.
    EXPECT_EQ(sent[2].payload, std::string("There is not enough space on the disk.\0", 39));
    EXPECT_EQ(sent[2].value, 39u);
    EXPECT_EQ(sent[3].value, PeerCommand::kSyncWriteFailed);
    EXPECT_EQ(sent[4].command, PeerCommand::kSlaveFinish);
    // The failure is not cleared by having been reported: the seek, the sector check and the
    // finish all still carry it.
    EXPECT_EQ(sent[4].value, PeerCommand::kWriteFailed);
}

TEST_F(SlaveLoop, SectorWritesUnderNoWriteWriteNothingAndMarkNothing)
{
    Utilities::ConfigurationRef settings;
    manager().getConfiguration(settings);
    // The request below is well formed (1 sector, value 512, 512 bytes of data), so this setting
    // is the one reason why nothing is written.
    settings.set(Utilities::Keys::kNoWrite, true);
    channel_->queueMessage(PeerCommand::kWriteSectors, 512, sectorRequest(0, 0, 1) + std::string(512, 'w'));
    const auto sent = serve();
    EXPECT_FALSE(cloneOperationFlags().diskWritten);
    // A sector write sends no reply, so the single message is the finish's answer. Its value 0
    // says that the skipped write does not count as a failed one.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].value, 0u);
    settings.set(Utilities::Keys::kNoWrite, false);
}

// An update the slave cannot run is answered as failed with its reason,
// and once the master has finished the slave ends with the update's error;
// the master reads the reason back.
TEST_F(SlaveLoop, ABootUpdateTheSlaveCannotRunFailsBothEnds)
{
    Utilities::PropertySet update;
    update.set(Utilities::Property(Utilities::computePropertyId("WinBootCfg_RenameTxf"), true));
    MemoryPeerChannel request;
    // A canned refusal lets the master's call return, because what is wanted from it are the
    // request bytes it sends. The refusal has no text, hence the fallback wording below.
    request.queueMessage(PeerCommand::kUpdateWindowsConfig, PeerCommand::kReplyFailed);
    remoteMasterDeviceCommand master;
    master.setRemoteComm(&request);
    EXPECT_EQ(master.updateWindowsConfig(5, update), "the secondary gave no reason");
    // The slave is given the master's own bytes, not a request built by the test, so a mismatch
    // between the two encodings would show here.
    channel_->queue(request.sent().data(), request.sent().size());
    const GError error = refusal();
    EXPECT_EQ(error.getId(), static_cast<int>(ERROR_WINDOWS_BOOT_CONFIG_NOT_UPDATED));
    // Disks are counted from 0 in the call and from 1 in messages, so the 5 passed above appears
    // as disk 6.
    EXPECT_NE(error.getText().find("disk 6: could not be updated: the secondary has no disk 6"), std::string::npos)
        << error.getText();
    const auto sent = splitMessages(channel_->sent());
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].command, PeerCommand::kUpdateWindowsConfig);
    EXPECT_EQ(sent[0].value, PeerCommand::kReplyFailed);
    EXPECT_EQ(sent[1].command, PeerCommand::kSlaveFinish) << "the finish is answered first";

    MemoryPeerChannel answer;
    // The same call is made again, this time with the slave's real reply waiting. The finish's
    // answer behind it is left unread.
    answer.queue(channel_->sent().data(), channel_->sent().size());
    master.setRemoteComm(&answer);
    EXPECT_EQ(master.updateWindowsConfig(5, update), "the secondary has no disk 6");
    // The channels are locals and answer is destroyed before master, so the master has to let go
    // of it first.
    master.setRemoteComm(nullptr);
}

// The master's firmware requests, as it sends them, served by the slave's
// machine and its answers read back by the master: a machine without
// firmware variables answers with the firmware's own code; with its
// firmware folder, a variable is written, read back (bounded by the
// caller's buffer) and deleted.
class SlaveFirmware : public SlaveLoop {
protected:
    void TearDown() override
    {
        // The firmware access and the installed machine are shared by the whole process. Both are
        // dropped here, or the next test would still see this one's folder.
        Efi::EfiEnvironmentVariables::destroy();
        Platform::Machine::reset();
        // The folder is empty in tests that never called useFirmwareFolder, and then there is
        // nothing to remove.
        if (!folder_.empty())
            std::filesystem::remove_all(folder_);
        SlaveLoop::TearDown();
    }
    // A failed ASSERT leaves this helper but not the test that called it, so callers check
    // HasFatalFailure() before they go on.
    void useFirmwareFolder()
    {
        // This must be a writable array, because mkdtemp puts the chosen name in place of the Xs.
        char pattern[] = "/tmp/tovra-slave-efi-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
        Platform::Machine machine;
        machine.setFirmwareVariables(folder_);
        Platform::Machine::install(machine);
    }
    // The master's call over a link whose slave is this one.
    Efi::ErrorRef ask(const std::function<Efi::ErrorRef(remoteMasterDeviceCommand&)>& call)
    {
        // The request as the master sends it (answered by a refusal here)...
        MemoryPeerChannel first;
        // A reply is queued for either command, as the helper does not know which one the call
        // will send. The result of this first pass is discarded.
        first.queueMessage(PeerCommand::kGetEfiVar, 0);
        first.queueMessage(PeerCommand::kSetEfiVar, 0);
        remoteMasterDeviceCommand master;
        master.setRemoteComm(&first);
        // The call runs twice, here and again below against the real answer. It must therefore
        // send the same request both times, and its output variables count only after the second
        // pass.
        call(master);
        // ...served by the slave...
        channel_->queue(first.sent().data(), first.sent().size());
        // Several asks in one test share channel_, and its sent bytes accumulate. Remembering the
        // size separates this answer from the earlier ones.
        const std::size_t before = channel_->sent().size();
        serve();
        const std::vector<std::uint8_t>& sent = channel_->sent();
        // ...and its answer, all but the finish's, read by the master.
        MemoryPeerChannel second;
        // The finish's reply is a bare header at the very end, so cutting kPeerHeaderSize bytes
        // leaves just the answer to the firmware request.
        second.queue(sent.data() + before, sent.size() - before - kPeerHeaderSize);
        master.setRemoteComm(&second);
        Efi::ErrorRef error = call(master);
        master.setRemoteComm(nullptr);
        return error;
    }
    // Gives 0 both for no error and for an error of another type. Tests that expect success
    // therefore compare the reference itself with nullptr.
    static std::uint32_t win32Code(const Efi::ErrorRef& error)
    {
        const auto* win32 = dynamic_cast<const Core::ErrorWin32*>(error.get());
        return win32 != nullptr ? static_cast<std::uint32_t>(win32->getErrorCode()) : 0;
    }

    std::string folder_;
};

TEST_F(SlaveFirmware, AMachineWithoutFirmwareVariablesAnswersWithTheFirmwaresCode)
{
    char buffer[16];
    // The odd start value shows that the call itself sets the count to 0 when it fails.
    std::uint32_t count = 99;
    const Efi::ErrorRef error = ask([&](remoteMasterDeviceCommand& master) {
        return master.getEfiVar(u"Timeout", Efi::kEfiGlobalVariableGuid, buffer, sizeof buffer, count);
    });
    EXPECT_EQ(win32Code(error), 1u) << "as Windows answers on a BIOS machine";
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(win32Code(ask([](remoteMasterDeviceCommand& master) {
                  return master.setEfiVar(u"Timeout", Efi::kEfiGlobalVariableGuid, "\5\0", 2);
              })),
              1u);
}

TEST_F(SlaveFirmware, VariablesAreWrittenReadAndDeletedOnTheSlavesMachine)
{
    useFirmwareFolder();
    ASSERT_FALSE(HasFatalFailure());
    const std::string option = "load option bytes";
    EXPECT_EQ(ask([&](remoteMasterDeviceCommand& master) {
                  return master.setEfiVar(u"Boot0007", Efi::kEfiGlobalVariableGuid, option.data(),
                                          static_cast<std::uint32_t>(option.size()));
              }),
              nullptr);
    // A variable is stored in one file, named after the variable and its vendor GUID joined by a
    // hyphen.
    const std::filesystem::path file = folder_ + "/Boot0007-8be4df61-93ca-11d2-aa0d-00e098032b8c";
    ASSERT_TRUE(std::filesystem::exists(file));

    char buffer[64] = {};
    std::uint32_t count = 0;
    EXPECT_EQ(ask([&](remoteMasterDeviceCommand& master) {
                  return master.getEfiVar(u"Boot0007", Efi::kEfiGlobalVariableGuid, buffer, sizeof buffer, count);
              }),
              nullptr);
    EXPECT_EQ(std::string(buffer, count), option);
    // Four bytes for a value of 17: the read fills the buffer with "load" and succeeds, and the
    // count tells how much was copied.
    char small[4] = {};
    EXPECT_EQ(ask([&](remoteMasterDeviceCommand& master) {
                  return master.getEfiVar(u"Boot0007", Efi::kEfiGlobalVariableGuid, small, sizeof small, count);
              }),
              nullptr);
    EXPECT_EQ(std::string(small, count), "load");

    // Setting a variable with no data and length 0 is how it is deleted; the file must be gone
    // afterwards.
    EXPECT_EQ(ask([](remoteMasterDeviceCommand& master) {
                  return master.setEfiVar(u"Boot0007", Efi::kEfiGlobalVariableGuid, nullptr, 0);
              }),
              nullptr);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_NE(win32Code(ask([&](remoteMasterDeviceCommand& master) {
                  return master.getEfiVar(u"Boot0007", Efi::kEfiGlobalVariableGuid, buffer, sizeof buffer, count);
              })),
              0u)
        << "a deleted variable is not found";

    // A variable without data reads as 0 bytes, and no failure.
    std::FILE* empty = std::fopen(file.c_str(), "wb");
    ASSERT_NE(empty, nullptr);
    // The length is given because the bytes contain NULs. These four lead the file and do not
    // count as the variable's data, so the read below yields 0 bytes.
    std::fwrite("\x07\0\0\0", 1, 4, empty);
    std::fclose(empty);
    count = 99;
    EXPECT_EQ(ask([&](remoteMasterDeviceCommand& master) {
                  return master.getEfiVar(u"Boot0007", Efi::kEfiGlobalVariableGuid, buffer, sizeof buffer, count);
              }),
              nullptr);
    EXPECT_EQ(count, 0u);
}

// A request without the variable's name or vendor is none of the command.
TEST_F(SlaveFirmware, ARequestWithoutNameOrVendorIsRefused)
{
    for (std::uint32_t missing : {Utilities::computePropertyId("SName"), Utilities::computePropertyId("SGuid")}) {
        Utilities::PropertySet request;
        // Both properties are set and one is then erased, so each request lacks exactly one thing.
        request.set(Utilities::Property(Utilities::computePropertyId("SName"), std::u16string(u"Timeout")));
        request.set(Utilities::Property(Utilities::computePropertyId("SGuid"), Efi::kEfiGlobalVariableGuid));
        request.erase(missing);
        MemoryPeerChannel encoder;
        // This channel serves as an encoder: what it "sends" is the framed request, whose bytes
        // are then queued for the slave.
        encoder.sendPropertySet(PeerCommand::kGetEfiVar, 0, request);
        // A slave of its own: a refused request ends the loop.
        auto* channel = new MemoryPeerChannel();
        remoteSlaveDeviceCommand slave(std::make_unique<MemoryFileDevice>());
        slave.setRemoteComm(channel);
        channel->queue(encoder.sent().data(), encoder.sent().size());
        EXPECT_EQ(Testing::errorOf([&] { slave.RawSlaveLoop(); }).getId(),
                  static_cast<int>(ERROR_PEER_REQUEST_REFUSED))
            << missing;
    }
}

} // namespace
} // namespace Tovra
