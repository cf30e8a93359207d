// The screen window on an X server of its own (Xvfb): found by its class,
// centred, showing the screen bitmap pixel for pixel, and taking keys with
// their set-1 scan codes. Without a display nothing opens one.
#include "TestSupport/OwnXServer.h"
#include "TestSupport/ShellCommand.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The pixel bytes of a binary PPM file.
std::string ppmPixels(const std::string& path, int& width, int& height)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    in >> magic >> width >> height >> maxValue;
    in.get();
    if (magic != "P6" || maxValue != 255)
        return {};
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class XServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"Xvfb", "xdotool", "import"}) {
            if (TestSupport::runQuiet(std::string("which ") + tool) != 0)
                GTEST_SKIP() << tool << " is not installed (packages xvfb, xdotool, imagemagick)";
        }
        char pattern[] = "/tmp/tovra-gui-x-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        xserver_ = std::make_unique<Tovra::TestSupport::OwnXServer>("1024x768x24");
        display_ = xserver_->display();
        ASSERT_FALSE(display_.empty()) << "Xvfb did not start";
    }

    void TearDown() override
    {
        if (!dir_.empty()) {
            TestSupport::runQuiet("kill $(cat " + dir_ + "/probe.pid) 2>/dev/null");
            xserver_.reset();
            TestSupport::runQuiet("rm -rf " + dir_);
        }
    }

    std::string x(const std::string& command) const
    {
        return TestSupport::commandOutput("env -u SDL_VIDEODRIVER -u WAYLAND_DISPLAY DISPLAY=" + display_ + " " +
                                          command);
    }

    std::string dir_;
    std::string display_;
    std::unique_ptr<Tovra::TestSupport::OwnXServer> xserver_;
};

} // namespace

TEST_F(XServerTest, TheWindowShowsTheScreenAndTakesKeys)
{
    const std::string log = dir_ + "/probe.log";
    ASSERT_EQ(std::system(("env -u SDL_VIDEODRIVER -u WAYLAND_DISPLAY DISPLAY=" + display_ + " " +
                           TOVRA_SCREEN_PROBE_PATH + " " + dir_ + "/expected.ppm 5 >" + log + " 2>&1 & echo $! >" +
                           dir_ + "/probe.pid")
                              .c_str()),
              0);
    for (int i = 0; i < 1000 && readText(log).find("ready") == std::string::npos; ++i)
        ::usleep(10000);
    ASSERT_NE(readText(log).find("ready"), std::string::npos) << readText(log);

    std::istringstream found(x("xdotool search --class TovraScreen"));
    std::string window;
    found >> window;
    ASSERT_FALSE(window.empty());
    const std::string geometry = x("xdotool getwindowgeometry " + window);
    EXPECT_NE(geometry.find("Position: 192,144"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("Geometry: 640x480"), std::string::npos) << geometry;

    ASSERT_EQ(TestSupport::runQuiet("env DISPLAY=" + display_ + " import -window " + window + " " + dir_ +
                                    "/shot.png && /usr/bin/convert " + dir_ + "/shot.png -depth 8 " + dir_ +
                                    "/shot.ppm"),
              0);
    int ew = 0, eh = 0, sw = 0, sh = 0;
    const std::string expected = ppmPixels(dir_ + "/expected.ppm", ew, eh);
    const std::string shot = ppmPixels(dir_ + "/shot.ppm", sw, sh);
    EXPECT_EQ(sw, 640);
    EXPECT_EQ(sh, 480);
    ASSERT_EQ(expected.size(), std::size_t(640 * 480 * 3));
    EXPECT_TRUE(shot == expected) << "the window's pixels differ from the screen bitmap";

    x("xdotool key --window " + window + " Down Return F1 alt+f");
    for (int i = 0; i < 1000 && TestSupport::runQuiet("kill -0 $(cat " + dir_ + "/probe.pid)") == 0; ++i)
        ::usleep(10000);
    std::istringstream lines(readText(log));
    std::vector<int> codes;
    for (std::string word; lines >> word;) {
        if (word == "key") {
            int scan = 0, character = 0, modifiers = 0;
            lines >> scan >> character >> modifiers;
            if (scan != 0x38) // Alt's own press
                codes.push_back(scan);
        }
    }
    EXPECT_EQ(codes, (std::vector<int>{0x50, 28, 59, 33})) << readText(log);
}

// With no display named the program stays on the console, and nothing
// asks for a window.
TEST(NoDisplay, NoWindowIsAskedFor)
{
    const std::string probe = TestSupport::commandOutput(std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ") +
                                                         TOVRA_SCREEN_PROBE_PATH + " /dev/null 0; echo exit $?");
    EXPECT_NE(probe.find("no screen\ndisplay opened: no\nexit 3"), std::string::npos) << probe;

    const std::string usage = TestSupport::commandOutput(std::string("env -u DISPLAY -u WAYLAND_DISPLAY ") +
                                                         TOVRA_PROGRAM_PATH + " -? </dev/null; echo exit $?");
    EXPECT_NE(usage.find("Usage:"), std::string::npos) << usage;
    EXPECT_NE(usage.find("exit 0"), std::string::npos) << usage;
}
