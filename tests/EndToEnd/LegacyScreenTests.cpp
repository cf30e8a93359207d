// The program run without switches on an X server of its own (Xvfb): its
// window opens on the main menu, keys walk the menus, Shift+F6 dumps the
// screen to a bitmap that is the window's pixels, and the quit question
// ends the run.
#include "ProgramScreen.h"
#include "TestSupport/CompiledLocales.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace Tovra::Testing {
namespace {

// The title bar of the secondary's Connected window.
constexpr const char* kConnectedTitle = "390x10+125+89";

class LegacyScreenRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"Xvfb", "xdotool", "import", "compare"}) {
            if (!toolAvailable(tool))
                GTEST_SKIP() << tool << " is not installed (packages xvfb, xdotool, imagemagick)";
        }
        ASSERT_TRUE(screen_.open()) << "Xvfb did not start";
        display_ = screen_.display();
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
        screen_.close();
    }

    std::string x(const std::string& command) const { return screen_.x(command); }
    std::string keys(const std::string& names) { return screen_.keys(names); }
    void settle() { screen_.settle(); }
    std::string shot(const std::string& name) { return screen_.shot(name); }

    // The two shots show the same pixels above the menus (where the
    // requesters open).
    bool sameAboveTheMenus(const std::string& a, const std::string& b) const
    {
        const ProgramResult differing = runTool({"compare", "-metric", "AE", "-extract", "640x170+0+0",
                                                 folder_.file(a).string(), folder_.file(b).string(), "/dev/null"});
        return differing.output == "0";
    }

    bool running() const { return !childEnded(program_); }

    void startProgram()
    {
        ASSERT_NO_FATAL_FAILURE(startOnScreen(screen_, folder_, program_, started_));
        window_ = screen_.window();
    }

    // Waits until the screen has not changed for two seconds (an operation's
    // progress screen counts the seconds until its completion notice).
    void waitForNotice()
    {
        std::string last;
        for (int i = 0, same = 0; i < 600 && same < 8; ++i) {
            ::usleep(250000);
            const std::string now = shot("progress.png");
            same = now == last ? same + 1 : 0;
            last = now;
        }
    }

    // The two shots show the same pixels in the place.
    bool sameIn(const std::string& a, const std::string& b, const char* place) const
    {
        return runTool({"compare", "-metric", "AE", "-extract", place, folder_.file(a).string(),
                        folder_.file(b).string(), "/dev/null"})
                   .output == "0";
    }

    // The dump holds the shot's picture: each palette index of its pixels
    // stands for one colour of the shot (the file's colour table is its own,
    // not the screen's), and the picture has more than one colour.
    std::string dumpDiffersFromShot(const std::string& png, const std::string& bmp) const
    {
        const std::string raw = folder_.file(png + ".rgb").string();
        if (runTool({"convert", folder_.file(png).string(), "rgb:" + raw}).exitCode != 0)
            return "the shot does not convert";
        std::ifstream shotFile(raw, std::ios::binary);
        const std::string rgb((std::istreambuf_iterator<char>(shotFile)), std::istreambuf_iterator<char>());
        std::ifstream dumpFile(folder_.file(bmp), std::ios::binary);
        const std::string dump((std::istreambuf_iterator<char>(dumpFile)), std::istreambuf_iterator<char>());
        if (rgb.size() != 640u * 480u * 3u || dump.size() != 308278u)
            return "sizes " + std::to_string(rgb.size()) + " and " + std::to_string(dump.size());
        std::map<unsigned char, std::string> colourOf;
        for (std::size_t y = 0; y < 480; ++y)
            for (std::size_t x = 0; x < 640; ++x) {
                const unsigned char index = static_cast<unsigned char>(dump[1078 + (479 - y) * 640 + x]);
                const std::string colour = rgb.substr((y * 640 + x) * 3, 3);
                if (colourOf.emplace(index, colour).first->second != colour)
                    return "pixel " + std::to_string(x) + "," + std::to_string(y);
            }
        return colourOf.size() > 1 ? "" : "one colour";
    }

    // The status line's pixels in the shot.
    bool sameStatusLine(const std::string& a, const std::string& b) const
    {
        const ProgramResult differing = runTool({"compare", "-metric", "AE", "-extract", "640x30+0+450",
                                                 folder_.file(a).string(), folder_.file(b).string(), "/dev/null"});
        return differing.output == "0";
    }

    // Sends the key until the run has ended; the run's result.
    ProgramResult endWith(const std::string& key)
    {
        started_ = false;
        return endWithKey(screen_, folder_, program_, key);
    }

    // Quits from the main menu; the run's result.
    ProgramResult quit()
    {
        keys("q");
        return endWith("y");
    }

    // disk0.img: an MBR disk of one FAT32 partition holding A.BIN and
    // B.TXT; blank disks of the sizes after it; C: the folder, where
    // cap.TOV is the disk's image made by switches.
    void makeMachineWithImage(const std::vector<int>& blankMebibytes)
    {
        const std::string disk = folder_.file("disk0.img").string();
        folder_.makeImage("disk0.img", 64 << 20);
        folder_.write("a.bin", std::string(1 << 20, 'a') + std::string(300000, 'z'));
        folder_.write("b.txt", "the second file\n");
        ASSERT_EQ(runTool({"sh", "-c",
                           "printf '2048,,c\\n' | sfdisk -q " + disk + " && mkfs.fat -F 32 -s 1 --offset 2048 " + disk +
                               " 64512 >/dev/null && mcopy -i " + disk + "@@1M " + folder_.file("a.bin").string() +
                               " ::A.BIN && mcopy -i " + disk + "@@1M " + folder_.file("b.txt").string() + " ::B.TXT"})
                      .exitCode,
                  0);
        std::string machine = "disk 0 \"" + disk + "\"\n";
        for (std::size_t i = 0; i < blankMebibytes.size(); ++i) {
            const std::string name = "disk" + std::to_string(i + 1) + ".img";
            folder_.makeImage(name, std::uint64_t(blankMebibytes[i]) << 20);
            machine += "disk " + std::to_string(i + 1) + " \"" + folder_.file(name).string() + "\"\n";
        }
        folder_.write("machine.txt", machine + "volume C: dir=\"" + folder_.path().string() + "\"\n");
        const ProgramResult capture = folder_.run({"-batch", "-clone,mode=create,src=1,dst=C:\\cap.TOV"});
        ASSERT_EQ(capture.exitCode, 0) << capture.output;
    }

    // On the sizing screen: the first partition's New Size box clicked,
    // emptied and given the size, then OK; the proceed question, the
    // progress screen and Continue on the completion notice.
    // Up to the completion notice.
    void sizeFirstPartitionAndRun(int mebibytes)
    {
        screen_.click(400, 151);
        screen_.type("key", "BackSpace BackSpace BackSpace BackSpace BackSpace");
        screen_.type("type", std::to_string(mebibytes));
        keys("Return");
        keys("alt+o"); // the proceed question
        keys("y");
        waitForNotice();
    }

    void sizeFirstPartitionAndCopy(int mebibytes)
    {
        sizeFirstPartitionAndRun(mebibytes);
        keys("c");
    }

    // The disk's first partition: its size in sectors from sfdisk -d,
    // clean in fsck.fat -n, with the source's files.
    void expectCopiedPartition(const std::string& disk, std::uint64_t sectors)
    {
        const ProgramResult table = runTool({"sfdisk", "-d", folder_.file(disk).string()});
        EXPECT_NE(table.output.find("start=        2048, size=" +
                                    std::string(12 - std::to_string(sectors).size(), ' ') + std::to_string(sectors)),
                  std::string::npos)
            << table.output;
        const std::string part = folder_.file("part.img").string();
        ASSERT_EQ(runTool({"dd", "if=" + folder_.file(disk).string(), "of=" + part, "bs=1M", "skip=1",
                           "count=" + std::to_string(sectors / 2048), "status=none"})
                      .exitCode,
                  0);
        const ProgramResult check = runTool({"fsck.fat", "-n", part});
        EXPECT_EQ(check.exitCode, 0) << check.output;
        for (const char* name : {"a.bin", "b.txt"}) {
            const std::string out = folder_.file(std::string("out-") + name).string();
            std::string upper = name;
            for (char& c : upper)
                c = char(std::toupper(static_cast<unsigned char>(c)));
            EXPECT_EQ(runTool({"mcopy", "-n", "-i", part, "::" + upper, out}).exitCode, 0) << name;
            EXPECT_EQ(runTool({"cmp", folder_.file(name).string(), out}).exitCode, 0) << name;
        }
    }

    ProgramFolder folder_;
    ProgramScreen screen_{folder_.path()};
    std::string display_;
    std::string window_;
    int program_ = -1;
    bool started_ = false;
};

