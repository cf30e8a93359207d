// An image made with -split=1 whose span files after the first were moved
// to D: (a folder of its own): the drive list (-dlist) finds the second
// without a question, and each later one beside it;
// without it a batch run ends as before, and a run on its own X server
// (Xvfb) asks "Span Volume [1] Done", where Browse and the file requester
// find the file, or Cancel and Yes end the run with the user error.
#include "ImagingRun.h"
#include "ProgramScreen.h"

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

class SpanningPromptRun : public MbrSourceRun {
protected:
    void SetUp() override
    {
        MbrSourceRun::SetUp();
        if (IsSkipped())
            return;
        fs::create_directories(path("D"));
        makeDestination(false, "volume D: dir=\"" + path("D").string() + "\"\n");
        const ProgramResult result = program({"-split=1", "-clone,mode=create,src=1,dst=C:\\a.tov"});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        const std::vector<std::string> names = spans("a");
        ASSERT_GE(names.size(), 2u);
        second_ = names[0];
        for (const std::string& name : names)
            fs::rename(path(name), path("D") / name);
    }

    std::string second_;
};

TEST_F(SpanningPromptRun, TheDriveListFindsTheMovedSpanAndABatchRunWithoutItEndsAsBefore)
{
    const std::string before = sha256(path("destination.img"));
    ProgramResult result = program({"-clone,mode=load,src=C:\\a.tov,dst=2"});
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("ends before the image does"), std::string::npos) << result.output;
    EXPECT_EQ(sha256(path("destination.img")), before);

    result = program({"-dlist=D", "-clone,mode=load,src=C:\\a.tov,dst=2"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    expectDisk(path("destination.img"), disk_, path("source.img"));
}

// The prompt on the screen: the program in its window on Xvfb.
class SpanningPromptScreen : public SpanningPromptRun {
protected:
    void SetUp() override
    {
        for (const char* tool : {"Xvfb", "xdotool", "import"})
            if (!toolAvailable(tool))
                GTEST_SKIP() << tool << " is not installed (packages xvfb, xdotool, imagemagick)";
        SpanningPromptRun::SetUp();
        if (IsSkipped())
            return;
        screen_ = std::make_unique<ProgramScreen>(path("."));
        ASSERT_TRUE(screen_->open()) << "Xvfb did not start";
    }
    void TearDown() override
    {
        if (started_)
            ::kill(program_, SIGKILL), folder_.finish();
        if (screen_)
            screen_->close();
    }

    void keys(const std::string& names) { screen_->keys(names); }
    // The restore run in its window, waiting at the prompt.
    void startRestore()
    {
        program_ = folder_.start({"-clone,mode=load,src=C:\\a.tov,dst=2"});
        ASSERT_GT(program_, 0);
        started_ = true;
        screen_->follow(program_);
        ASSERT_TRUE(screen_->findWindow()) << stopAndTell(folder_, program_);
        screen_->settle();
    }
    // The key that answers the notice at the end, until the run ends.
    ProgramResult finish(const std::string& key)
    {
        started_ = false;
        return endWithKey(*screen_, folder_, program_, key);
    }

    std::unique_ptr<ProgramScreen> screen_;
    int program_ = -1;
    bool started_ = false;
};

TEST_F(SpanningPromptScreen, BrowseFindsTheSpanAndCancelEndsWithTheUserError)
{
    ASSERT_NO_FATAL_FAILURE(startRestore());
    keys("b");
    screen_->type("type", "'D:\\" + second_ + "'");
    keys("Return");
    keys("y"); // the partition sizes
    keys("y"); // the proceed question
    ProgramResult result = finish("c");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    expectDisk(path("destination.img"), disk_, path("source.img"));

    screen_->forgetWindow();
    ASSERT_NO_FATAL_FAILURE(startRestore());
    keys("c");
    keys("y");
    result = finish("Return");
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("Failed to restore the image as the next span of the image was not found."),
              std::string::npos)
        << result.output;
}

} // namespace
} // namespace Tovra::Testing
