// Images on CD/DVD discs: a disc made by xorriso of a captured image is
// checked and restored through "@CD-R1", a finished disc takes no capture,
// a capture onto a DVD+RW recorder gives a disc xorriso reads, an image
// larger than a disc spans discs put in in turn, and a disc cut short is
// refused at once with its cause, before a restore writes.
#include "ImagingRun.h"

#include <chrono>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

// One FAT16 partition of files.
Disk fatDisk()
{
    return {false,
            8u << 20,
            "label: dos\nlabel-id: 0x5a6b7c8d\nstart=2048, size=12288, type=6\n",
            {{Kind::Fat16,
              2048,
              12288,
              {{"README.TXT", "on a disc\n"}, {"DATA.BIN", randomBytes(300000, 59)}, {"EMPTY.TXT", ""}}}}};
}

class OpticalDisc : public ImagingRun {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        if (!toolAvailable("xorriso"))
            GTEST_SKIP() << "xorriso is not installed";
        makeDisk("source.img", disk_);
        folder_.makeImage("destination.img", disk_.bytes);
    }
    // disk 0, disk 1 and the drive cdrom 0 on the file, with the medium.
    void describeWithDrive(const std::string& medium = {})
    {
        describe({path("source.img").string(), path("destination.img").string()},
                 "cdrom 0 \"" + path("disc.iso").string() + "\"" + (medium.empty() ? "" : " medium=" + medium) + "\n");
    }
    // The restore from the disc leaves the destination as the source.
    void expectRestoreFromDisc()
    {
        const std::string sourceBefore = sha256(path("source.img"));
        const ProgramResult restore = program({"-clone,mode=load,src=@CD-R1,dst=2"});
        ASSERT_EQ(restore.exitCode, 0) << restore.output;
        EXPECT_EQ(sha256(path("source.img")), sourceBefore);
        expectDisk(path("destination.img"), disk_, path("source.img"));
    }

    Disk disk_ = fatDisk();
};

TEST_F(OpticalDisc, DiscOfACaptureIsCheckedAndRestoredAndTakesNoCapture)
{
    describe({path("source.img").string(), path("destination.img").string()});
    const ProgramResult capture = program({"-z1", "-clone,mode=create,src=1,dst=C:\\image.tov"});
    ASSERT_EQ(capture.exitCode, 0) << capture.output;
    ASSERT_EQ(runTool({"xorriso", "-as", "mkisofs", "-J", "-o", path("disc.iso").string(), path("image.tov").string()})
                  .exitCode,
              0);
    describeWithDrive();

    const ProgramResult check = program({"-chkimg,@CD-R1"});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    expectRestoreFromDisc();

    const std::string disc = sha256(path("disc.iso"));
    const ProgramResult refused = program({"-clone,mode=create,src=1,dst=@CD-R1"});
    expectFailed(refused, "a capture onto a finished disc");
    EXPECT_EQ(sha256(path("disc.iso")), disc);
}

TEST_F(OpticalDisc, CaptureOntoADvdPlusRwRecorderGivesADiscThatRestores)
{
    writeFile(path("disc.iso"), "");
    describeWithDrive("dvd+rw");
    const ProgramResult capture = program({"-z1", "-clone,mode=create,src=1,dst=@CD-R1"});
    ASSERT_EQ(capture.exitCode, 0) << capture.output;

    // "stdio:": xorriso takes a name under /dev (a tmpfs there) for a drive.
    std::string listing;
    ASSERT_TRUE(shellOk("xorriso -indev stdio:" + quoted(path("disc.iso")) + " -find / -name CDR00001.TOV 2>/dev/null",
                        &listing));
    EXPECT_NE(listing.find("/CDR00001.TOV"), std::string::npos) << listing;
    expectRestoreFromDisc();

    // The written disc is overwritten by the next capture (batch mode agrees).
    const std::uintmax_t first = fs::file_size(path("disc.iso"));
    const ProgramResult again = program({"-z9", "-clone,mode=create,src=1,dst=@CD-R1"});
    ASSERT_EQ(again.exitCode, 0) << again.output;
    EXPECT_EQ(fs::file_size(path("disc.iso")), first) << "written over, not behind the first image";
    const ProgramResult check = program({"-chkimg,@CD-R1"});
    EXPECT_EQ(check.exitCode, 0) << check.output;
}