TEST_F(LegacyScreenRun, OpensOnTheMainMenuDumpsTheScreenAndQuitsOnYes)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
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
    keys("Return");
    for (int i = 0; i < 400 && !folder_.exists("screen.bmp"); ++i)
        ::usleep(25000);
    settle();
    ASSERT_TRUE(folder_.exists("screen.bmp"));
    EXPECT_EQ(std::filesystem::file_size(folder_.file("screen.bmp")), 308278u);
    const ProgramResult format =
        runTool({"identify", "-format", "%w %h %m %z %[colorspace] %r", folder_.file("screen.bmp").string()});
    EXPECT_EQ(format.output.rfind("640 480 BMP", 0), 0u) << format.output;
    EXPECT_NE(format.output.find("PseudoClass"), std::string::npos) << format.output;
    EXPECT_EQ(dumpDiffersFromShot("menu.png", "screen.bmp"), "");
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
    const ProgramResult result = quit();
    EXPECT_EQ(result.exitCode, 0) << result.output;
}

// The screen dump's name request edits its proposed name as a user types:
// Left keeps the name and inserts at the cursor, Shift+End marks the rest
// for the typed text, Tab goes to OK and Return takes the edited name.
TEST_F(LegacyScreenRun, TheDumpsNameIsEditedAtTheCursorAndOkTakesIt)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    keys("Escape");
    shot("menu.png");
    const std::string proposed = keys("shift+F6");
    EXPECT_FALSE(sameAboveTheMenus("menu.png", "after-keys.png"));
    const std::string moved = keys("Left Left Left Left");
    EXPECT_TRUE(moved != proposed) << "the cursor did not move";
    screen_.type("type", "2");
    keys("Home");
    keys("Right Right Right");
    keys("shift+End");
    screen_.type("type", "shot.bmp");
    shot("edited.png");
    EXPECT_FALSE(sameIn("edited.png", "after-keys.png", "640x170+0+0"));
    keys("Tab");
    keys("Return");
    for (int i = 0; i < 400 && !folder_.exists("shot.bmp"); ++i)
        ::usleep(25000);
    settle();
    EXPECT_TRUE(sameAboveTheMenus("menu.png", "after-keys.png"));
    ASSERT_TRUE(folder_.exists("shot.bmp"));
    EXPECT_EQ(std::filesystem::file_size(folder_.file("shot.bmp")), 308278u);
    for (const char* other : {"screen.bmp", "screen2.bmp", "shot.bmpscreen2.bmp"})
        EXPECT_FALSE(folder_.exists(other)) << other;
    EXPECT_EQ(dumpDiffersFromShot("menu.png", "shot.bmp"), "");
    const ProgramResult result = quit();
    EXPECT_EQ(result.exitCode, 0) << result.output;
}

