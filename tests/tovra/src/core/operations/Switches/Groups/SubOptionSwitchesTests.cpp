#include "GroupsFixture.h"

#include "tovra/src/core/base/MessageIds/CloneEngineMessageIds.h"
#include "tovra/src/core/base/MessageIds/SwitchMessageIds.h"
#include "tovra/src/core/operations/Switches/Groups/SubOptionSwitches.h"

#include "tovra/src/core/operations/Switches/Locators.h"

#include "tovra/src/core/base/MessageIds/MessageIds.h"

#include <cstring>
#include <string>

namespace Tovra::Testing {
namespace {

using SubOptionSwitches = GroupsFixture;

TEST_F(SubOptionSwitches, Crc32SettingsAndOperation)
{
    const struct {
        const char* text;
        TransferOption option;
        const char* source;
        const char* crcFile;
        const char* verifyList;
        const char* exceptionList;
    } cases[] = {
        {"-crc32", OPTION_CRC32_DISK_CREATE, "1", "TOVRA.CRC", "TOVRA.LS", ""},
        {"/CRC32,src=2", OPTION_CRC32_DISK_CREATE, "2", "TOVRA.CRC", "TOVRA.LS", ""},
        {"-crc32,action=verify,src=2,crcfile=x.crc,vlist=l.ls,vexcept=e.ls", OPTION_CRC32_DISK_VERIFY, "2", "x.crc", "l.ls", "e.ls"},
        {"-Crc32,ACTION=DCreate,SRC=d:\\a.tov", OPTION_CRC32_DUMP_CREATE, "d:\\a.tov", "TOVRA.CRC", "TOVRA.LS", ""},
        {"-crc32,action=dverify,vlist=v.ls", OPTION_CRC32_DUMP_VERIFY, "1", "TOVRA.CRC", "v.ls", ""},
        {"-crc32,action=pcreate,src=1:2", OPTION_CRC32_PART_CREATE, "1", "TOVRA.CRC", "TOVRA.LS", ""},
        {"-crc32,action=pverify,src=1:2,crcfile=a.crc:3", OPTION_CRC32_PART_VERIFY, "1", "a.crc", "TOVRA.LS", ""},
        // A later CRCFILE, VLIST or VEXCEPT replaces an earlier one.
        {"-crc32,crcfile=a,vlist=b,crcfile=c,vexcept=d,vlist=e,vexcept=f", OPTION_CRC32_DISK_CREATE, "1", "c", "e", "f"},
        // Empty values take the defaults.
        {"-crc32,crcfile=,src=", OPTION_CRC32_DISK_CREATE, "1", "TOVRA.CRC", "TOVRA.LS", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        resetEngineState();
        run(c.text);
        EXPECT_EQ(getCurrentTransferOption(), c.option);
        EXPECT_EQ(settings().getInt("Tovra::TransferOption", 0), transferOptionCode(c.option));
        EXPECT_STREQ(cloneArguments().sourceText, c.source);
        EXPECT_EQ(settings().getString("CrcB.crcfile", "?"), c.crcFile);
        EXPECT_EQ(settings().getString("CrcB.vlist", "?"), c.verifyList);
        EXPECT_EQ(settings().getString("CrcB.vexcept", "?"), c.exceptionList);
        EXPECT_TRUE(cloneArguments().commandLineOperation);
        EXPECT_FALSE(cloneArguments().interactiveRun);
    }
}

TEST_F(SubOptionSwitches, Crc32PartitionNumbers)
{
    run("-crc32,action=pverify,src=1:2,crcfile=a.crc:3");
    EXPECT_EQ(cloneArguments().sourcePartition, 2);
    EXPECT_EQ(cloneArguments().destinationPartition, 3);

    run("-crc32,action=pverify,src=4:5:6,crcfile=a.crc");
    EXPECT_STREQ(cloneArguments().sourceText, "4:5");
    EXPECT_EQ(cloneArguments().sourcePartition, 6);
    EXPECT_EQ(cloneArguments().destinationPartition, 1);
    EXPECT_EQ(settings().getString("CrcB.crcfile", ""), "a.crc");

    // The colon of a drive name does not end the file name.
    const struct {
        const char* crcFile;
        const char* name;
        int partition;
    } drives[] = {
        {"C:\\x.crc", "C:\\x.crc", 1},
        {"c:x.crc", "c:x.crc", 1},
        {"C:\\x.crc:2", "C:\\x.crc", 2},
        {"/tmp/x.crc:4", "/tmp/x.crc", 4},
        {"x.crc", "x.crc", 1},
        {"1:2", "1", 2},
    };
    for (const auto& d : drives) {
        SCOPED_TRACE(d.crcFile);
        cloneArguments().destinationPartition = 9;
        run((std::string("-crc32,action=pverify,src=1:2,crcfile=") + d.crcFile).c_str());
        EXPECT_EQ(settings().getString("CrcB.crcfile", ""), d.name);
        EXPECT_EQ(cloneArguments().destinationPartition, d.partition);
    }

    // A create of a partition reads no CRC file partition.
    cloneArguments().destinationPartition = 9;
    run("-crc32,action=pcreate,src=2:7,crcfile=b.crc:4");
    EXPECT_EQ(cloneArguments().sourcePartition, 7);
    EXPECT_EQ(cloneArguments().destinationPartition, 9);
    EXPECT_EQ(settings().getString("CrcB.crcfile", ""), "b.crc:4");
}

TEST_F(SubOptionSwitches, Crc32UsageErrors)
{
    const struct {
        const char* text;
        const char* message;
        std::uint32_t id;
    } cases[] = {
        {"-crc32,action=check", "Unknown keyword: check", ERROR_UNKNOWN_KEYWORD},
        {"-crc32,src=1,foo=1", "Unknown keyword: foo", ERROR_UNKNOWN_KEYWORD},
        {"-crc32,src", "'=' expected after SRC\n", ERROR_EQUAL_EXPECTED_AFTER},
        {"-crc32,src=1,src=2", "Duplicate SRC keyword\n", ERROR_DUPLICATE_KEYWORD},
        {"-crc32,action=create,action=verify", "Duplicate ACTION keyword\n", ERROR_DUPLICATE_KEYWORD},
        {"-crc32,src=1=2", "',' or null expected after 1\n", ERROR_COMA_OR_NULL_EXPECTED_AFTER},
        {"-crc32=x", "Expecting ',' after CRC32 keyword\n", ERROR_COMA_EXPECTED_AFTER_CRC32},
        {"-crc32,action=pcreate,src=1", "Expected ':' in SRC", ERROR_EXPECTED_COLON_IN_SRC},
        {"-crc32,action=pverify,src=1:0", "Invalid source partition specified", ERROR_SOURCE_PARTITION_LT1},
        {"-crc32,action=pcreate,src=1:x", "Invalid source partition specified", ERROR_SOURCE_PARTITION_LT1},
        {"-crc32,action=pverify,src=1:2,crcfile=a.crc:0", "invalid crcfile partition specified",
         ERROR_CRCFILE_PARTITION_LT1},
        {"-crc32,action=pverify,src=1:2,crcfile=c:\\a.crc:0", "invalid crcfile partition specified",
         ERROR_CRCFILE_PARTITION_LT1},
        {"-crc32,action=pverify,src=1:2,crcfile=c:\\a.crc:x", "invalid crcfile partition specified",
         ERROR_CRCFILE_PARTITION_LT1},
    };
    for (const auto& c : cases) {
        const GError error = usageErrorOf(c.text);
        EXPECT_EQ(error.getText(), c.message) << c.text;
        EXPECT_EQ(error.getId(), static_cast<int>(c.id)) << c.text;
    }

    // The CRC row takes every text that goes on with a non-letter.
    const struct {
        const char* text;
        const char* keyword;
    } unknown[] = {{"-crc", "crc"}, {"-CRC16,src=1", "CRC16"}, {"-crc_32", "crc_32"}};
    for (const auto& c : unknown) {
        const GError error = usageErrorOf(c.text);
        EXPECT_EQ(error.getId(), static_cast<int>(ERROR_UNKNOWN_SWITCH)) << c.text;
        EXPECT_EQ(error.getText(), std::string("Unknown switch: ") + c.keyword + "\n");
    }
}

TEST_F(SubOptionSwitches, Crc32FailedPartitionCheckLeavesTheOptionButPublishesNothing)
{
    usageErrorOf("-crc32,action=pcreate,src=1");
    EXPECT_EQ(getCurrentTransferOption(), OPTION_CRC32_PART_CREATE);
    EXPECT_FALSE(hasSetting("Tovra::TransferOption"));
    EXPECT_FALSE(hasSetting("CrcB.crcfile"));
    EXPECT_FALSE(cloneArguments().commandLineOperation);
    EXPECT_TRUE(cloneArguments().interactiveRun);
}

TEST_F(SubOptionSwitches, ChkimgChoosesTheCheckOperation)
{
    const struct {
        const char* text;
        const char* source;
    } cases[] = {
        {"-chkimg,d:\\a.tov", "d:\\a.tov"},
        {"/CHKIMG,d:\\a.tov,ignored=1", "d:\\a.tov"},
        {"-chkimg,@VF12\\dir\\a.tov", "@VF12\\dir\\a.tov"},
        {"-chkimg,@vf12", "@vf12"}, // the fingerprint prefix is of exact case
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        resetEngineState();
        run(c.text);
        EXPECT_EQ(getCurrentTransferOption(), OPTION_CHECK_FILE);
        EXPECT_EQ(settings().getInt("Tovra::TransferOption", 0), 61);
        EXPECT_STREQ(cloneArguments().sourceText, c.source);
        EXPECT_TRUE(cloneArguments().commandLineOperation);
        EXPECT_FALSE(cloneArguments().interactiveRun);
        EXPECT_FALSE(cloneArguments().imageFoundBySearch);
    }
}

// Drive roots C: and E:; the image files named are on the drives listed.
class ImageOnDrives : public LocatorServices {
public:
    std::vector<std::u16string> driveRoots() override { return {u"C:\\", u"E:\\"}; }
    std::optional<std::vector<unsigned char>> readFileStart(const std::u16string& root, const std::u16string& path,
                                                            std::size_t count) override
    {
        if (path == u"images\\a.tov" && root == u"E:\\")
            return std::vector<unsigned char>{0xFE, 0xEF, 0, 0, 0x2A, 0, 0, 0};
        if (path == u"both.tov")
            return std::vector<unsigned char>{0xFE, 0xEF, 0, 0, 0, 0, 0, 0};
        return std::nullopt;
    }
};

class ChkimgSearch : public SubOptionSwitches {
protected:
    void SetUp() override
    {
        SubOptionSwitches::SetUp();
        setLocatorServices(std::make_shared<ImageOnDrives>());
    }
    void TearDown() override
    {
        setLocatorServices(nullptr);
        SubOptionSwitches::TearDown();
    }
};

TEST_F(ChkimgSearch, FindResolvesTheImagePath)
{
    imageTimeStampRequest() = TimeStampRequest{1, 77};
    run("-chkimg,@FIND\\images\\a.tov:2");
    EXPECT_STREQ(cloneArguments().sourceText, "E:\\images\\a.tov:2");
    EXPECT_TRUE(cloneArguments().imageFoundBySearch);
    EXPECT_EQ(getCurrentTransferOption(), OPTION_CHECK_FILE);
    // A time stamp in the form selects the image and records nothing.
    run("-chkimg,@FIND[ID:42]\\images\\a.tov");
    EXPECT_STREQ(cloneArguments().sourceText, "E:\\images\\a.tov");
    EXPECT_EQ(imageTimeStampRequest().timeStamp, 77u);
}

TEST_F(ChkimgSearch, FailedSearchChoosesNoOperation)
{
    for (const char* text : {"-chkimg,@FIND\\missing.tov", "-chkimg,@FIND\\both.tov"}) {
        SCOPED_TRACE(text);
        resetEngineState();
        usageErrorOf(text);
        EXPECT_EQ(getCurrentTransferOption(), OPTION_NONE);
        EXPECT_FALSE(cloneArguments().imageFoundBySearch);
        EXPECT_FALSE(cloneArguments().commandLineOperation);
    }
}

TEST_F(SubOptionSwitches, ChkimgUsageErrorsSetNoOperation)
{
    const struct {
        const char* text;
        int id;
        const char* message;
    } cases[] = {
        {"-chkimg", static_cast<int>(ERROR_COMA_EXPECTED_AFTER_CHKIMG), "Expecting ',' after CHKIMG keyword\n"},
        {"-chkimg=d:\\a.tov", static_cast<int>(ERROR_COMA_EXPECTED_AFTER_CHKIMG),
         "Expecting ',' after CHKIMG keyword\n"},
        {"-chkimg,@VF1234", static_cast<int>(ERROR_LFO_INVALID_FILE_PATH), "The specified file path was invalid"},
        {"-chkimg2,a.tov", static_cast<int>(ERROR_UNKNOWN_SWITCH), "Unknown switch: chkimg2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        resetEngineState();
        const GError error = usageErrorOf(c.text);
        EXPECT_EQ(error.getId(), c.id);
        EXPECT_EQ(error.getText(), c.message);
        EXPECT_EQ(getCurrentTransferOption(), OPTION_NONE);
        EXPECT_FALSE(hasSetting("Tovra::TransferOption"));
        EXPECT_FALSE(cloneArguments().commandLineOperation);
    }
}

TEST_F(SubOptionSwitches, OverLongValuesAreRefusedNotCut)
{
    // A path one character longer than a source text holds.
    const std::string longPath = "d:\\" + std::string(kCloneTextMax - 2, 'a');
    std::strcpy(cloneArguments().sourceText, "previous");
    GError error = usageErrorOf("-chkimg," + longPath);
    EXPECT_NE(error.getText().find("too long"), std::string::npos) << error.getText();
    EXPECT_STREQ(cloneArguments().sourceText, "previous");
    EXPECT_EQ(getCurrentTransferOption(), OPTION_NONE);

    // The longest one fits whole.
    run("-chkimg," + longPath.substr(1));
    EXPECT_EQ(std::strlen(cloneArguments().sourceText), kCloneTextMax);

    error = usageErrorOf("-crc32,src=" + std::string(kCloneTextMax + 1, '1'));
    EXPECT_NE(error.getText().find("too long"), std::string::npos) << error.getText();
    EXPECT_FALSE(hasSetting("CrcB.crcfile"));

    error = usageErrorOf("-cvtarea,size=" + std::string(kCvtareaSizeTextMax, '1') + "M");
    EXPECT_NE(error.getText().find("too long"), std::string::npos) << error.getText();
    error = usageErrorOf("-cvtarea,filename=" + std::string(kCvtareaFileNameMax - 9, 'f'));
    EXPECT_NE(error.getText().find("too long"), std::string::npos) << error.getText();
    EXPECT_EQ(cvtareaSetup().getFileName(), kDefaultCvtareaFileName);
}

TEST_F(SubOptionSwitches, CvtareaReservation)
{
    const struct {
        const char* text;
        const char* fileName;
        CvtSize size;
        CvtSize firstCluster;
    } cases[] = {
        {"-cvtarea", "CVTAREA.TMP", {}, {}},
        {"-cvtarea,", "CVTAREA.TMP", {}, {}},
        {"-cvtarea,size=10%free,firstcluster=2gb", "CVTAREA.TMP", {10, CvtUnit::PercentOfFree}, {2, CvtUnit::GB}},
        {"/CVTAREA,FIRSTCLUSTER=100KB,FILENAME=X.TMP,SIZE=50%DISK", "X.TMP", {50, CvtUnit::PercentOfDisk},
         {100, CvtUnit::KB}},
        {"-cvtarea,size=7disk", "CVTAREA.TMP", {7, CvtUnit::PercentOfDisk}, {}},
        {"-cvtarea,size=3Free,firstcluster=0mb", "CVTAREA.TMP", {3, CvtUnit::PercentOfFree}, {0, CvtUnit::MB}},
        {"-cvtarea,size=18446744073709551615KB", "CVTAREA.TMP", {18446744073709551615ull, CvtUnit::KB}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        resetEngineState();
        cvtareaSetup().setFileName("stale");
        run(c.text);
        EXPECT_TRUE(cvtareaSetup().isEnabled());
        EXPECT_EQ(cvtareaSetup().getFileName(), c.fileName);
        EXPECT_EQ(cvtareaSetup().getSize(), c.size);
        EXPECT_EQ(cvtareaSetup().getFirstCluster(), c.firstCluster);
        // No operation is chosen.
        EXPECT_EQ(getCurrentTransferOption(), OPTION_NONE);
        EXPECT_FALSE(hasSetting("Tovra::TransferOption"));
    }
}

TEST_F(SubOptionSwitches, CvtareaUsageErrors)
{
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"-cvtarea,size=10", "Expecting size type (%DISK, %FREE, KB, MB, GB)"},
        {"-cvtarea,size=ten", "Expecting number but found ten"},
        {"-cvtarea,size=-1mb", "Expecting number but found -1mb"},
        {"-cvtarea,size=10tb", "Expecting size type (%DISK, %FREE, KB, MB, GB) but found tb"},
        {"-cvtarea,firstcluster=1 mb", "Expecting size type (%DISK, %FREE, KB, MB, GB) but found  mb"},
        {"-cvtarea,size=18446744073709551616KB", "Expecting number but found 18446744073709551616KB"},
        {"-cvtarea=x", "Expecting ',' after CVTAREA keyword\n"},
        {"-cvtarea,foo=1", "Unknown keyword: foo"},
        {"-cvtarea,size=1mb,size=2mb", "Duplicate SIZE keyword\n"},
        {"-cvtarea,filename", "'=' expected after FILENAME\n"},
    };
    for (const auto& c : cases) {
        const GError error = usageErrorOf(c.text);
        EXPECT_EQ(error.getText(), c.message) << c.text;
    }
    // The request was enabled before the bad key was read.
    EXPECT_TRUE(cvtareaSetup().isEnabled());
}

TEST_F(SubOptionSwitches, RowsRunInTheirPasses)
{
    std::string text = "-cvtarea";
    ProcessSwitch(text.data(), 16, 16, OPTION_NONE);
    EXPECT_FALSE(cvtareaSetup().isEnabled());
    ProcessSwitch(text.data(), 15, 15, OPTION_NONE);
    EXPECT_TRUE(cvtareaSetup().isEnabled());

    for (const char* sample : {"-crc32", "-chkimg,a.tov"}) {
        resetEngineState();
        text = sample;
        ProcessSwitch(text.data(), 1, 15, OPTION_NONE);
        EXPECT_EQ(getCurrentTransferOption(), OPTION_NONE) << sample;
        ProcessSwitch(text.data(), 16, 16, OPTION_NONE);
        EXPECT_NE(getCurrentTransferOption(), OPTION_NONE) << sample;
    }
}

} // namespace
} // namespace Tovra::Testing