TEST_F(OpticalDisc, DiscCutShortIsRefusedAtOnceWithItsCauseBeforeAnythingIsWritten)
{
    writeFile(path("disc.iso"), "");
    describeWithDrive("cd-r");
    const ProgramResult capture = program({"-z1", "-clone,mode=create,src=1,dst=@CD-R1"});
    ASSERT_EQ(capture.exitCode, 0) << capture.output;
    fs::rename(path("disc.iso"), path("whole.iso"));
    std::string listing;
    ASSERT_TRUE(shellOk("isoinfo -l -i " + quoted(path("whole.iso")), &listing)) << listing;

    struct Case {
        const char* what;
        std::uintmax_t bytes; // kept of the disc
        const char* cause;
    };
    const Case cases[] = {
        // The descriptors are readable, the directories behind them are not.
        {"inside its metadata", 20 * 2048, "[CD/DVD read error]"},
        {"inside its image file", fs::file_size(path("whole.iso")) / 2, "the disc ends before its image file"},
    };
    const std::string destination = sha256(path("destination.img"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::copy_file(path("whole.iso"), path("disc.iso"), fs::copy_options::overwrite_existing);
        fs::resize_file(path("disc.iso"), c.bytes);
        describeWithDrive();
        const auto start = std::chrono::steady_clock::now();
        const ProgramResult check = program({"-chkimg,@CD-R1"});
        // Nobody can change a disc that is in the drive: no waiting for one.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(120));
        EXPECT_NE(check.exitCode, 0) << check.output;
        EXPECT_NE(check.output.find(c.cause), std::string::npos) << check.output;
        EXPECT_EQ(check.output.find("Invalid CD/DVD drive"), std::string::npos) << check.output;

        const ProgramResult restore = program({"-clone,mode=load,src=@CD-R1,dst=2"});
        EXPECT_NE(restore.exitCode, 0) << restore.output;
        EXPECT_NE(restore.output.find(c.cause), std::string::npos) << restore.output;
        EXPECT_EQ(sha256(path("destination.img")), destination) << "written before the disc was known readable";
    }
}

// Discs of 1000 blocks: the metadata track leaves each about 1.4 MB, so the
// 3 MB of random data take three.
class OpticalDiscSet : public OpticalDisc {
protected:
    void SetUp() override
    {
        disk_.partitions[0].files[1].data = randomBytes(3000000, 61);
        OpticalDisc::SetUp();
    }
    // The drive on the first disc, the others put in at each eject.
    void describeSet(const std::string& medium, const std::vector<std::string>& discs)
    {
        std::string line = "cdrom 0 \"" + path(discs[0]).string() + "\"" + medium;
        for (std::size_t i = 1; i < discs.size(); ++i)
            line += (i == 1 ? " discs=" : ",") + path(discs[i]).string();
        describe({path("source.img").string(), path("destination.img").string()}, line + "\n");
    }
    const std::vector<std::string> discs_{"disc1.iso", "disc2.iso", "disc3.iso"};
};

TEST_F(OpticalDiscSet, ImageLargerThanADiscSpansThreeDiscsThatCheckAndRestore)
{
    for (const std::string& disc : discs_)
        writeFile(path(disc), "");
    describeSet(" medium=cd-r blocks=1000", discs_);
    const ProgramResult capture = program({"-z1", "-clone,mode=create,src=1,dst=@CD-R1"});
    ASSERT_EQ(capture.exitCode, 0) << capture.output;
    for (std::size_t i = 0; i < discs_.size(); ++i) {
        SCOPED_TRACE(discs_[i]);
        std::string volume;
        std::string listing;
        ASSERT_TRUE(shellOk("isoinfo -d -i " + quoted(path(discs_[i])), &volume)) << volume;
        EXPECT_NE(volume.find("Volume id: TOVRA_00" + std::to_string(i + 1)), std::string::npos) << volume;
        ASSERT_TRUE(shellOk("isoinfo -l -i " + quoted(path(discs_[i])), &listing)) << listing;
        EXPECT_NE(listing.find("CDR0000" + std::to_string(i + 1) + ".TOV"), std::string::npos) << listing;
    }

    // Read back from the finished discs, the first one in the drive.
    describeSet("", discs_);
    const ProgramResult check = program({"-chkimg,@CD-R1"});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    expectRestoreFromDisc();

    // Without its last disc the set fails its check.
    describeSet("", {discs_[0], discs_[1]});
    const ProgramResult short_ = program({"-chkimg,@CD-R1"});
    EXPECT_NE(short_.exitCode, 0) << short_.output;
    EXPECT_NE(short_.output.find("Cannot open spanned file @CD-R1"), std::string::npos) << short_.output;
}

TEST_F(OpticalDiscSet, ImageLargerThanTheOnlyDiscIsRefusedWithoutWritingOverIt)
{
    writeFile(path("disc1.iso"), "");
    describeSet(" medium=cd-r blocks=1000", {"disc1.iso"});
    const ProgramResult capture = program({"-z1", "-clone,mode=create,src=1,dst=@CD-R1"});
    EXPECT_NE(capture.exitCode, 0) << capture.output;
    EXPECT_NE(capture.output.find("CD/DVD disk is not blank"), std::string::npos) << capture.output;
    // The first disc holds the first part, closed, and was not written again.
    std::string listing;
    ASSERT_TRUE(shellOk("isoinfo -l -i " + quoted(path("disc1.iso")), &listing)) << listing;
    EXPECT_NE(listing.find("CDR00001.TOV"), std::string::npos) << listing;
}

} // namespace
} // namespace Tovra::Testing