// Local, Disk, To Image: the drive picker, the file requester, the
// compression question and the proceed question lead to the capture, which
// the completion notice ends. No keeps the data as they are, High packs the
// partition's repetitive file into far fewer bytes; both images pass the
// image check.
TEST_F(LegacyScreenRun, ACaptureChosenFromTheMenusAsksWhetherToCompressAndTheAnswerDecides)
{
    for (const char* tool : {"sfdisk", "mkfs.fat", "mcopy"})
        if (!toolAvailable(tool))
            GTEST_SKIP() << tool << " is not installed";
    const std::string disk = folder_.file("disk0.img").string();
    std::string text;
    for (int i = 0; text.size() < (1u << 20); ++i)
        text += "line " + std::to_string(i % 10) + " of a file that packs well\n";
    folder_.write("a.txt", text);
    ASSERT_EQ(
        runTool({"sh", "-c",
                 "printf '2048,,6\\n' | sfdisk -q " + disk + " && mkfs.fat -F 16 -s 1 --offset 2048 " + disk +
                     " 3072 >/dev/null && mcopy -i " + disk + "@@1M " + folder_.file("a.txt").string() + " ::A.TXT"})
            .exitCode,
        0);
    ASSERT_NO_FATAL_FAILURE(startProgram());
    keys("Escape");
    struct Road {
        const char* answer;
        const char* name;
    };
    std::vector<std::uintmax_t> sizes;
    for (const Road road : {Road{"n", "plain"}, Road{"h", "packed"}}) {
        SCOPED_TRACE(road.name);
        keys("l");
        keys("d");
        const std::string picker = keys("i");
        const std::string requester = keys("Return");
        EXPECT_TRUE(requester != picker);
        screen_.type("type", road.name);
        const std::string question = keys("Return");
        EXPECT_TRUE(question != requester) << "no compression question";
        const std::string proceed = keys(road.answer);
        EXPECT_TRUE(proceed != question) << "the answer was not taken";
        keys("y"); // the proceed question
        const std::string image = std::string(road.name) + ".TOV";
        for (int i = 0; i < 1200 && !folder_.exists(image); ++i)
            ::usleep(25000);
        ASSERT_TRUE(folder_.exists(image));
        waitForNotice();
        keys("Return");
        sizes.push_back(std::filesystem::file_size(folder_.file(image)));
    }
    const ProgramResult result = quit();
    EXPECT_EQ(result.exitCode, 0) << result.output;
    for (const char* image : {"plain.TOV", "packed.TOV"}) {
        const ProgramResult check = folder_.run({"-batch", std::string("-chkimg,C:\\") + image});
        EXPECT_EQ(check.exitCode, 0) << image << ": " << check.output;
    }
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_GT(sizes[0], text.size());
    EXPECT_LT(sizes[1] * 4, sizes[0]);
}

