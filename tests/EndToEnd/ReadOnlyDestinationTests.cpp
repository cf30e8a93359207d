// A disk that refuses writes (a loop device attached read-only, a disk image
// file that may be read but not written) is no destination: a restore, copy,
// partition restore or partition copy onto it is refused before anything is
// tried, with the pickers' message and exit code 1 (the reason in the debug
// log), its bytes as they were.
// As a source it is captured as any other disk.
#include "ImagingRun.h"
#include "PeerScenario.h"

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class ReadOnlyDestination : public MbrSourceRun, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        MbrSourceRun::SetUp();
        if (IsSkipped())
            return;
        makeDestination(true);
        if (GetParam()) {
            if (::geteuid() != 0 || !toolAvailable("losetup"))
                GTEST_SKIP() << "loop devices need root and losetup";
            const ProgramResult attached = runTool({"losetup", "-f", "--show", "-r", path("destination.img").string()});
            if (attached.exitCode != 0 || attached.output.rfind("/dev/loop", 0) != 0)
                GTEST_SKIP() << "no loop device can be had: " << attached.output;
            loop_ = attached.output.substr(0, attached.output.find('\n'));
            describe({path("source.img").string(), loop_});
        } else {
            // Immutable: not even root may write it.
            if (!toolAvailable("chattr") || runTool({"chattr", "+i", path("destination.img").string()}).exitCode != 0)
                GTEST_SKIP() << "the image file cannot be made immutable here";
            immutable_ = true;
            if (shellOk("true >> " + quoted(path("destination.img")) + " 2>/dev/null"))
                GTEST_SKIP() << "an immutable file is still written here";
        }
    }
    void TearDown() override
    {
        if (!loop_.empty())
            runTool({"losetup", "-d", loop_});
        if (immutable_)
            runTool({"chattr", "-i", path("destination.img").string()});
        MbrSourceRun::TearDown();
    }

    std::string loop_;
    bool immutable_ = false;
};

TEST_P(ReadOnlyDestination, IsRefusedBeforeAnythingIsTriedAndCapturedAsASource)
{
    const ProgramResult capture = program({"-clone,mode=create,src=1,dst=C:\\a.tov"});
    ASSERT_EQ(capture.exitCode, 0) << capture.output;
    const std::string before = contentDigest(path("destination.img"));
    for (const char* clone : {"-clone,mode=load,src=C:\\a.tov,dst=2", "-clone,mode=copy,src=1,dst=2",
                              "-clone,mode=pload,src=C:\\a.tov:1,dst=2:1", "-clone,mode=pcopy,src=1:1,dst=2:1"}) {
        SCOPED_TRACE(clone);
        fs::remove(path("tovralog.txt"));
        const ProgramResult result = program({"-*5", "-sure", clone});
        EXPECT_EQ(result.exitCode, 1) << result.output;
        EXPECT_TRUE(has(result.output, "ABORT: 62867, Invalid destination drive")) << result.output;
        EXPECT_TRUE(has(folder_.read("tovralog.txt"), "destination drive is read-only"))
            << "the reason, in the debug log";
        EXPECT_FALSE(has(result.output, "write protected")) << "a write was tried\n" << result.output;
        EXPECT_EQ(contentDigest(path("destination.img")), before);
    }
    const ProgramResult own = program({"-clone,mode=create,src=2,dst=C:\\b.tov"});
    ASSERT_EQ(own.exitCode, 0) << own.output;
    const ProgramResult check = program({"-chkimg,C:\\b.tov"});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_EQ(contentDigest(path("destination.img")), before);
}

INSTANTIATE_TEST_SUITE_P(Disks, ReadOnlyDestination, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "ReadOnlyLoopDevice" : "ImmutableImageFile";
});

// The secondary's disk that takes no writes (its image file immutable)
// answers as a local one does: a restore, copy, partition restore or
// partition copy onto it over the peer link (the image on the secondary's
// volume) is refused by the primary with
// the pickers' message before anything is sent to be written, its bytes as
// they were.
class PeerReadOnlyDestination : public MbrSourceRun {
protected:
    void SetUp() override
    {
        MbrSourceRun::SetUp();
        if (IsSkipped())
            return;
        makeDestination(true);
        if (!makePeerFolders(folder_.path()))
            GTEST_SKIP() << "no private network namespace can be had here";
        if (!toolAvailable("chattr") || runTool({"chattr", "+i", path("destination.img").string()}).exitCode != 0)
            GTEST_SKIP() << "the image file cannot be made immutable here";
        immutable_ = true;
        folder_.write("A/m.txt", "disk 0 \"" + path("source.img").string() + "\"\nvolume C: dir=.\n");
        folder_.write("B/m.txt", "disk 0 \"" + path("destination.img").string() + "\"\nvolume C: dir=.\n");
    }
    void TearDown() override
    {
        if (immutable_)
            runTool({"chattr", "-i", path("destination.img").string()});
        MbrSourceRun::TearDown();
    }
    std::string read(const std::string& name) const { return folder_.exists(name) ? folder_.read(name) : ""; }

    bool immutable_ = false;
};

TEST_F(PeerReadOnlyDestination, IsRefusedByThePrimaryBeforeAnythingIsTried)
{
    const std::string before = contentDigest(path("destination.img"));
    folder_.write("driver.sh", std::string(kPeerPrologue) + kPeerSteps + R"SH(
step capture '-clone,mode=create,src=1,dst=C:\a.tov'
step load '-clone,mode=load,src=C:\a.tov,dst=100'
step copy '-clone,mode=copy,src=1,dst=100'
step pload '-clone,mode=pload,src=C:\a.tov:1,dst=100:1'
step pcopy '-clone,mode=pcopy,src=1:1,dst=100:1'
)SH");
    const ProgramResult driver = runPeerDriver(folder_.file("driver.sh"), folder_.path());
    if (driver.exitCode == 90)
        GTEST_SKIP() << "the namespace's network cannot be set up: " << driver.output;
    ASSERT_EQ(read("capture.master.rc"), "0\n") << read("capture.master.out");
    for (const char* step : {"load", "copy", "pload", "pcopy"}) {
        SCOPED_TRACE(step);
        const std::string master = read(std::string(step) + ".master.out");
        const std::string slave = read(std::string(step) + ".slave.out");
        EXPECT_EQ(read(std::string(step) + ".master.rc"), "1\n") << master;
        EXPECT_TRUE(has(master, "Invalid destination drive")) << master;
        EXPECT_FALSE(has(master + slave, "write protected")) << "a write was tried\n" << master << slave;
        EXPECT_FALSE(has(master, "connection terminated")) << master;
    }
    EXPECT_EQ(contentDigest(path("destination.img")), before);
}

} // namespace
} // namespace Tovra::Testing
