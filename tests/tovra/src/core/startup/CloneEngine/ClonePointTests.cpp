#include "CloneEngineFixture.h"

#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/network/Dispatch/Remote.h"
#include "tovra/src/core/base/MessageIds/CloneEngineMessageIds.h"
#include "tovra/src/core/operations/PeerSlave/PeerDevices.h"
#include "tovra/src/core/targets/TargetDevice/DeviceCommand.h"
#include "tovra/src/core/targets/TargetDevice/PipeDeviceCommand.h"

#include <sstream>

namespace Tovra::Testing {
namespace {

using ClonePointTest = CloneEngineFixture;

TEST_F(ClonePointTest, SettingsGoAlongTheSinksAndFallBackToTheStore)
{
    settings().setBool("Tovra::FlagSpanning", false);
    ClonePoint source;
    ClonePoint image;
    source.setSink(&image);
    EXPECT_EQ(image.getSource(), &source);

    image.setBool("Tovra::FlagImplode", true);
    EXPECT_TRUE(image.getBool("Tovra::FlagImplode", false));
    EXPECT_FALSE(source.getBool("Tovra::FlagImplode", false)) << "a sink's value stays on the sink";

    source.setBool("Tovra::FlagSpanning", true);
    EXPECT_TRUE(source.getBool("Tovra::FlagSpanning", false));
    EXPECT_TRUE(image.getBool("Tovra::FlagSpanning", false));
    EXPECT_FALSE(settings().getBool("Tovra::FlagSpanning", true)) << "the store keeps its own value";

    settings().setString("Tovra::Only", "global");
    EXPECT_EQ(source.getString("Tovra::Only"), "global");
    EXPECT_THROW(source.getString("Tovra::Missing"), Poco::NotFoundException);

    source.setTransferOption(OPTION_DISK_TO_FILE);
    source.setProgressTotal(10);
    EXPECT_EQ(image.getTransferOption(), OPTION_DISK_TO_FILE);
    EXPECT_EQ(image.getProgressTotal(), 10u);

    source.reset(false);
    EXPECT_FALSE(source.getBool("Tovra::FlagSpanning", false)) << "a reset drops the point's own values";
    EXPECT_EQ(source.getTransferOption(), OPTION_NONE);
}

TEST_F(ClonePointTest, SinksVolumesAndPartitionsRefuseWhatTheyCannotDo)
{
    ClonePoint a;
    ClonePoint b;
    ClonePoint c;
    a.setSink(&b);
    EXPECT_EQ(raisedId([&] { a.setSink(&c); }), static_cast<int>(ERROR_SINK_EXISTS));
    EXPECT_EQ(a.getSink(), &b);

    a.addVolume(7);
    EXPECT_EQ(raisedId([&] { a.addVolume(7); }), static_cast<int>(ERROR_VOLUME_EXISTS));
    EXPECT_EQ(raisedId([&] { a.removeVolume(8); }), static_cast<int>(ERROR_VOLUME_NOT_FOUND));
    a.removeVolume(7);
    EXPECT_TRUE(a.getVolumes().empty());

    a.getDriveRecord().partitions.resize(2);
    a.getDriveRecord().partitions[1].firstSector = 2048;
    EXPECT_EQ(a.getPartition(1).firstSector, 2048);
    EXPECT_EQ(a.getPartition(2).firstSector, 0) << "one past the end is an empty record";
    a.clearPartitions();
    EXPECT_EQ(a.getPartitionCount(), 0u);

    a.addSectorRange(100, 3);
    EXPECT_EQ(a.getBadSectors(), (std::vector<std::uint64_t>{100, 101, 102}));
}

TEST_F(ClonePointTest, StatusDumpNamesTheOptionOrItsNumberAndHidesHttpCredentials)
{
    ClonePoint point;
    point.setName("http://alice:secret@host/a.tov");
    point.setTransferOption(OPTION_FILE_TO_PART);
    std::ostringstream out;
    point.dumpStatus(out);
    EXPECT_NE(out.str().find("Transfer option: OPTION_FILE_TO_PART\n"), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find("secret"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("Policy\n======\n"), std::string::npos);

    point.setTransferOption(transferOptionOf(99));
    std::ostringstream second;
    point.dumpStatus(second);
    EXPECT_NE(second.str().find("Transfer option: 99\n"), std::string::npos) << second.str();

    EXPECT_TRUE(isImageCreateOption(OPTION_CHECK_DISK));
    EXPECT_TRUE(isImageRestoreOption(OPTION_FILE_TO_PART));
    EXPECT_TRUE(isImageCheckOption(OPTION_CRC32_DUMP_VERIFY));
    EXPECT_FALSE(isImageCreateOption(OPTION_DISK_TO_DISK));
}

// The numbers travel over the peer link and stand in the settings.
TEST_F(ClonePointTest, TransferOptionsKeepTheirNumbersAndNames)
{
    const struct {
        TransferOption option;
        std::int32_t code;
        const char* name;
    } cases[] = {
        {OPTION_DISK_TO_DISK, 40, "OPTION_DISK_TO_DISK"},
        {OPTION_DISK_TO_FILE, 41, "OPTION_DISK_TO_FILE"},
        {OPTION_FILE_TO_DISK, 42, "OPTION_FILE_TO_DISK"},
        {OPTION_PART_TO_PART, 50, "OPTION_PART_TO_PART"},
        {OPTION_PART_TO_FILE, 51, "OPTION_PART_TO_FILE"},
        {OPTION_FILE_TO_PART, 52, "OPTION_FILE_TO_PART"},
        {OPTION_CHECK_DISK, 60, "OPTION_CHECK_DISK"},
        {OPTION_CHECK_FILE, 61, "OPTION_CHECK_FILE"},
        {OPTION_CRC32_DISK_CREATE, 70, "OPTION_CRC32_DISK_CREATE"},
        {OPTION_CRC32_DISK_VERIFY, 71, "OPTION_CRC32_DISK_VERIFY"},
        {OPTION_CRC32_DUMP_CREATE, 72, "OPTION_CRC32_DUMP_CREATE"},
        {OPTION_CRC32_DUMP_VERIFY, 73, "OPTION_CRC32_DUMP_VERIFY"},
        {OPTION_CRC32_PART_CREATE, 74, "OPTION_CRC32_PART_CREATE"},
        {OPTION_CRC32_PART_VERIFY, 75, "OPTION_CRC32_PART_VERIFY"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(transferOptionCode(c.option), c.code);
        EXPECT_EQ(transferOptionOf(c.code), c.option);
        EXPECT_STREQ(transferOptionName(c.option), c.name);
        EXPECT_TRUE(isOperationOption(c.option));
    }
    const struct {
        TransferOption option;
        std::int32_t code;
    } others[] = {{OPTION_NONE, 0}, {OPTION_QUIT, 80}, {OPTION_SHOW_OPTIONS, 81}, {OPTION_SHOW_HELP, 82}};
    for (const auto& c : others) {
        EXPECT_EQ(transferOptionCode(c.option), c.code);
        EXPECT_EQ(transferOptionName(c.option), nullptr) << c.code;
        EXPECT_FALSE(isOperationOption(c.option)) << c.code;
    }
}

TEST_F(ClonePointTest, RemoteWithoutAPeerLinkDoesNotConnect)
{
    Remote peer;
    EXPECT_EQ(peer.getTransferOption(), -1);
    for (int type : {10, 11, 16})
        EXPECT_FALSE(peer.connect(type, "192.168.0.2", true)) << type;
    EXPECT_FALSE(peer.isReady());
    EXPECT_EQ(peer.getDevice(), nullptr);
}

using DeviceFactoryTest = CloneEngineFixture;

TEST_F(DeviceFactoryTest, PicksThePipeByNameAndRefusesUnknownDeviceNames)
{
    std::unique_ptr<deviceCommand> pipe(deviceCommand::makeDevice(1, "@pipe1", nullptr, nullptr));
    ASSERT_NE(pipe, nullptr);
    EXPECT_EQ(pipe->getDeviceType(), kDevicePipe);
    EXPECT_FALSE(pipe->DoOpen("@pipe1", kOpenRead, false)) << "the pipe's own name test has case";
    EXPECT_EQ(pipe->Lseek(0, 0), -1);
    EXPECT_EQ(pipe->Lseek(5, 2), -1);
    EXPECT_EQ(pipe->Filelength(), 2600);
    EXPECT_EQ(pipe->GetFreeSpaceOnDevice(), 0x7FFFFFFFFFFFFFFF);
    EXPECT_TRUE(pipe->forcesSpanning());
    EXPECT_EQ(pipe->getRemoteComm(), nullptr);
    char data[4] = {};
    EXPECT_EQ(pipe->Write(data, sizeof data), -1) << "no pipe is connected";

    try {
        deviceCommand::makeDevice(1, "@FOO", nullptr, nullptr);
        ADD_FAILURE() << "no error";
    } catch (const GError& error) {
        EXPECT_EQ(error.getId(), static_cast<int>(ERROR_UNRECOGNIZED_DEVICE_SPECIFICATION));
        EXPECT_NE(error.getText().find("@FOO"), std::string::npos) << error.getText();
    }
    // Without the peer link no device of its types is made.
    setPeerDeviceMaker(nullptr);
    EXPECT_EQ(deviceCommand::makeDevice(11, "@CD-R1", nullptr, nullptr), nullptr);
    // With it the connection type decides: a peer master, whatever the name.
    registerPeerDevices();
    std::unique_ptr<deviceCommand> master(deviceCommand::makeDevice(11, "@CD-R1", nullptr, nullptr));
    ASSERT_NE(master, nullptr);
    EXPECT_EQ(master->getDeviceType(), kDeviceRemoteMaster);
}

TEST_F(DeviceFactoryTest, CreateDuringASpanSearchOpensForUpdate)
{
    PipeDeviceCommand pipe;
    spanSearchInProgress() = true;
    // No program made the pipe: the open fails, its mode is recorded.
    EXPECT_FALSE(deviceCommand::Open(&pipe, "@PIPE2", kOpenCreate, false));
    spanSearchInProgress() = false;
    EXPECT_EQ(getSpanOpenMode(), kOpenCreate);
    DriveInfo info{};
    EXPECT_TRUE(isRemovableDriveType(2));
    EXPECT_FALSE(isRemovableDriveType(6));
    EXPECT_FALSE(pipe.GetNextDrive(info));
}

} // namespace
} // namespace Tovra::Testing