bool fatToolsPresent()
{
    for (const char* tool : {"sfdisk", "mkfs.fat", "mcopy", "fsck.fat"})
        if (!toolAvailable(tool))
            return false;
    return true;
}

// Local, Disk, From Image under three locales: the requester's date column
// shows the image's time in each locale's own form, and nothing else of
// its list changes.
TEST_F(LegacyScreenRun, TheFileRequestersDatesFollowTheUsersLocale)
{
    if (!fatToolsPresent())
        GTEST_SKIP() << "sfdisk, mkfs.fat, mtools or fsck.fat is not installed";
    if (::TestSupport::compiledLocales().empty())
        GTEST_SKIP() << "localedef cannot compile the locales here (package locales)";
    makeMachineWithImage({});
    ASSERT_EQ(runTool({"touch", "-d", "2026-12-31 20:15:30", folder_.file("cap.TOV").string()}).exitCode, 0);
    const char* const locales[] = {"C", "de_DE.UTF-8", "en_US.UTF-8"};
    for (const char* locale : locales) {
        SCOPED_TRACE(locale);
        const ::TestSupport::ScopedVariables env({{"LOCPATH", ::TestSupport::compiledLocales().c_str()},
                                                  {"LC_ALL", locale},
                                                  {"LC_TIME", nullptr},
                                                  {"LC_NUMERIC", nullptr}});
        screen_.forgetWindow();
        ASSERT_NO_FATAL_FAILURE(startProgram());
        keys("Escape");
        keys("l");
        keys("d");
        keys("f");
        shot(std::string("list-") + locale + ".png");
        keys("Escape");
        const ProgramResult result = quit();
        EXPECT_EQ(result.exitCode, 0) << result.output;
    }
    // The listed image's row: "12/31/2026 20:15:30", "31.12.2026 20:15:30"
    // and "12/31/2026 08:15:30 PM"; sizes without, with "." and with ","
    // between the thousands.
    constexpr const char* kName = "130x12+140+114";
    constexpr const char* kSize = "78x12+292+114";
    constexpr const char* kDate = "138x12+372+114";
    for (int a = 0; a < 3; ++a) {
        const std::string first = std::string("list-") + locales[a] + ".png";
        EXPECT_GT(colourCount(folder_, first, kDate), 1) << locales[a] << ": no date shown";
        for (int b = a + 1; b < 3; ++b) {
            SCOPED_TRACE(std::string(locales[a]) + " and " + locales[b]);
            const std::string second = std::string("list-") + locales[b] + ".png";
            EXPECT_TRUE(sameIn(first, second, kName));
            EXPECT_FALSE(sameIn(first, second, kDate));
            EXPECT_FALSE(sameIn(first, second, kSize));
        }
    }
}

