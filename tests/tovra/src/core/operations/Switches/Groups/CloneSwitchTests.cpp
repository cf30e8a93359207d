#include "CloneTestFixture.h"

#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/operations/Switches/Groups/CloneSwitch.h"

#include "tovra/src/core/base/MessageIds/MessageIds.h"
#include "tovra/src/core/base/MessageIds/PeerLinkMessageIds.h"
#include "tovra/src/core/targets/RecoveryServer/RecoveryFilesystemServer.h"

#include "Corvane/CorvaneMgr.h"

#include <cstring>
#include <string>
#include <vector>

namespace Tovra::Testing {
namespace {

using CloneSwitch = CloneFixture;

std::vector<int> partitionList()
{
    const CloneArguments& args = cloneArguments();
    return std::vector<int>(args.sourcePartitionList, args.sourcePartitionList + args.sourcePartitionCount);
}

TEST_F(CloneSwitch, ModesSourcesAndPartitions)
{
    const struct {
        const char* text;
        TransferOption option;
        const char* source;
        const char* destination;
        int sourcePartition;
        int destinationPartition;
        std::vector<int> list;
    } cases[] = {
        {"-clone,mode=copy,src=1,dst=2", OPTION_DISK_TO_DISK, "1", "2", 0, 0, {}},
        {"-clone,src=1,dst=2", OPTION_DISK_TO_DISK, "1", "2", 0, 0, {}},
        {"/CLONE,DST=2,SRC=1,MODE=Copy", OPTION_DISK_TO_DISK, "1", "2", 0, 0, {}},
        {"-clone,mode=RESTORE,src=a.tov,dst=1", OPTION_FILE_TO_DISK, "a.tov", "1", 0, 0, {}},
        {"-clone,mode=load,src=a.tov,dst=1", OPTION_FILE_TO_DISK, "a.tov", "1", 0, 0, {}},
        {"-clone,mode=create,src=1,dst=D:\\DISK1.TOV", OPTION_DISK_TO_FILE, "1", "D:\\DISK1.TOV", 0, 0, {}},
        {"-clone,mode=dump,src=1,dst=x.tov", OPTION_DISK_TO_FILE, "1", "x.tov", 0, 0, {}},
        {"-clone,mode=pcopy,src=1:2,dst=2:1x", OPTION_PART_TO_PART, "1", "2:1", 2, 1, {}},
        {"-clone,mode=pcopy,src=1:2,dst=2:1000", OPTION_PART_TO_PART, "1", "2", 2, 1000, {}},
        {"-clone,mode=pcopy,src=1:2,dst=2:123456", OPTION_PART_TO_PART, "1", "2", 2, 123456, {}},
        {"-clone,mode=pcopy,src=1:2,dst=2:37abc", OPTION_PART_TO_PART, "1", "2:37", 2, 37, {}},
        {"-clone,mode=pdump,src=1:2:3,dst=x.tov", OPTION_PART_TO_FILE, "1", "x.tov", 2, 0, {3, 2}},
        {"-clone,mode=pcreate,src=4:7,dst=x.tov", OPTION_PART_TO_FILE, "4", "x.tov", 7, 0, {7}},
        {"-clone,mode=pdump,src=C:\\a:5,dst=x.tov", OPTION_PART_TO_FILE, "C:\\a", "x.tov", 5, 0, {5}},
        {"-clone,mode=pload,src=C:\\img.tov:2,dst=1:1", OPTION_FILE_TO_PART, "C:\\img.tov", "1:1", 2, 1, {}},
        {"-clone,mode=prestore,src=1:2\\dir\\x.tov:3,dst=1:12", OPTION_FILE_TO_PART, "1:2\\dir\\x.tov", "1:12", 3, 12, {}},
        // A quoted value loses its quotes; a lone quote stays.
        {"-clone,src=\"d:\\my disk.tov\",dst=1,mode=restore", OPTION_FILE_TO_DISK, "d:\\my disk.tov", "1", 0, 0, {}},
        {"-clone,src=\",dst=1", OPTION_DISK_TO_DISK, "\"", "1", 0, 0, {}},
        // A fingerprint destination may name partition 0.
        {"-clone,mode=pcopy,src=1:2,dst=@VF1234:0", OPTION_PART_TO_PART, "1", "@VF1234:0", 2, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        resetEngineState();
        legacyRunFlags().back = true;
        run(c.text);
        EXPECT_FALSE(legacyRunFlags().back);
        EXPECT_EQ(getCurrentTransferOption(), c.option);
        EXPECT_EQ(settings().getInt("Tovra::TransferOption", 0), transferOptionCode(c.option));
        EXPECT_STREQ(cloneArguments().sourceText, c.source);
        EXPECT_STREQ(cloneArguments().destinationText, c.destination);
        EXPECT_EQ(cloneArguments().sourcePartition, c.sourcePartition);
        EXPECT_EQ(cloneArguments().destinationPartition, c.destinationPartition);
        EXPECT_EQ(partitionList(), c.list);
        EXPECT_TRUE(cloneArguments().commandLineOperation);
        EXPECT_FALSE(cloneArguments().interactiveRun);
    }
}

TEST_F(CloneSwitch, LaterTextReplacesTheEarlierOne)
{
    run("-clone,mode=pcopy,src=1:2,dst=3:4");
    run("-clone,mode=create,src=5,dst=b.tov");
    EXPECT_EQ(getCurrentTransferOption(), OPTION_DISK_TO_FILE);
    EXPECT_STREQ(cloneArguments().sourceText, "5");
    EXPECT_STREQ(cloneArguments().destinationText, "b.tov");
    // Partition numbers are written by partition modes only.
    EXPECT_EQ(cloneArguments().sourcePartition, 2);
    EXPECT_EQ(cloneArguments().destinationPartition, 4);
}

TEST_F(CloneSwitch, UsageErrors)
{
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"-clone,mode=backup,src=1,dst=2", "Unknown keyword: backup"},
        {"-clone,src=1,dst=2,mode=backup", "Unknown keyword: backup"},
        {"-clone,foo=1", "Unknown keyword: foo"},
        {"-clone,src=1", "Clone DST unknown\n"},
        {"-clone,dst=1", "Clone SRC unknown\n"},
        {"-clone", "Expecting ',' after CLONE keyword\n"},
        {"-clone=1", "Expecting ',' after CLONE keyword\n"},
        {"-clone,src=1,src=2,dst=3", "Duplicate SRC keyword\n"},
        {"-clone,src", "'=' expected after SRC\n"},
        {"-clone,src=1=2", "',' or null expected after 1\n"},
        {"-clone,mode=pload,src=C:\\img.tov,dst=1:1", "No source partition was specified from image"},
        {"-clone,mode=pload,src=1:2\\img.tov,dst=1:1", "No source partition was specified from image"},
        {"-clone,mode=pcopy,src=1:2,dst=2:0", "Invalid target partition specified"},
        {"-clone,mode=pcopy,src=1:2,dst=2", "Expected ':' in DST"},
        {"-clone,mode=pcopy,src=1,dst=2:1", "Expected ':' in SRC"},
        {"-clone,mode=pcopy,src=1:0,dst=2:1", "Invalid source partition specified"},
        {"-clone,mode=pdump,src=1:x,dst=a", "Invalid source partition specified"},
        {"-clone,mode=pdump,src=1:0:2,dst=a", "Invalid source partition specified"},
        {"-clone,src=1,dst=@PF", "'PF' may only be used as a source, not as a destination."},
        {"-clone,src=@pf:2,dst=1",
         "'PF' used without a detectable File Preservation Metadata File - use -PFILE=<directory_path> to "
         "specify an alternate File Preservation Metadata File location."},
        {"-clone,src=1,dst=2,sze", "Partition number expected after SZE"},
        {"-clone,src=1,dst=2,szeX=1", "Partition number expected after SZE"},
        {"-clone,sze1,src=1", "'=' expected after SZE\n"},
        {"-clone,sze1=50P=2", "',' or null expected after 50P\n"},
        {"-clone,src=1,dst=2,sze1=50X", "Unknown argument type for SZE\n"},
        {"-clone,src=1,dst=2,sze1=101P", "SZE argument too large\n"},
    };
    for (const auto& c : cases) {
        const GError error = usageErrorOf(c.text);
        EXPECT_EQ(error.getText(), c.message) << c.text;
    }

