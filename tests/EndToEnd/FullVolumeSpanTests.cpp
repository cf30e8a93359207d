// A capture onto a volume that fills, in batch and without it: spanning is
// on from the start, so the next file is tried and named with the drive
// that has no room for it ("Not Enough Room On Drive D"); with nobody to
// choose another place the run ends with "Disk is full". No part of the
// image is left.
#include "ImagingRun.h"

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

class FullVolumeSpan : public MbrSourceRun {
protected:
    // The folder of volume D:, on which the runs mount their tmpfs; false
    // when no private tmpfs can be had here.
    bool volumeD(const fs::path& folder)
    {
        fs::create_directory(folder);
        if (!privateVolumeMountable(folder))
            return false;
        describe({path("source.img").string()}, "volume D: dir=\"" + folder.string() + "\"\n");
        return true;
    }
};

TEST_F(FullVolumeSpan, TheNextFileIsNamedWithTheDriveWithoutRoomAndTheCaptureEnds)
{
    const fs::path full = path("full");
    if (!volumeD(full))
        GTEST_SKIP() << "no private tmpfs can be mounted here (unshare -m, mount -t tmpfs)";
    struct Run {
        std::vector<std::string> switches;
        bool batch;
    };
    const Run runs[] = {
        {{"-clone,mode=pcreate,src=1:4,dst=D:\\a.tov"}, false},
        {{"-clone,mode=pcreate,src=1:4,dst=D:\\a.tov"}, true},
        {{"-SPAN", "-clone,mode=pcreate,src=1:4,dst=D:\\a.tov"}, false},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.switches.front() + (run.batch ? " -batch" : ""));
        const ProgramResult result = programThrough(onPrivateVolume(full, 1u << 20), run.switches, run.batch);
        ASSERT_NE(result.exitCode, 99) << result.output;
        expectFailed(result, run.switches.back());
        EXPECT_NE(result.output.find("Disk is full, cannot continue"), std::string::npos) << result.output;
        EXPECT_NE(result.output.find("Not Enough Room On Drive D"), std::string::npos) << result.output;
        const std::string left = result.output.substr(result.output.rfind("--- left:") + 9);
        EXPECT_EQ(left.find("a.tov"), std::string::npos) << "a part image is left\n" << left;
        EXPECT_EQ(left.find(".tvs"), std::string::npos) << "a part span is left\n" << left;
    }
}

// A span file of an earlier image under the next span's name is written
// over: its room counts, so the capture goes on in it and the image checks.
TEST_F(FullVolumeSpan, AnOldSpanUnderTheNextNameGivesItsRoom)
{
    const fs::path full = path("full");
    if (!volumeD(full))
        GTEST_SKIP() << "no private tmpfs can be mounted here (unshare -m, mount -t tmpfs)";
    const ProgramResult result = programThrough(
        onPrivateVolume(full, 3u << 20, "head -c 2097152 /dev/zero > \"$0/a00001.tvs\"",
                        "\"$1\" -batch '-chkimg,D:\\a.tov' >/dev/null 2>&1; echo \"check: $?\""),
        {"-clone,mode=pcreate,src=1:4,dst=D:\\a.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output.find("Not Enough Room"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("check: 0"), std::string::npos) << result.output;
}

// A write-protected destination volume: the image cannot be created, the
// run says so with the system's reason and fails; nothing is written.
TEST_F(FullVolumeSpan, AWriteProtectedVolumeRefusesTheImage)
{
    const fs::path locked = path("locked");
    if (!volumeD(locked))
        GTEST_SKIP() << "no private tmpfs can be mounted here (unshare -m, mount -t tmpfs)";
    for (const char* mode : {"-clone,mode=pcreate,src=1:4,dst=D:\\a.tov", "-clone,mode=create,src=1,dst=D:\\a.tov"}) {
        SCOPED_TRACE(mode);
        const ProgramResult result =
            programThrough(onPrivateVolume(locked, 8u << 20, "mount -o remount,ro \"$0\""), {mode});
        ASSERT_NE(result.exitCode, 99) << result.output;
        expectFailed(result, mode);
        EXPECT_NE(result.output.find("Cannot create image file D:\\a.tov"), std::string::npos) << result.output;
        const std::string left = result.output.substr(result.output.rfind("--- left:") + 9);
        EXPECT_EQ(left.find("a.tov"), std::string::npos) << left;
    }
}

} // namespace
} // namespace Tovra::Testing