// Local, Disk, From Image: the requester lists C:\cap.TOV and Return takes
// it, the drive picker takes disk 2, the sizing screen takes a new size for
// partition 1; the restored partition has that size and the files. The
// completion notice's Continue goes back to the menus; Return takes its
// default, Reset Computer, which ends the run with exit code 0 and says
// that this machine could not be restarted.
TEST_F(LegacyScreenRun, ARestoreFromTheMenusGivesThePartitionTheSizeTypedForIt)
{
    if (!fatToolsPresent())
        GTEST_SKIP() << "sfdisk, mkfs.fat, mtools or fsck.fat is not installed";
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "Reset Computer" : "Continue");
        screen_.forgetWindow();
        std::filesystem::remove(folder_.file("cap.TOV"));
        makeMachineWithImage({128});
        ASSERT_NO_FATAL_FAILURE(startProgram());
        keys("Escape");
        keys("l");
        keys("d");
        const std::string requester = keys("f");
        const std::string picker = keys("Return"); // the only image listed
        EXPECT_TRUE(picker != requester);
        keys("Down");
        const std::string sizes = keys("Return");
        EXPECT_TRUE(sizes != picker);
        sizeFirstPartitionAndRun(80);
        EXPECT_TRUE(running()) << "the notice waits";
        ProgramResult result;
        if (reset) {
            result = endWith("Return");
        } else {
            keys("c");
            result = quit();
        }
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(result.output.find("The computer could not be restarted: ") != std::string::npos, reset)
            << result.output;
        expectCopiedPartition("disk1.img", 80 * 2048);
    }
}

// Local, Disk, To Disk from disk 1 to disk 3 (disk 2 passed over).
TEST_F(LegacyScreenRun, ADiskCopyFromTheMenusGivesThePartitionTheSizeTypedForIt)
{
    if (!fatToolsPresent())
        GTEST_SKIP() << "sfdisk, mkfs.fat, mtools or fsck.fat is not installed";
    makeMachineWithImage({32, 96});
    ASSERT_NO_FATAL_FAILURE(startProgram());
    keys("Escape");
    keys("l");
    keys("d");
    keys("d");      // the source picker: disk 1
    keys("Return"); // the destination picker: disk 2 first
    keys("Down");
    keys("Return"); // disk 3: the sizing screen
    sizeFirstPartitionAndCopy(70);
    const ProgramResult result = quit();
    EXPECT_EQ(result.exitCode, 0) << result.output;
    expectCopiedPartition("disk2.img", 70 * 2048);
    EXPECT_EQ(runTool({"sh", "-c", "cmp -s -n 1048576 " + folder_.file("disk1.img").string() + " /dev/zero"}).exitCode,
              0); // disk 2 untouched
}