    // The matcher hands clone2 to the parser (2 is no letter).
    const GError error = usageErrorOf("-clone2,src=1");
    EXPECT_EQ(error.getId(), static_cast<int>(ERROR_UNKNOWN_SWITCH));
    EXPECT_EQ(error.getText(), "Unknown switch: clone2\n");
}

TEST_F(CloneSwitch, FailedParseKeepsTheChosenOptionButPublishesNothing)
{
    settings().setBool("Tovra::FlagDump", false);
    EXPECT_EQ(usageErrorOf("-clone,mode=create,src=1,dst=a.tov").getText(), "Disk to File option disabled");
    EXPECT_EQ(getCurrentTransferOption(), OPTION_DISK_TO_FILE);
    EXPECT_FALSE(hasSetting("Tovra::TransferOption"));
    EXPECT_FALSE(cloneArguments().commandLineOperation);
    EXPECT_TRUE(cloneArguments().interactiveRun);

    const struct {
        const char* key;
        const char* text;
        const char* message;
    } disabled[] = {
        {"Tovra::FlagDisk", "-clone,src=1,dst=2", "Disk to Disk option disabled"},
        {"Tovra::FlagDisk", "-clone,mode=pcopy,src=1:1,dst=2:1", "Disk to Disk option disabled"},
        {"Tovra::FlagDump", "-clone,mode=pdump,src=1:1,dst=a", "Disk to File option disabled"},
        {"Tovra::FlagLoad", "-clone,mode=restore,src=a,dst=1", "File to disk option disabled"},
        {"Tovra::FlagLoad", "-clone,mode=pload,src=a:1,dst=1:1", "File to disk option disabled"},
    };
    for (const auto& d : disabled) {
        clearSettings();
        settings().setBool(d.key, false);
        EXPECT_EQ(usageErrorOf(d.text).getText(), d.message) << d.text;
    }
}

TEST_F(CloneSwitch, OverLongValuesAreRefusedNotCut)
{
    // A destination one character over its buffer: refused, not cut to
    // another disk or partition.
    const std::string longDestination = std::string(4121, '1') + "2:345";
    GError error = usageErrorOf("-clone,mode=pcopy,src=1:1,dst=" + longDestination);
    EXPECT_EQ(error.getText(), "Value of DST too long (at most 4125 characters)\n");
    EXPECT_STREQ(cloneArguments().destinationText, "");
    EXPECT_EQ(cloneArguments().destinationPartition, 0);

    // Exactly at the limit is taken.
    const std::string fits = std::string(4122, '1') + ":23";
    run("-clone,mode=pcopy,src=1:1,dst=" + fits);
    EXPECT_EQ(cloneArguments().destinationPartition, 23);

    error = usageErrorOf("-clone,src=1,dst=2,mode=" + std::string(24, 'c'));
    EXPECT_EQ(error.getText(), "Value of MODE too long (at most 23 characters)\n");

    error = usageErrorOf("-clone,src=1,dst=2,sze1=" + std::string(38, '5') + "M");
    EXPECT_EQ(error.getText(), "Value of SZE too long (at most 39 characters)\n");
    EXPECT_EQ(getVolumeSizeCode(0), kSizeVariable);

    // A source list beyond the list's capacity.
    std::string many = "1";
    for (int i = 0; i < 129; ++i)
        many += ":1";
    error = usageErrorOf("-clone,mode=pdump,src=" + many + ",dst=a.tov");
    EXPECT_EQ(error.getText(), "Too many source partitions (at most 128)\n");
}

TEST_F(CloneSwitch, PartitionSizesAndSizingModes)
{
    run("-clone,mode=restore,src=a.tov,dst=1,sze1=50P,sze2=F,sze3=1024m,sze4=v");
    EXPECT_EQ(getVolumeSizeCode(0), -50);
    EXPECT_EQ(getVolumeSizeCode(1), kSizeFixed);
    EXPECT_EQ(getVolumeSizeCode(2), 1024);
    EXPECT_EQ(getVolumeSizeCode(3), kSizeVariable);
    EXPECT_TRUE(hasSetting("Tovra::Volumes.3.Size"));
    // One size per partition.
    EXPECT_EQ(usageErrorOf("-clone,mode=restore,src=a.tov,dst=1,sze1=50P,sze1=60P").getText(),
              "Partition already has SZE parameter\n");
    clearVolumeSettings();

    run("-clone,src=a.tov,dst=1,mode=restore,szeE");
    EXPECT_TRUE(engineRunFlags().sizeModeExpand);
    EXPECT_TRUE(settings().getBool("Tovra::FlagIgnoreSafeSize", false));

    // Once a sizing mode is set no size key is taken.
    const struct {
        const char* text;
        bool fixedBefore;
        const char* message; // null: accepted
    } cases[] = {
        {"-clone,mode=restore,src=a,dst=1,sze1=50P", true, "Unknown keyword: sze1"},
        {"-clone,mode=restore,src=a,dst=1,szeF,sze1=50P", false, "Unknown keyword: sze1"},
        {"-clone,mode=restore,src=a,dst=1,szeL,szeF", false, "Unknown keyword: szeF"},
        {"-clone,mode=restore,src=a,dst=1,sze1=50P,szeF", false, nullptr},
    };
    for (const auto& c : cases) {
        resetEngineState();
        engineRunFlags().sizeModeFixed = c.fixedBefore;
        if (c.message != nullptr)
            EXPECT_EQ(usageErrorOf(c.text).getText(), c.message) << c.text;
        else
            EXPECT_NO_THROW(run(c.text)) << c.text;
    }
    EXPECT_TRUE(engineRunFlags().sizeModeFixed);
}

TEST_F(CloneSwitch, CdTimeStampAndFindLocators)
{
    run("-clone,mode=create,src=1,dst=@CD1[ID:77]");
    EXPECT_STREQ(cloneArguments().destinationText, "@CD1[ID:77]");
    EXPECT_EQ(imageTimeStampRequest().flags & 1u, 1u);
    EXPECT_EQ(imageTimeStampRequest().timeStamp, 77u);

    // @FIND over a fake drive root whose every file is an image.
    class Roots : public LocatorServices {
    public:
        explicit Roots(std::u16string root) : root_(std::move(root)) {}
        std::vector<std::u16string> driveRoots() override { return {root_}; }
        std::optional<std::vector<unsigned char>> readFileStart(const std::u16string&, const std::u16string&,
                                                                std::size_t) override
        {
            return std::vector<unsigned char>{0xFE, 0xEF, 0, 0, 0, 0, 0, 0};
        }

    private:
        std::u16string root_;
    };
    setLocatorServices(std::make_shared<Roots>(u"E:\\"));
    run("-clone,mode=pload,src=@FIND\\images\\a.tov:2,dst=1:1");
    EXPECT_STREQ(cloneArguments().sourceText, "E:\\images\\a.tov");
    EXPECT_EQ(cloneArguments().sourcePartition, 2);
    EXPECT_TRUE(cloneArguments().imageFoundBySearch);

    // A found path longer than the source buffer is refused, not cut.
    setLocatorServices(std::make_shared<Roots>(std::u16string(100, u'R') + u"\\"));
    const GError error = usageErrorOf("-clone,mode=restore,dst=1,src=@FIND\\" + std::string(4100, 'p'));
    EXPECT_EQ(error.getText(), "Value of SRC too long (at most 4125 characters)\n");
}

TEST_F(CloneSwitch, MatchDiskLocatorTakesTheRestOfItsValue)
{
    // The identifier "@MATCHDISK(...)" names disk 1, partition 2.
    class OneVolume : public LocatorServices {
    public:
        int convertMatchDiskIdentifier(const char* text, std::string& path, std::size_t& consumed) override
        {
            consumed = static_cast<std::size_t>(std::strchr(text, ')') - text) + 1;
            path = "1:2";
            return 0;
        }
    };
    setLocatorServices(std::make_shared<OneVolume>());
    run("-clone,mode=pload,src=@MATCHDISK(label=DATA)\\img.tov:3,dst=2:1");
    EXPECT_STREQ(cloneArguments().sourceText, "1:2\\img.tov");
    EXPECT_EQ(cloneArguments().sourcePartition, 3);
    EXPECT_EQ(cloneArguments().destinationPartition, 1);

    run("-clone,mode=pcopy,dst=@MATCHDISK(label=DATA),src=3:1");
    EXPECT_STREQ(cloneArguments().destinationText, "1:2");
    EXPECT_EQ(cloneArguments().destinationPartition, 2);
}

class PreservedFiles : public RecoveryFilesystemServer {
public:
    explicit PreservedFiles(std::vector<RecoveredFile> files) : files_(std::move(files)) {}
    bool hasRecoveryFilesystem() const override { return true; }
    std::vector<RecoveredFile> getExistingRecoveryFiles() const override { return files_; }

private:
    std::vector<RecoveredFile> files_;
};

TEST_F(CloneSwitch, RecoverySourceIsTheFirstPreservedImage)
{
    auto* server = new PreservedFiles({{false, u"notes.txt"}, {true, u"imgs\\a.tov"}, {true, u"b.tov"}});
    ASSERT_TRUE(Corvane::CorvaneMgr::getStaticHandle().addObject(server, false));
    run("-clone,mode=prestore,src=@PF:2,dst=1:1");
    EXPECT_STREQ(cloneArguments().sourceText, "PF:\\imgs\\a.tov");
    EXPECT_EQ(cloneArguments().sourcePartition, 2);
    EXPECT_TRUE(cloneArguments().recoverySource);
    ASSERT_TRUE(Corvane::CorvaneMgr::getStaticHandle().removeObject(server));
    delete server;

    auto* empty = new PreservedFiles({{false, u"notes.txt"}});
    ASSERT_TRUE(Corvane::CorvaneMgr::getStaticHandle().addObject(empty, false));
    EXPECT_EQ(usageErrorOf("-clone,src=@PF,dst=1").getText(),
              "No image was found in the File Preservation Metadata File.");
}

TEST_F(CloneSwitch, CloneRowPublishesOnlyInItsPass)
{
    std::string text = "-clone,mode=create,src=1,dst=a.tov";
    ProcessSwitch(text.data(), 15, 15, OPTION_NONE);
    EXPECT_EQ(getCurrentTransferOption(), OPTION_NONE);
    ProcessSwitch(text.data(), 16, 16, OPTION_NONE);
    EXPECT_EQ(settings().getInt("Tovra::TransferOption", 0), 41);
}

// Multicast sessions.

class CloneMulticast : public CloneFixture {
protected:
    void SetUp() override
    {
        CloneFixture::SetUp();
        setMcastPacketDriverProbe([] { return true; });
    }
};

TEST_F(CloneMulticast, SessionIsRegisteredContactedAndSetsTheMode)
{
    services().sessionOption = 42;
    cloneArguments().serverCloneText = "-clone,mode=restore,src=@MCsession,dst=1";
    run("-clone,src=@MCsession,dst=1");
    EXPECT_EQ(getCurrentTransferOption(), OPTION_FILE_TO_DISK);
    EXPECT_EQ(settings().getInt("Tovra::TransferOption", 0), 42);
    EXPECT_TRUE(settings().getBool("Tovra::isMulticastMode", false));
    EXPECT_EQ(settings().getString("Tovra::DumpFile", ""), "@MCsession");
    EXPECT_EQ(settings().getString("Tovra::SessionName", ""), "@MCsession");
    EXPECT_EQ(settings().getInt("Tovra::RemoteCommandOption", 0), 20);
    EXPECT_EQ(settings().getUInt64("Tovra::SpanSplit", 0), 0x76C00000u);
    EXPECT_EQ(services().contacted, std::vector<std::string>{"16 @MCsession checked"});
    EXPECT_EQ(cloneArguments().multicastCloneText, "-clone,mode=RESTORE,src=@MCsession,dst=1");
    EXPECT_TRUE(cloneArguments().commandLineOperation);

    // A second text registers nothing new but contacts the session again.
    settings().setString("Tovra::SessionName", "kept");
    cloneArguments().serverCloneText = "-clone,mode=load,src=@MCsession,dst=1";
    run("-clone,mode=load,src=@MCsession,dst=1");
    EXPECT_EQ(settings().getString("Tovra::SessionName", ""), "kept");
    EXPECT_EQ(services().contacted.size(), 2u);
}

TEST_F(CloneMulticast, UserSplitIsKeptAndPartitionRestoreGetsTheSessionPartition)
{
    settings().setBool("Tovra::HaveUserDefinedSplit", true);
    settings().setUInt64("Tovra::SpanSplit", 1048576);
    services().sessionOption = 52;
    services().onConnect = [] { cloneArguments().sourcePartition = 3; };
    cloneArguments().serverCloneText = "-clone,mode=prestore,src=@MCs";
    run("-clone,src=@MCs,dst=1:2");
    EXPECT_EQ(settings().getUInt64("Tovra::SpanSplit", 0), 1048576u);
    EXPECT_STREQ(cloneArguments().sourceText, "@MCs");
    EXPECT_EQ(cloneArguments().sourcePartition, 3);
    EXPECT_EQ(cloneArguments().destinationPartition, 2);
    EXPECT_EQ(cloneArguments().multicastCloneText, "-clone,mode=PRESTORE,src=@MCs,dst=1:2");
}

TEST_F(CloneMulticast, Failures)
{
    services().sessionOption = 42;
    EXPECT_EQ(usageErrorOf("-clone,mode=create,src=@MCs,dst=1").getText(),
              "The TovraCast server is set to RESTORE/LOAD mode, but this client was started with mode=create");

    services().connects = false;
    const GError unreached = usageErrorOf("-clone,src=@MCname,dst=1");
    EXPECT_EQ(unreached.getText(),
              "Unable to establish contact with session <name>.\nCheck that the TovraCasting Server application is "
              "ready \nto accept clients!");
    EXPECT_EQ(unreached.getId(), int(ERROR_UNABLE_TO_ESTABLISH_CONTACT)) << "the error has its number";
    // The flag held during the session steps is given back.
    EXPECT_FALSE(cloneArguments().commandLineOperation);

    services().connects = true;
    services().sessionOption = -1;
    EXPECT_EQ(usageErrorOf("-clone,src=@MCname,dst=1").getText().substr(0, 36),
              "Unable to establish contact with ses");

    setMcastPacketDriverProbe([] { return false; });
    try {
        run("-clone,src=@MCname,dst=1");
        ADD_FAILURE() << "no error";
    } catch (const GError& error) {
        EXPECT_EQ(error.getType(), GError::System);
        EXPECT_EQ(error.getText(), "No Packet Driver Found - TovraCasting not available");
    }
}

TEST_F(CloneMulticast, ClientTextMustAgreeWithTheServers)
{
    services().sessionOption = 41;
    const struct {
        const char* server;
        bool flagLoad;
        bool agrees;
    } cases[] = {
        {"-clone,mode=create,src=@MCs,dst=d:\\a.tov", true, true},
        // A server text without dst compares with the client text before its dst.
        {"-CLONE,MODE=CREATE,SRC=@MCS", true, true},
        {"-clone,mode=create,src=@MCs", false, false},
        // Without src the texts compare from their dst on.
        {"-clone,mode=create,dst=d:\\a.tov", true, true},
        {"-clone,mode=create,dst=d:\\b.tov", true, false},
        {"-clone,mode=create", false, false},
        {"", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        clearSettings();
        settings().setBool("Tovra::FlagLoad", c.flagLoad);
        cloneArguments().serverCloneText = c.server;
        if (c.agrees)
            EXPECT_NO_THROW(run("-clone,src=@MCs,dst=d:\\a.tov"));
        else
            EXPECT_EQ(usageErrorOf("-clone,src=@MCs,dst=d:\\a.tov").getText(),
                      std::string("Client and server clone switches are out of sync.\nclient = "
                                  "-clone,mode=CREATE,src=@MCs,dst=d:\\a.tov\nserver = ") +
                          c.server);
    }
}

TEST_F(CloneMulticast, MismatchMessageMasksPasswords)
{
    services().sessionOption = 41;
    cloneArguments().serverCloneText = "-clone,mode=create,src=@MCother,dst=https://eve:topsecret@host/b.tov";
    const GError error = usageErrorOf("-clone,src=@MCs,dst=https://bob:hunter2@host/a.tov");
    EXPECT_EQ(error.getText().find("hunter2"), std::string::npos) << error.getText();
    EXPECT_EQ(error.getText().find("topsecret"), std::string::npos) << error.getText();
    EXPECT_NE(error.getText().find("host/a.tov"), std::string::npos) << error.getText();
    EXPECT_EQ(error.getReportText().find("hunter2"), std::string::npos);
}

TEST_F(CloneMulticast, SessionJoinedByJaIsLeftToIt)
{
    sessionSwitchState().cloneSessionFlag = false;
    settings().setInt("Tovra::RemoteCommandOption", 20);
    cloneArguments().multicastCloneText = "old";
    run("-clone,mode=restore,src=@MCs,dst=1");
    EXPECT_FALSE(hasSetting("Tovra::SessionName"));
    EXPECT_TRUE(services().contacted.empty());
    EXPECT_EQ(cloneArguments().multicastCloneText, "");
    EXPECT_EQ(getCurrentTransferOption(), OPTION_FILE_TO_DISK);
}

// The checks after the last pass.

using CloneArgumentChecks = CloneFixture;

std::string checkError()
{
    try {
        CheckCloneArguments();
    } catch (const GError& error) {
        EXPECT_EQ(error.getType(), GError::Usage);
        return error.getText();
    }
    return "";
}

TEST_F(CloneArgumentChecks, PeerToPeerRefusesCdTapeAndPipe)
{
    services().peerToPeer = true;
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"-clone,mode=create,src=1,dst=@cd1", "@CD is not supported for peer-to-peer operations."},
        {"-clone,mode=create,src=1,dst=@Mt0", "@MT is not supported for peer-to-peer operations."},
        {"-clone,mode=create,src=1,dst=@PIPE", "@pipe is not supported for peer-to-peer operations."},
        {"-clone,mode=restore,src=@MT0,dst=@CD1", "@MT is not supported for peer-to-peer operations."},
        {"-clone,mode=create,src=1,dst=a.tov", ""},
    };
    for (const auto& c : cases) {
        run(c.text);
        EXPECT_EQ(checkError(), c.message) << c.text;
    }
    services().peerToPeer = false;
    run("-clone,mode=create,src=1,dst=@MT0");
    EXPECT_EQ(checkError(), "");
}

