// The program's menus on an X server of the test's own, walked by keys:
// a machine of three disks, shots of the window kept by name in the
// folder, and their places compared pixel by pixel.
#pragma once

#include "ProgramScreen.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace Tovra::Testing {

// The main menu's place on the program's 640x480 screen.
inline constexpr const char* kMainMenu = "120x150+31+219";

class MenuScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"Xvfb", "xdotool", "import", "compare", "convert", "sfdisk", "mkfs.fat", "mcopy"})
            if (!toolAvailable(tool))
                GTEST_SKIP() << tool << " is not installed (packages xvfb, xdotool, imagemagick, fdisk, dosfstools, "
                                        "mtools)";
        ASSERT_TRUE(screen_.open()) << "Xvfb did not start";
    }

    void TearDown() override
    {
        if (started_)
            ::kill(program_, SIGKILL), folder_.finish();
        screen_.close();
    }

    // disk 1: one FAT32 partition with a file; disks 2 and 3 blank; C: the
    // folder with cap.TOV, disk 1's image; machine lines after.
    void makeMachine(const std::string& more = {})
    {
        const std::string disk = folder_.file("disk0.img").string();
        folder_.makeImage("disk0.img", 64 << 20);
        folder_.write("a.txt", "a file on the partition\n");
        ASSERT_EQ(runTool({"sh", "-c",
                           "printf '2048,,c\\n' | sfdisk -q " + disk + " && mkfs.fat -F 32 -s 1 --offset 2048 " +
                               disk + " 64512 >/dev/null && mcopy -i " + disk + "@@1M " +
                               folder_.file("a.txt").string() + " ::A.TXT"})
                      .exitCode,
                  0);
        folder_.makeImage("disk1.img", 32 << 20);
        folder_.makeImage("disk2.img", 96 << 20);
        writeMachine(3, more);
        const ProgramResult capture = folder_.run({"-batch", "-clone,mode=create,src=1,dst=C:\\cap.TOV"});
        ASSERT_EQ(capture.exitCode, 0) << capture.output;
    }

    // machine.txt: disks 1 to the count from disk0.img on, C: the folder,
    // then the lines of more.
    void writeMachine(int disks, const std::string& more = {}) { describeDisks(folder_, disks, more); }

    // The program without switches on its main menu, kept as menu.png.
    void startProgram()
    {
        ASSERT_NO_FATAL_FAILURE(startOnScreen(screen_, folder_, program_, started_));
        keys("Escape"); // the About window
        copyShot("menu.png");
    }

    std::string keys(const std::string& names) { return screen_.keys(names); }

    // The pointer moved to the place once the program waits for input.
    void pointerTo(int x, int y)
    {
        screen_.waitForInputWait();
        screen_.x("xdotool mousemove --window " + screen_.window() + " " + std::to_string(x) + " " +
                  std::to_string(y));
        screen_.settle();
    }

    // A shot of the window kept under the name.
    void copyShot(const std::string& name) { screen_.shot(name); }

    // The shots show the same pixels in the place.
    bool same(const std::string& a, const std::string& b, const std::string& place) const
    {
        return samePixels(folder_, a, b, place);
    }

    // How many colours the place of the shot holds (1: nothing drawn there).
    int colours(const std::string& shot, const std::string& place) const { return colourCount(folder_, shot, place); }

    // The place's pixels, as a signature.
    std::string pixels(const std::string& shot, const std::string& place) const { return crop(shot, place, "%#"); }

    // Keys that lead back to the main menu: true when its pixels are those
    // it had at the start.
    bool backAtTheMenu(const std::string& names, const std::string& road)
    {
        keys(names);
        copyShot(road + "-back.png");
        return same("menu.png", road + "-back.png", kMainMenu);
    }

    // Waits until the screen has not changed for two seconds (a progress
    // screen counts seconds until its notice; a question or notice waits
    // for its answer).
    void waitForStillScreen(const std::string& name)
    {
        std::string last;
        for (int i = 0, still = 0; i < 600 && still < 8; ++i) {
            ::usleep(250000);
            const std::string now = screen_.shot(name);
            still = now == last ? still + 1 : 0;
            last = now;
        }
    }

    ProgramResult quit()
    {
        keys("q");
        started_ = false;
        return endWithKey(screen_, folder_, program_, "y");
    }

    ProgramFolder folder_;
    ProgramScreen screen_{folder_.path()};
    int program_ = -1;
    bool started_ = false;

private:
    // ImageMagick's figure of the format for the place of the shot.
    std::string crop(const std::string& shot, const std::string& place, const char* format) const
    {
        return runTool({"convert", folder_.file(shot).string(), "-crop", place, "+repage", "-format", format, "info:"})
            .output;
    }
};

} // namespace Tovra::Testing