// The names in the folder.
std::vector<std::string> folderNames(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() != ".png")
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Local, Check, Image File: bad choices back out with the requester's error
// or to the menu, the status line cleared and nothing made.
TEST_F(LegacyScreenRun, BadChoicesOfAnImageCheckBackOutAndMakeNothing)
{
    if (!fatToolsPresent())
        GTEST_SKIP() << "sfdisk, mkfs.fat, mtools or fsck.fat is not installed";
    makeMachineWithImage({});
    folder_.write("note.txt", "not an image\n");
    const std::vector<std::string> before = folderNames(folder_.path());
    ASSERT_NO_FATAL_FAILURE(startProgram());
    keys("Escape");
    shot("menu.png");
    keys("l");
    keys("c");
    const std::string requester = keys("i");
    // A folder that does not exist, and a file that is no image: the
    // requester's error, then the requester again.
    screen_.type("type", "'C:\\nothere\\'");
    const std::string noFolder = keys("Return");
    EXPECT_TRUE(noFolder != requester);
    keys("Return");
    screen_.type("key", "BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace "
                        "BackSpace BackSpace BackSpace");
    screen_.type("type", "note.txt");
    const std::string noImage = keys("Return");
    EXPECT_TRUE(noImage != noFolder);
    keys("Return");
    keys("Escape");
    EXPECT_TRUE(sameStatusLine("menu.png", "after-keys.png"));
    // Escape on the question.
    keys("l");
    keys("c");
    keys("i");
    keys("Return"); // the only image listed: the question
    keys("Escape");
    EXPECT_TRUE(sameStatusLine("menu.png", "after-keys.png"));
    EXPECT_EQ(folderNames(folder_.path()), before);

    const ProgramResult result = quit();
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_FALSE(folder_.exists("TOVRAERR.TXT"));
}

// Local, Check, Image File: the image the requester lists passes; a copy
// with one byte changed fails and ends the run.
TEST_F(LegacyScreenRun, AnImageCheckChosenFromTheMenusPassesAndACorruptCopyFails)
{
    if (!fatToolsPresent())
        GTEST_SKIP() << "sfdisk, mkfs.fat, mtools or fsck.fat is not installed";
    makeMachineWithImage({});
    ASSERT_NO_FATAL_FAILURE(startProgram());
    keys("Escape");
    // The image passes: its verdict waits for Continue, the run goes on.
    keys("l");
    keys("c");
    keys("i");
    keys("Return");
    keys("y");
    waitForNotice();
    EXPECT_FALSE(folder_.exists("TOVRAERR.TXT"));
    EXPECT_TRUE(running());
    keys("Return");

    // One byte changed in a copy: the check reports the failure, and the
    // run ends with it.
    std::filesystem::copy_file(folder_.file("cap.TOV"), folder_.file("bad.TOV"));
    {
        const auto middle = std::streamoff(std::filesystem::file_size(folder_.file("bad.TOV")) / 2);
        std::fstream image(folder_.file("bad.TOV"), std::ios::in | std::ios::out | std::ios::binary);
        image.seekg(middle);
        const char byte = char(image.get() ^ 0x5A);
        image.seekp(middle);
        image.put(byte);
    }
    keys("l");
    keys("c");
    keys("i");
    screen_.type("type", "bad.TOV");
    keys("Return");
    keys("y");
    waitForNotice();
    ASSERT_TRUE(folder_.exists("TOVRAERR.TXT"));
    EXPECT_NE(folder_.read("TOVRAERR.TXT").find("C:\\bad.TOV failed its integrity check"), std::string::npos)
        << folder_.read("TOVRAERR.TXT");
    const ProgramResult result = endWith("Return");
    EXPECT_NE(result.exitCode, 0) << result.output;
}