TEST_F(CloneArgumentChecks, ImageRawRefusesPartitionCopiesAndCaptures)
{
    settings().setBool("Tovra::FlagImageRaw", true);
    const struct {
        const char* text;
        bool refused;
    } cases[] = {
        {"-clone,mode=pcopy,src=1:1,dst=2:1", true},
        {"-clone,mode=pdump,src=1:1,dst=a.tov", true},
        {"-clone,mode=pload,src=a.tov:1,dst=2:1", false},
        {"-clone,mode=create,src=1,dst=a.tov", false},
    };
    for (const auto& c : cases) {
        run(c.text);
        EXPECT_EQ(checkError(), c.refused ? "-IR cannot be used on partition operations" : "") << c.text;
    }
}

TEST_F(CloneArgumentChecks, BatchAndBlindNeedAnOperation)
{
    EXPECT_EQ(checkError(), "");
    legacyRunFlags().batch = true;
    EXPECT_EQ(checkError(), "-BATCH can only be used in conjunction with -clone, -crc, -chkimg or a similar command.");
    legacyRunFlags().blind = true;
    EXPECT_EQ(checkError(), "-BLIND can only be used in conjunction with -clone, -crc, -chkimg or a similar command.");

    settings().setString("Tovra::SessionName", "@MCs");
    EXPECT_EQ(checkError(), "");
    clearSettings();
    setScriptFile("run.txt");
    EXPECT_EQ(checkError(), "");
    setScriptFile("");
    run("-clone,mode=create,src=1,dst=a.tov");
    EXPECT_EQ(checkError(), "");
}

TEST_F(CloneArgumentChecks, CdDestinationNeedsADrive)
{
    run("-clone,mode=create,src=1,dst=@CD1");
    EXPECT_EQ(checkError(),
              "CD/DVD writing functionality is currently unavailable. Please see the Plavenor Tovra\nReference Guide "
              "to enable it.");
    services().cdDrives = 1;
    EXPECT_EQ(checkError(), "");
}

} // namespace
} // namespace Tovra::Testing
