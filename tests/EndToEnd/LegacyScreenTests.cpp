// The program run without switches on an X server of its own (Xvfb): its
// window opens on the main menu, keys walk the menus, Shift+F6 dumps the
// screen to a bitmap that is the window's pixels, and the quit question
// ends the run.
#include "ProgramRun.h"
#include "TestSupport/OwnXServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace Tovra::Testing {
namespace {

class LegacyScreenRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"Xvfb", "xdotool", "import", "compare"}) {
            if (!toolAvailable(tool))
                GTEST_SKIP() << tool << " is not installed (packages xvfb, xdotool, imagemagick)";
        }
        xserver_ = std::make_unique<TestSupport::OwnXServer>("800x600x24");
        display_ = xserver_->display();
        ASSERT_FALSE(display_.empty()) << "Xvfb did not start";
        ::setenv("DISPLAY", display_.c_str(), 1);
        ::unsetenv("SDL_VIDEODRIVER");
        ::unsetenv("WAYLAND_DISPLAY");
        folder_.makeImage("disk0.img", 4 << 20);
        folder_.makeImage("disk1.img", 4 << 20);
        folder_.write("machine.txt", "disk 0 \"" + folder_.file("disk0.img").string() + "\"\ndisk 1 \"" +
                                         folder_.file("disk1.img").string() + "\"\nvolume C: dir=\"" +
                                         folder_.path().string() + "\"\n");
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

    // Keys to the program's window that change what it shows: waits for
    // the change and for the pixels to settle; the new pixels.
    std::string keys(const std::string& names)
    {
        const std::string before = shot("before-keys.png");
        x("xdotool key --window " + window_ + " " + names);
        for (int i = 0; i < 400 && shot("after-keys.png") == before; ++i)
            ::usleep(25000);
        settle();
        return shot("after-keys.png");
    }

    // Waits until four screenshots a little apart are the same (a slow
    // build draws a screen in several steps).
    void settle()
    {
        std::string last;
        int same = 0;
        for (int i = 0; i < 200 && same < 3; ++i) {
            ::usleep(50000);
            const std::string now = shot("settle.png");
            same = !now.empty() && now == last ? same + 1 : 0;
            last = now;
        }
    }

    // The window's pixels as a PNG file in the folder; its bytes (without
    // the time chunks, so that equal pixels give equal bytes).
    std::string shot(const std::string& name)
    {
        runTool({"sh", "-c",
                 "DISPLAY=" + display_ + " import -window " + window_ + " -define png:exclude-chunks=date,time " +
                     folder_.file(name).string() + " 2>/dev/null"});
        std::ifstream in(folder_.file(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // The two shots show the same pixels above the menus (where the
    // requesters open).
    bool sameAboveTheMenus(const std::string& a, const std::string& b) const
    {
        const ProgramResult differing = runTool({"compare", "-metric", "AE", "-extract", "640x170+0+0",
                                                 folder_.file(a).string(), folder_.file(b).string(), "/dev/null"});
        return differing.output == "0";
    }

    bool running() const
    {
        int status = 0;
        return ::waitpid(program_, &status, WNOHANG) == 0;
    }

    void startProgram()
    {
        program_ = folder_.start({});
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

    ProgramFolder folder_;
    std::string display_;
    std::string window_;
    std::unique_ptr<TestSupport::OwnXServer> xserver_;
    int program_ = -1;
    bool started_ = false;
};

TEST_F(LegacyScreenRun, OpensOnTheMainMenuDumpsTheScreenAndQuitsOnYes)
{
    startProgram();
    const std::string geometry = x("xdotool getwindowgeometry " + window_);
    EXPECT_NE(geometry.find("Geometry: 640x480"), std::string::npos) << geometry;
    // The About window comes first; Escape closes it.
    const std::string about = shot("about.png");
    keys("Escape");
    const std::string menu = shot("menu.png");
    EXPECT_TRUE(!menu.empty() && menu != about);

    // Local, then Disk: their menus open over the main menu; Escape closes
    // the disk menu again, and then the local one.
    const std::string local = keys("l");
    EXPECT_TRUE(local != menu);
    keys("d");
    EXPECT_TRUE(keys("Escape") == local);
    EXPECT_TRUE(keys("Escape") == menu);

    // Shift+F6 and Return: the screen as it was, in c:\screen.bmp.
    keys("shift+F6");
    x("xdotool key --window " + window_ + " Return");
    for (int i = 0; i < 400 && !folder_.exists("screen.bmp"); ++i)
        ::usleep(25000);
    settle();
    ASSERT_TRUE(folder_.exists("screen.bmp"));
    EXPECT_EQ(std::filesystem::file_size(folder_.file("screen.bmp")), 308278u);
    const ProgramResult format =
        runTool({"identify", "-format", "%w %h %m %z %[colorspace] %r", folder_.file("screen.bmp").string()});
    EXPECT_EQ(format.output.rfind("640 480 BMP", 0), 0u) << format.output;
    EXPECT_NE(format.output.find("PseudoClass"), std::string::npos) << format.output;
    const ProgramResult same = runTool({"compare", "-metric", "AE", folder_.file("menu.png").string(),
                                        folder_.file("screen.bmp").string(), "/dev/null"});
    EXPECT_EQ(same.output, "0") << same.output;
    std::filesystem::remove(folder_.file("screen.bmp"));
    // Escape in the name request writes nothing.
    keys("shift+F6");
    EXPECT_FALSE(sameAboveTheMenus("menu.png", "after-keys.png")); // the request
    keys("Escape");
    EXPECT_TRUE(sameAboveTheMenus("menu.png", "after-keys.png"));
    EXPECT_FALSE(folder_.exists("screen.bmp"));

    // Quit asks; No stays, Yes ends the run.
    keys("q");
    EXPECT_FALSE(sameAboveTheMenus("menu.png", "after-keys.png"));
    keys("n");
    EXPECT_TRUE(sameAboveTheMenus("menu.png", "after-keys.png"));
    EXPECT_TRUE(running());
    keys("q");
    x("xdotool key --window " + window_ + " y");
    const ProgramResult result = folder_.finish();
    started_ = false;
    EXPECT_EQ(result.exitCode, 0) << result.output;
}

// Local, Disk, To Image: the drive picker, the file requester and the
// proceed question lead to the capture, which the completion notice ends;
// the image written passes the image check.
TEST_F(LegacyScreenRun, ACaptureChosenFromTheMenusWritesAnImageThatPassesTheCheck)
{
    for (const char* tool : {"sfdisk", "mkfs.fat"})
        if (!toolAvailable(tool))
            GTEST_SKIP() << tool << " is not installed";
    const std::string disk = folder_.file("disk0.img").string();
    ASSERT_EQ(runTool({"sh", "-c",
                       "printf '2048,,6\\n' | sfdisk -q " + disk + " && mkfs.fat -F 16 -s 1 --offset 2048 " + disk +
                           " 3072 >/dev/null"})
                  .exitCode,
              0);
    startProgram();
    keys("Escape");
    keys("l");
    keys("d");
    const std::string picker = keys("i");
    const std::string requester = keys("Return");
    EXPECT_TRUE(requester != picker);
    x("xdotool type --window " + window_ + " --delay 50 cap");
    keys("Return"); // the proceed question
    x("xdotool key --window " + window_ + " y");
    for (int i = 0; i < 1200 && !folder_.exists("cap.TOV"); ++i)
        ::usleep(25000);
    ASSERT_TRUE(folder_.exists("cap.TOV"));
    // The progress screen counts the seconds: two seconds without a change
    // are the completion notice waiting.
    std::string last;
    for (int i = 0, same = 0; i < 600 && same < 8; ++i) {
        ::usleep(250000);
        const std::string now = shot("progress.png");
        same = now == last ? same + 1 : 0;
        last = now;
    }
    keys("Return");
    keys("q");
    x("xdotool key --window " + window_ + " y");
    const ProgramResult result = folder_.finish();
    started_ = false;
    EXPECT_EQ(result.exitCode, 0) << result.output;
    const ProgramResult check = folder_.run({"-batch", "-chkimg,C:\\cap.TOV"});
    EXPECT_EQ(check.exitCode, 0) << check.output;
}

} // namespace
} // namespace Tovra::Testing
