// The menus as a person walks them on an X server of the test's own: every
// road (help, options, capture, check, restore, copy, partition capture)
// ends with the main menu drawn again; the pickers draw every disk and their
// column titles, the progress screen keeps the menu out of its boxes, a
// passed check shows its verdict, and the file requester's drive list takes
// a click and Escape and a typed optical drive name.
#include "ProgramScreen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace Tovra::Testing {
namespace {

// Screen places (the program's 640x480 screen) as ImageMagick geometries.
constexpr const char* kMenu = "120x150+31+219";
// The gap between the progress screen's Statistics and Details boxes, left
// of the completion notice, and the main window's own logo.
constexpr const char* kProgressGap = "120x3+110+252";
constexpr const char* kWindowLogo = "40x40+300+380";
// Where the completion notices and verdicts open.
constexpr const char* kNotice = "340x120+265+135";

class MenuRoads : public ::testing::Test {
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
        std::string machine;
        for (int i = 0; i < 3; ++i)
            machine += "disk " + std::to_string(i) + " \"" + folder_.file("disk" + std::to_string(i) + ".img").string() +
                       "\"\n";
        folder_.write("machine.txt", machine + "volume C: dir=\"" + folder_.path().string() + "\"\n" + more);
        const ProgramResult capture = folder_.run({"-batch", "-clone,mode=create,src=1,dst=C:\\cap.TOV"});
        ASSERT_EQ(capture.exitCode, 0) << capture.output;
    }

    void startProgram()
    {
        ASSERT_NO_FATAL_FAILURE(startOnScreen(screen_, folder_, program_, started_));
        keys("Escape"); // the About window
        copyShot("menu.png");
    }

    std::string keys(const std::string& names) { return screen_.keys(names); }

    // A shot of the window kept under the name.
    void copyShot(const std::string& name) { screen_.shot(name); }

    // The shots show the same pixels in the place.
    bool same(const std::string& a, const std::string& b, const char* place) const
    {
        return runTool({"compare", "-metric", "AE", "-extract", place, folder_.file(a).string(),
                        folder_.file(b).string(), "/dev/null"})
                   .output == "0";
    }

    // How many colours the place of the shot holds (1: nothing drawn there).
    int colours(const std::string& shot, const std::string& place) const
    {
        const ProgramResult r = runTool(
            {"convert", folder_.file(shot).string(), "-crop", place, "+repage", "-format", "%k", "info:"});
        return std::atoi(r.output.c_str());
    }

    // Keys that lead back to the main menu: true when its pixels are those
    // it had at the start.
    bool backAtTheMenu(const std::string& names, const std::string& road)
    {
        keys(names);
        copyShot(road + "-back.png");
        return same("menu.png", road + "-back.png", kMenu);
    }

    // Waits until the screen has not changed for two seconds (a progress
    // screen counts seconds until its notice).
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
};