// Peer to peer, TCP/IP, Secondary: the program, in a network namespace of
// its own, serves a primary run by switches in that namespace, showing its
// Connected window meanwhile; the capture lands on the secondary's C:, and
// the menu is back.
TEST_F(LegacyScreenRun, TheSecondaryChosenFromTheMenusServesAPrimaryUntilItEnds)
{
    for (const char* tool : {"unshare", "nsenter", "ip", "ss", "sfdisk", "mkfs.fat", "mcopy"})
        if (!toolAvailable(tool))
            GTEST_SKIP() << tool << " is not installed";
    if (runTool({"unshare", "-n", "ip", "link", "set", "lo", "up"}).exitCode != 0)
        GTEST_SKIP() << "no private network namespace can be had here";
    makeMachineWithImage({});
    std::filesystem::create_directories(folder_.file("A"));
    std::filesystem::copy_file(folder_.file("disk0.img"), folder_.file("A/disk.img"));
    // A second partition of 90 MiB that does not compress keeps the primary
    // served long enough to be seen.
    const std::string peerDisk = folder_.file("A/disk.img").string();
    ASSERT_EQ(
        runTool({"sh", "-c",
                 "truncate -s 160M " + peerDisk + " && printf ',,da\\n' | sfdisk -q -a " + peerDisk +
                     " && head -c 90M /dev/urandom | dd of=" + peerDisk + " bs=1M seek=64 conv=notrunc status=none"})
            .exitCode,
        0);
    folder_.write("A/m.txt", "disk 0 disk.img\nvolume C: dir=.\n");
    int pid = startInOwnNetwork(folder_, screen_, "secondary");
    ASSERT_GT(pid, 0);
    // Not a child of this process: ended here whatever the test's outcome.
    const std::unique_ptr<int, void (*)(int*)> secondary(&pid, [](int* p) { ::kill(*p, SIGKILL); });
    screen_.follow(pid);
    ASSERT_TRUE(screen_.findWindow()) << folder_.read("secondary.out");
    window_ = screen_.window();
    settle();
    const std::string net = "--net=/proc/" + std::to_string(pid) + "/ns/net";
    keys("Escape");
    const std::string menu = shot("menu.png");
    keys("p");
    keys("t");
    // A key the program dropped is sent again.
    bool listening = false;
    for (int send = 0; send < 3 && !listening; ++send) {
        screen_.type("key", "s");
        for (int i = 0; i < 200 && !listening; ++i) {
            listening = runTool({"nsenter", net, "ss", "-ltn"}).output.find(":6668 ") != std::string::npos;
            if (!listening)
                ::usleep(50000);
        }
    }
    ASSERT_TRUE(listening) << folder_.read("secondary.out");
    settle();
    shot("waiting.png"); // the Secondary Connect window
    // The primary, without a window of its own, in the background: while it
    // is served the secondary shows its Connected window.
    ASSERT_EQ(std::system(("cd " + folder_.file("A").string() +
                           " && (DISPLAY= TOVRA_MACHINE=m.txt timeout 60 nsenter " + net + " " + TOVRA_PROGRAM_PATH +
                           " -TCPM:127.0.0.1 -batch '-clone,mode=dump,src=1,dst=C:\\peer.tov' > primary.out 2>&1; "
                           "echo $? > primary.rc.new; mv primary.rc.new primary.rc) &")
                              .c_str()),
              0);
    int shots = 0;
    for (; shots < 600 && !folder_.exists("A/primary.rc"); ++shots)
        shot("serving" + std::to_string(shots) + ".png");
    bool connectedShown = false;
    for (int i = 0; i < shots && !connectedShown; ++i) {
        const std::string serving = "serving" + std::to_string(i) + ".png";
        connectedShown =
            !sameIn("waiting.png", serving, kConnectedTitle) && !sameIn("menu.png", serving, kConnectedTitle);
    }
    ASSERT_TRUE(folder_.exists("A/primary.rc"));
    EXPECT_EQ(std::atoi(folder_.read("A/primary.rc").c_str()), 0) << folder_.read("A/primary.out");
    EXPECT_TRUE(connectedShown) << "no Connected window while the primary was served";
    settle();
    EXPECT_EQ(::kill(pid, 0), 0) << "the secondary ended with the session";
    keys("q");
    for (int i = 0; i < 240 && ::kill(pid, 0) == 0; ++i) {
        screen_.type("key", "y");
        ::usleep(250000);
    }
    EXPECT_NE(::kill(pid, 0), 0) << "the secondary did not end";
    ASSERT_TRUE(folder_.exists("peer.tov")) << folder_.read("secondary.out");
    const ProgramResult check = folder_.run({"-batch", "-chkimg,C:\\peer.tov"});
    EXPECT_EQ(check.exitCode, 0) << check.output;
}

} // namespace
} // namespace Tovra::Testing
