// An image made with -split=1 whose span files after the first were moved
// to D: (a folder of its own): the drive list (-dlist) finds the second
// without a question, and each later one beside it;
// without it a batch run ends as before, and a run on its own X server
// (Xvfb) asks "Span Volume [1] Done", where Browse and the file requester
// find the file, or Cancel and Yes end the run with the user error.
#include "ImagingRun.h"
#include "TestSupport/OwnXServer.h"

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
        if (!notInBuild_.empty())
            GTEST_SKIP() << notInBuild_;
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
        xserver_ = std::make_unique<TestSupport::OwnXServer>("800x600x24");
        display_ = xserver_->display();
        ASSERT_FALSE(display_.empty()) << "Xvfb did not start";
        ::setenv("DISPLAY", display_.c_str(), 1);
        ::unsetenv("SDL_VIDEODRIVER");
        ::unsetenv("WAYLAND_DISPLAY");
    }
    void TearDown() override
    {
        if (started_)
            ::kill(program_, SIGKILL), folder_.finish();
        ::unsetenv("DISPLAY");
        xserver_.reset();
    }

    std::string x(const std::string& command) const
    {
        return runTool({"sh", "-c", "DISPLAY=" + display_ + " " + command}).output;
    }
    std::string shot()
    {
        // Without a window import would wait for one to be picked by hand.
        if (window_.empty())
            return {};
        runTool({"sh", "-c",
                 "DISPLAY=" + display_ + " timeout 30 import -window " + window_ + " -define png:exclude-chunks=date,time " +
                     path("shot.png").string() + " 2>/dev/null"});
        std::ifstream in(path("shot.png"), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Waits until the window shows the same pixels for a second.
    void settle()
    {
        std::string last;
        for (int i = 0, same = 0; i < 300 && same < 8; ++i) {
            ::usleep(125000);
            const std::string now = shot();
            same = !now.empty() && now == last ? same + 1 : 0;
            last = now;
        }
    }
    void keys(const std::string& names)
    {
        x("xdotool key --window " + window_ + " --delay 100 " + names);
        settle();
    }
    // The restore run in its window, waiting at the prompt.
    void startRestore()
    {
        program_ = folder_.start({"-clone,mode=load,src=C:\\a.tov,dst=2"});
        ASSERT_GT(program_, 0);
        started_ = true;
        for (int i = 0; i < 1000 && window_.empty(); ++i) {
            std::istringstream found(x("xdotool search --class TovraScreen 2>/dev/null"));
            found >> window_;
            if (window_.empty())
                ::usleep(10000);
        }
        ASSERT_FALSE(window_.empty()) << folder_.finish().output;
        settle();
    }
    // Ended (a zombie) or gone.
    bool ended() const
    {
        std::ifstream stat("/proc/" + std::to_string(program_) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const std::size_t close = text.rfind(')');
        return close == std::string::npos || text.compare(close + 2, 1, "Z") == 0;
    }
    // The key that answers the notice at the end, until the run ends.
    ProgramResult finish(const std::string& key)
    {
        for (int i = 0; i < 600 && !ended(); ++i) {
            x("xdotool key --window " + window_ + " " + key + " 2>/dev/null");
            ::usleep(250000);
        }
        if (!ended())
            ::kill(program_, SIGKILL);
        started_ = false;
        return folder_.finish();
    }

    std::string display_;
    std::string window_;
    std::unique_ptr<TestSupport::OwnXServer> xserver_;
    int program_ = -1;
    bool started_ = false;
};

TEST_F(SpanningPromptScreen, BrowseFindsTheSpanAndCancelEndsWithTheUserError)
{
    startRestore();
    keys("b");
    x("xdotool type --window " + window_ + " --delay 30 'D:\\" + second_ + "'");
    keys("Return");
    keys("y"); // the proceed question
    ProgramResult result = finish("c");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    expectDisk(path("destination.img"), disk_, path("source.img"));

    window_.clear();
    startRestore();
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