TEST_F(MenuRoads, EveryRoadEndsAtTheMenuDrawnAgainWithEveryRowAndVerdictShown)
{
    ASSERT_NO_FATAL_FAILURE(makeMachine());
    ASSERT_NO_FATAL_FAILURE(startProgram());

    // Help and Options: Escape leaves both.
    keys("h");
    EXPECT_TRUE(backAtTheMenu("Escape", "help"));
    keys("o");
    copyShot("options.png");
    EXPECT_FALSE(same("menu.png", "options.png", "500x200+40+80")) << "the panel opened";
    EXPECT_TRUE(backAtTheMenu("Escape", "options"));

    // Capture: the drive picker draws all three disks, two of them grey.
    keys("l");
    keys("d");
    keys("i");
    copyShot("picker.png");
    for (int row = 0; row < 3; ++row)
        EXPECT_GT(colours("picker.png", "480x9+80+" + std::to_string(145 + 13 * row)), 1) << "disk row " << row + 1;
    keys("Return");
    screen_.type("type", "cap2");
    keys("Return");
    keys("y");
    waitForStillScreen("capture-notice.png");
    EXPECT_TRUE(folder_.exists("cap2.TOV"));
    EXPECT_EQ(colours("capture-notice.png", kProgressGap), 1) << "the menu shows between the boxes";
    EXPECT_EQ(colours("capture-notice.png", kWindowLogo), 1) << "a second logo";
    EXPECT_FALSE(same("menu.png", "capture-notice.png", kNotice)) << "the completion notice";
    EXPECT_TRUE(backAtTheMenu("Return", "capture"));

    // Check: the passed image's verdict waits for Continue.
    keys("l");
    keys("c");
    keys("i");
    keys("Return"); // cap.TOV, listed first
    keys("y");
    waitForStillScreen("check-verdict.png");
    EXPECT_FALSE(same("menu.png", "check-verdict.png", kNotice)) << "no verdict";
    EXPECT_TRUE(backAtTheMenu("Return", "check"));

    // Partition capture: the partition picker's titles of two lines.
    keys("l");
    keys("p");
    keys("i");
    keys("Return"); // disk 1
    copyShot("partitions.png");
    EXPECT_GT(colours("partitions.png", "40x7+68+145"), 1) << "the Part title";
    EXPECT_TRUE(backAtTheMenu("Escape", "partition"));

    // Restore: the requester, then the destination picker; copy: the source
    // picker. Escape backs out of each.
    keys("l");
    keys("d");
    keys("f");
    keys("Return");
    EXPECT_TRUE(backAtTheMenu("Escape", "restore"));
    keys("l");
    keys("d");
    keys("d");
    EXPECT_TRUE(backAtTheMenu("Escape", "copy"));

    const ProgramResult result = quit();
    EXPECT_EQ(result.exitCode, 0) << result.output;
}

// The capture requester's Look in list: a click on its optical drive row
// takes it, Escape in the open list closes only the list, and a typed
// "@CD-R1" captures onto the disc (no file is made on C:).
TEST_F(MenuRoads, TheLookInListTakesClicksAndEscapeAndATypedDriveNameReachesTheDisc)
{
    if (!toolAvailable("xorriso"))
        GTEST_SKIP() << "xorriso is not installed";
    folder_.write("disc.iso", "");
    ASSERT_NO_FATAL_FAILURE(
        makeMachine("cdrom 0 \"" + folder_.file("disc.iso").string() + "\" medium=cd-r\n"));
    ASSERT_NO_FATAL_FAILURE(startProgram());
    keys("l");
    keys("d");
    keys("i");
    keys("Return");
    copyShot("requester.png");
    screen_.click(421, 84); // the Look in arrow
    screen_.settle();
    copyShot("look-in.png");
    ASSERT_FALSE(same("requester.png", "look-in.png", "200x40+200+92")) << "the list did not open";
    keys("Escape");
    copyShot("after-escape.png");
    EXPECT_TRUE(same("requester.png", "after-escape.png", "360x120+145+128")) << "Escape left the requester";
    screen_.click(421, 84);
    screen_.settle();
    screen_.click(300, 101); // its first row: @CD-R1
    screen_.settle();
    copyShot("on-disc.png");
    EXPECT_FALSE(same("requester.png", "on-disc.png", "230x14+185+77")) << "the drive was not taken";
    keys("Escape"); // the requester, and the menu is back

    // Typed into the name box.
    keys("l");
    keys("d");
    keys("i");
    keys("Return");
    screen_.type("type", "@CD-R1");
    keys("Return");
    keys("y");
    waitForStillScreen("disc-notice.png");
    keys("Return");
    const ProgramResult result = quit();
    EXPECT_EQ(result.exitCode, 0) << result.output;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
        EXPECT_EQ(entry.path().filename().string().find('*'), std::string::npos) << entry.path();
    const ProgramResult listing = runTool({"xorriso", "-indev", folder_.file("disc.iso").string(), "-find", "/",
                                           "-name", "CDR00001.TOV"});
    EXPECT_NE(listing.output.find("/CDR00001.TOV"), std::string::npos) << listing.output;
}

} // namespace
} // namespace Tovra::Testing
