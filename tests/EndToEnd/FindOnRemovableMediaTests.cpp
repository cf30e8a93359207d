// A source found by @FIND with -REMOVABLEMEDIA: when no drive holds the
// image the run asks on its screen to insert the disc; Retry looks on every
// drive again, Cancel ends the run with the image not found. A batch run
// never asks.
#include "ProgramScreen.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace Tovra::Testing {
namespace {

// A requester's body on the program's 640x480 screen.
constexpr const char* kRequester = "330x90+135+118";
constexpr const char* kNotFound = "ABORT: 57714, @FIND could not find the image file 'disc\\cap.TOV' on your system.";

class FindOnRemovableMedia : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"Xvfb", "xdotool", "import", "convert", "sfdisk", "mkfs.fat", "mcopy"})
            if (!toolAvailable(tool))
                GTEST_SKIP() << tool
                             << " is not installed (packages xvfb, xdotool, imagemagick, fdisk, dosfstools, "
                                "mtools)";
        // disk 1: one FAT32 partition with a file, captured into cap.TOV;
        // disk 2 blank; C: the folder.
        const std::string disk = folder_.makeImage("disk0.img", 64 << 20).string();
        folder_.write("a.txt", "a file on the partition\n");
        ASSERT_EQ(runTool({"sh", "-c",
                           "printf '2048,,c\\n' | sfdisk -q " + disk + " && mkfs.fat -F 32 -s 1 --offset 2048 " + disk +
                               " 64512 >/dev/null && mcopy -i " + disk + "@@1M " + folder_.file("a.txt").string() +
                               " ::A.TXT"})
                      .exitCode,
                  0);
        folder_.makeImage("disk1.img", 64 << 20);
        describeDisks(folder_, 2);
        const ProgramResult capture = folder_.run({"-batch", "-clone,mode=create,src=1,dst=C:\\cap.TOV"});
        ASSERT_EQ(capture.exitCode, 0) << capture.output;
        std::filesystem::create_directory(folder_.file("disc"));
    }

    void TearDown() override
    {
        if (started_)
            ::kill(program_, SIGKILL), folder_.finish();
        screen_.close();
    }

    // The restore from the disc's image, on the screen, up to its question.
    void startRestore()
    {
        ASSERT_TRUE(screen_.open()) << "Xvfb did not start";
        program_ = folder_.start(kRestore);
        ASSERT_GT(program_, 0);
        started_ = true;
        screen_.follow(program_);
        ASSERT_TRUE(screen_.findWindow()) << stopAndTell(folder_, program_);
        // The question comes once the disks are up (30 s at most).
        for (int i = 0;
             i < 120 && (screen_.shot("question.png").empty() || colourCount(folder_, "question.png", kRequester) <= 1);
             ++i) {
            screen_.waitForInputWait();
            ::usleep(250000);
        }
        screen_.settle();
        screen_.shot("question.png");
        ASSERT_GT(colourCount(folder_, "question.png", kRequester), 1) << "no question on the screen";
        // A question, not the report of a run already ended.
        ASSERT_FALSE(folder_.exists("TOVRAERR.TXT")) << folder_.read("TOVRAERR.TXT");
    }

    ProgramResult answer(const std::string& key)
    {
        started_ = false;
        return endWithKey(screen_, folder_, program_, key);
    }

    const std::vector<std::string> kRestore = {"-REMOVABLEMEDIA", "-SURE", "-FX",
                                               "-clone,mode=load,src=@FIND\\disc\\cap.TOV,dst=2"};
    ProgramFolder folder_;
    ProgramScreen screen_{folder_.path()};
    int program_ = -1;
    bool started_ = false;
};

TEST_F(FindOnRemovableMedia, RetryLooksOnTheDrivesAgainAndFindsTheInsertedImage)
{
    ASSERT_NO_FATAL_FAILURE(startRestore());
    // The disc goes in while the question waits.
    std::filesystem::copy_file(folder_.file("cap.TOV"), folder_.file("disc/cap.TOV"));
    const ProgramResult result = answer("Return");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    const ProgramResult table = runTool({"sfdisk", "-d", folder_.file("disk1.img").string()});
    EXPECT_NE(table.output.find("start=        2048, size=      129024, type="), std::string::npos) << table.output;
    const ProgramResult file = runTool({"mtype", "-i", folder_.file("disk1.img").string() + "@@1M", "::A.TXT"});
    EXPECT_EQ(file.output, "a file on the partition\n");
}

TEST_F(FindOnRemovableMedia, CancelEndsTheRunWithTheImageNotFoundAndABatchRunNeverAsks)
{
    ASSERT_NO_FATAL_FAILURE(startRestore());
    const ProgramResult cancelled = answer("Escape");
    EXPECT_EQ(cancelled.exitCode, 1) << cancelled.output;
    EXPECT_NE(cancelled.output.find(kNotFound), std::string::npos) << cancelled.output;

    std::vector<std::string> batch = kRestore;
    batch.insert(batch.begin(), "-BATCH");
    const ProgramResult unasked = folder_.run(batch);
    EXPECT_EQ(unasked.exitCode, 1) << unasked.output;
    EXPECT_NE(unasked.output.find(kNotFound), std::string::npos) << unasked.output;
    EXPECT_EQ(runTool({"sfdisk", "-d", folder_.file("disk1.img").string()}).exitCode, 1) << "disk 2 was written";
}

} // namespace
} // namespace Tovra::Testing
