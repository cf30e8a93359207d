// The menus as a person walks them on an X server of the test's own: every
// road (help, options, capture, check, restore, copy, partition capture)
// ends with the main menu drawn again; the pickers draw every disk and their
// column titles, the progress screen keeps the menu out of its boxes, a
// passed check shows its verdict, and the file requester's drive list takes
// a click and Escape and a typed optical drive name, the restore requester
// describes the image highlighted in it, its list scrolls by the scroll
// bar's dragged knob, and the pointer opens one submenu at a time.
#include "MenuScreen.h"
#include "PeerScenario.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace Tovra::Testing {
namespace {

// Screen places (the program's 640x480 screen) as ImageMagick geometries.
// The gap between the progress screen's Statistics and Details boxes, left
// of the completion notice, and the main window's own logo.
constexpr const char* kProgressGap = "120x3+110+252";
constexpr const char* kWindowLogo = "40x40+300+380";
// Where the completion notices and verdicts open.
constexpr const char* kNotice = "340x120+265+135";
// The connect requesters' body, title bar and Cancel button.
constexpr const char* kConnectRequester = "330x90+135+118";
constexpr const char* kConnectTitle = "340x12+133+102";
constexpr int kConnectCancelX = 305;
constexpr int kConnectCancelY = 212;

// The Disk submenu's "To Disk" row, clear of where the Partition submenu
// opens, and the Partition submenu's rows.
constexpr const char* kDiskSubmenu = "80x12+255+230";
constexpr const char* kPartitionSubmenu = "80x50+255+252";
// The quit question's body where it opens over the drive picker, and the
// picker's buttons below it.
constexpr const char* kQuitQuestion = "300x20+140+188";
constexpr const char* kPickerButtons = "260x20+190+248";
constexpr const char* kPickerRightOfTheMenu = "440x180+145+95";
// The file requester's rows, its scroll bar's track, and a place on the
// knob at the track's top.
constexpr const char* kFileRows = "350x180+140+114";
constexpr const char* kScrollTrack = "10x165+499+128";
constexpr int kScrollBarX = 504;
constexpr int kKnobY = 140;
// The file requester's image description box.
constexpr const char* kDescriptionBox = "360x30+140+368";

class MenuRoads : public MenuScreen {};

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

    // Capture: the drive picker draws all three disks, two of them grey, each
    // with its model.
    keys("l");
    keys("d");
    keys("i");
    copyShot("picker.png");
    for (int row = 0; row < 3; ++row)
        EXPECT_GT(colours("picker.png", "480x9+80+" + std::to_string(145 + 13 * row)), 1) << "disk row " << row + 1;
    // Each disk's Model cell names its image file.
    for (int row = 0; row < 3; ++row)
        EXPECT_GT(colours("picker.png", "110x9+183+" + std::to_string(145 + 13 * row)), 1)
            << "model of row " << row + 1;
    keys("Return");
    screen_.type("type", "cap2");
    keys("Return");
    keys("n"); // the compression question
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

// The restore requester describes the image highlighted in its list: the
// image captured with a description shows it in the description box, the
// image captured without one leaves the box empty.
TEST_F(MenuRoads, TheRestoreRequesterDescribesTheHighlightedImage)
{
    ASSERT_NO_FATAL_FAILURE(makeMachine());
    const ProgramResult described =
        folder_.run({"-batch", "-clone,mode=create,src=1,dst=C:\\desc.TOV", "-IMGDESC=Monday backup"});
    ASSERT_EQ(described.exitCode, 0) << described.output;
    ASSERT_NO_FATAL_FAILURE(startProgram());
    keys("l");
    keys("d");
    keys("f");
    copyShot("on-cap.png");
    keys("Down"); // desc.TOV
    copyShot("on-desc.png");
    keys("Up");
    copyShot("back-on-cap.png");
    EXPECT_FALSE(same("on-cap.png", "on-desc.png", kDescriptionBox)) << "no description shown";
    EXPECT_TRUE(same("on-cap.png", "back-on-cap.png", kDescriptionBox)) << "the description stayed";
    keys("Escape");
    const ProgramResult result = quit();
    EXPECT_EQ(result.exitCode, 0) << result.output;
}

// The pointer walks the Action menu: resting on Disk opens its submenu;
// moving on to Partition closes it and opens Partition's alone; from that
// submenu back onto its own row it stays open.
TEST_F(MenuRoads, ThePointerOpensOneSubmenuAtATime)
{
    ASSERT_NO_FATAL_FAILURE(makeMachine());
    ASSERT_NO_FATAL_FAILURE(startProgram());
    keys("l");
    copyShot("action.png");
    // A move onto a row, and one within it: the pointer rests there.
    const auto restOn = [this](int x, int y) {
        for (const int d : {0, 1})
            pointerTo(x + d, y + d);
    };
    restOn(190, 233); // Disk
    copyShot("disk.png");
    EXPECT_FALSE(same("action.png", "disk.png", kDiskSubmenu)) << "resting on Disk opened nothing";
    restOn(190, 256); // Partition
    restOn(192, 256);
    copyShot("partition.png");
    EXPECT_FALSE(same("disk.png", "partition.png", kDiskSubmenu)) << "the Disk submenu stayed open";
    EXPECT_FALSE(same("action.png", "partition.png", kPartitionSubmenu)) << "resting on Partition opened nothing";
    restOn(290, 262); // in its submenu
    restOn(200, 256); // back on Partition
    copyShot("back.png");
    EXPECT_TRUE(same("partition.png", "back.png", kPartitionSubmenu)) << "the submenu closed on its own row";
    keys("Escape");
    keys("Escape");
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
    ASSERT_NO_FATAL_FAILURE(makeMachine("cdrom 0 \"" + folder_.file("disc.iso").string() + "\" medium=cd-r\n"));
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
    keys("n"); // the compression question
    keys("y");
    waitForStillScreen("disc-notice.png");
    keys("Return");
    const ProgramResult result = quit();
    EXPECT_EQ(result.exitCode, 0) << result.output;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
        EXPECT_EQ(entry.path().filename().string().find('*'), std::string::npos) << entry.path();
    const ProgramResult listing = runTool(
        {"xorriso", "-indev", "stdio:" + folder_.file("disc.iso").string(), "-find", "/", "-name", "CDR00001.TOV"});
    EXPECT_NE(listing.output.find("/CDR00001.TOV"), std::string::npos) << listing.output;
}

// The restore requester's list of forty images has a scroll bar: its knob
// taken with the pointer and dragged down scrolls the rows, and dragged back
// to the top shows the first rows again, as they were.
TEST_F(MenuRoads, TheScrollBarsKnobDragsTheListAndBack)
{
    folder_.makeImage("disk0.img", 4 << 20);
    folder_.makeImage("disk1.img", 4 << 20);
    folder_.makeImage("disk2.img", 4 << 20);
    writeMachine(3);
    for (int i = 10; i < 50; ++i)
        folder_.write("img" + std::to_string(i) + ".TOV", "");
    ASSERT_NO_FATAL_FAILURE(startProgram());
    keys("l");
    keys("d");
    keys("f");
    copyShot("top.png");
    // Over the knob at the top of the track first: a float is taken by a
    // press that follows a rest on it.
    const auto move = [this](int y) { pointerTo(kScrollBarX, y); };
    move(kKnobY);
    move(kKnobY + 1);
    screen_.x("xdotool mousedown --window " + screen_.window() + " 1");
    for (int y = kKnobY + 10; y <= kKnobY + 60; y += 10)
        move(y);
    screen_.x("xdotool mouseup --window " + screen_.window() + " 1");
    screen_.settle();
    copyShot("dragged.png");
    EXPECT_FALSE(same("top.png", "dragged.png", kFileRows)) << "the rows did not scroll";
    EXPECT_FALSE(same("top.png", "dragged.png", kScrollTrack)) << "the knob did not move";

    move(kKnobY + 60);
    move(kKnobY + 61);
    screen_.x("xdotool mousedown --window " + screen_.window() + " 1");
    for (int y = kKnobY + 40; y >= kKnobY - 40; y -= 20)
        move(y);
    screen_.x("xdotool mouseup --window " + screen_.window() + " 1");
    screen_.settle();
    copyShot("back.png");
    EXPECT_TRUE(same("top.png", "back.png", kFileRows)) << "the first rows did not come back";
    EXPECT_TRUE(same("top.png", "back.png", kScrollTrack)) << "the knob is not back at the top";
    keys("Escape");
    const ProgramResult result = quit();
    EXPECT_EQ(result.exitCode, 0) << result.output;
}

// Closing the program's window while the capture's drive picker is open
// asks the quit question over the picker: No keeps the picker, which still
// takes its keys, and a close answered Yes ends the run as a user abort.
TEST_F(MenuRoads, ClosingTheWindowOverAPickerAsksTheQuitQuestion)
{
    ASSERT_NO_FATAL_FAILURE(makeMachine());
    ASSERT_NO_FATAL_FAILURE(startProgram());
    keys("l");
    keys("d");
    keys("i");
    copyShot("picker.png");
    const auto close = [this] {
        screen_.waitForInputWait();
        const ProgramResult sent = runTool({"sh", "-c",
                                            "DISPLAY=" + screen_.display() + " " TOVRA_CLOSE_WINDOW_PATH " " +
                                                screen_.window()});
        ASSERT_EQ(sent.exitCode, 0) << sent.output;
        screen_.settle();
    };
    ASSERT_NO_FATAL_FAILURE(close());
    copyShot("question.png");
    EXPECT_FALSE(same("picker.png", "question.png", kQuitQuestion)) << "no quit question";
    EXPECT_TRUE(same("picker.png", "question.png", kPickerButtons)) << "the picker went";
    keys("n");
    copyShot("kept.png");
    EXPECT_TRUE(same("picker.png", "kept.png", kQuitQuestion)) << "No left the question or took the picker";
    keys("Escape");
    copyShot("escaped.png");
    EXPECT_TRUE(same("menu.png", "escaped.png", kPickerRightOfTheMenu)) << "the picker took no Escape after No";

    keys("l");
    keys("d");
    keys("i");
    ASSERT_NO_FATAL_FAILURE(close());
    copyShot("again.png");
    EXPECT_FALSE(same("picker.png", "again.png", kQuitQuestion)) << "no quit question the second time";
    keys("y");
    started_ = false;
    const ProgramResult result = endWithKey(screen_, folder_, program_, "Return");
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(folder_.read("TOVRAERR.TXT").find("User Abort"), std::string::npos);
}

// A CRC-32 list of an image, asked for by the switch with a display (the
// menus hold no CRC-32 item): the run opens its window, asks before it
// makes the list and before it verifies it (Return takes the default Yes),
// and ends by itself; the list names the file, and the verification finds
// no difference.
TEST_F(MenuRoads, ACrcListOfAnImageIsMadeAndVerifiedInTheProgramsWindow)
{
    ASSERT_NO_FATAL_FAILURE(makeMachine());
    for (const char* action : {"dcreate", "dverify"}) {
        SCOPED_TRACE(action);
        program_ = folder_.start({std::string("-crc32,action=") + action + ",src=C:\\cap.TOV"});
        ASSERT_GT(program_, 0);
        started_ = true;
        screen_.follow(program_);
        screen_.forgetWindow();
        EXPECT_TRUE(screen_.findWindow()) << "no window";
        waitForStillScreen(std::string(action) + "-question.png");
        // The window goes once the run ends: nothing to wait for after it.
        screen_.type("key", "Return");
        for (int i = 0; i < 2400 && !childEnded(program_); ++i)
            ::usleep(25000);
        started_ = false;
        if (!childEnded(program_))
            ::kill(program_, SIGKILL);
        const ProgramResult result = folder_.finish();
        EXPECT_EQ(result.exitCode, 0) << result.output;
    }
    const std::string list = folder_.read("TOVRA.CRC");
    EXPECT_EQ(list.rfind("[Tovra CRC32 text file]\n[Partition: 1, Sysid: 12]\n", 0), 0u) << list;
    EXPECT_NE(list.find("A.TXT"), std::string::npos) << list;
    const std::string report = folder_.read("TOVRA.LS");
    EXPECT_NE(report.find("[Verifying partition 1, type: 12]"), std::string::npos) << report;
    for (const char* difference : {"File Missing:", "New file found", "difference"})
        EXPECT_EQ(report.find(difference), std::string::npos) << report;
}

// Peer to peer, TCP/IP: the secondary's wait for its primary, and the
// primary's connect to a secondary that does not answer (its SYNs go to an
// address whose frames nobody takes), each show their connect requester;
// its Cancel ends the wait (nothing listens or connects any more) and the
// menu comes back.
struct ConnectRoad {
    const char* name;
    const char* role;    // its key in the TCP/IP menu
    const char* address; // typed into the primary's address request
    const char* waiting; // ss's arguments that list the wait's socket
    bool cancelNotice;   // a cancelled wait says "Connection canceled" before the menu
};

const ConnectRoad kConnectRoads[] = {
    {"Secondary", "s", "", "-ltn sport = :6668", true},
    {"Primary", "m", "10.9.0.2", "-tn state syn-sent dport = :6668", false},
};

void PrintTo(const ConnectRoad& road, std::ostream* out)
{
    *out << road.name;
}

// The peer roads need a network namespace of their own.
class PeerRoads : public MenuRoads {
protected:
    void SetUp() override
    {
        MenuRoads::SetUp();
        if (IsSkipped())
            return;
        for (const char* tool : {"unshare", "nsenter", "ip", "ss"})
            if (!toolAvailable(tool))
                GTEST_SKIP() << tool << " is not installed";
        if (!peerNamespaceAvailable())
            GTEST_SKIP() << "no private network namespace can be had here";
    }

    // ss, with the arguments, finds a socket of port 6668 in the program's
    // namespace.
    static bool socketOf6668(int pid, const std::string& arguments)
    {
        const ProgramResult found =
            runTool({"sh", "-c", "nsenter --net=/proc/" + std::to_string(pid) + "/ns/net ss -H " + arguments});
        return found.output.find("6668") != std::string::npos;
    }

    void TearDown() override
    {
        // Not a child of this process: ended here whatever the test's outcome.
        if (pid_ > 0)
            ::kill(pid_, SIGKILL);
        MenuRoads::TearDown();
    }

    // A machine of one blank disk.
    void makeBlankMachine()
    {
        folder_.makeImage("disk0.img", 8 << 20);
        folder_.write("machine.txt", "disk 0 \"" + folder_.file("disk0.img").string() + "\"\nvolume C: dir=\"" +
                                         folder_.path().string() + "\"\n");
    }

    // The program in its namespace (after the setup's lines), on the main
    // menu, kept as menu.png; its id in pid_.
    void startOnTheMainMenu(const std::string& setup = {})
    {
        pid_ = startInOwnNetwork(folder_, screen_, "program", setup);
        ASSERT_GT(pid_, 0);
        screen_.follow(pid_);
        ASSERT_TRUE(screen_.findWindow()) << folder_.read("program.out");
        screen_.settle();
        keys("Escape"); // the About window
        copyShot("menu.png");
    }

    // Peer to peer, TCP/IP, Primary, and the secondary's address typed and
    // taken.
    void connectAsPrimaryTo(const std::string& address)
    {
        keys("p");
        keys("t");
        keys("m");
        screen_.type("type", address);
        keys("Return");
    }

    // Quits from the main menu; false when the run did not end.
    bool quitProgram(int pid)
    {
        keys("q");
        for (int i = 0; i < 240 && ::kill(pid, 0) == 0; ++i) {
            screen_.type("key", "y");
            ::usleep(250000);
        }
        return ::kill(pid, 0) != 0;
    }

    int pid_ = 0;
};

class ConnectRoads : public PeerRoads, public ::testing::WithParamInterface<ConnectRoad> {
protected:
    bool waiting(int pid) const { return socketOf6668(pid, GetParam().waiting); }
};

TEST_P(ConnectRoads, TheConnectRequesterShowsWhileConnectingAndItsCancelBringsTheMenuBack)
{
    const ConnectRoad& road = GetParam();
    makeBlankMachine();
    ASSERT_NO_FATAL_FAILURE(
        startOnTheMainMenu("ip neigh add 10.9.0.2 lladdr 02:00:00:00:00:02 dev v0 nud permanent || exit 90"));
    const int pid = pid_;
    keys("p");
    keys("t");
    if (road.address[0] != '\0') {
        keys(road.role); // the address request
        copyShot("address.png");
        screen_.type("type", road.address);
        screen_.type("key", "Return");
    } else {
        screen_.type("key", road.role);
    }
    bool connecting = false;
    for (int i = 0; i < 400 && !(connecting = waiting(pid)); ++i)
        ::usleep(25000);
    ASSERT_TRUE(connecting) << folder_.read("program.out");
    screen_.settle();
    copyShot("connecting.png");
    EXPECT_FALSE(same("menu.png", "connecting.png", kConnectRequester)) << "no requester while connecting";
    EXPECT_GT(colours("connecting.png", kConnectTitle), 1) << "the requester's title";
    if (road.address[0] != '\0') {
        EXPECT_FALSE(same("address.png", "connecting.png", kConnectRequester)) << "the address request stayed";
    }

    screen_.click(kConnectCancelX, kConnectCancelY);
    screen_.settle();
    if (road.cancelNotice) {
        const std::string notice = road.name + std::string("-canceled.png");
        copyShot(notice);
        EXPECT_FALSE(same("menu.png", notice, kConnectRequester)) << "no notice of the cancelled wait";
        screen_.type("key", "Return");
        screen_.settle();
    }
    const std::string back = road.name + std::string("-back.png");
    copyShot(back);
    EXPECT_TRUE(same("menu.png", back, kMainMenu)) << "Cancel did not bring the menu back";
    EXPECT_TRUE(same("menu.png", back, kConnectRequester)) << "the requester stayed";
    EXPECT_TRUE(same("menu.png", back, "640x20+0+455")) << "the status line";
    EXPECT_FALSE(waiting(pid)) << "the wait goes on after Cancel";

    EXPECT_TRUE(quitProgram(pid)) << "the run did not end";
    EXPECT_FALSE(folder_.exists("TOVRAERR.TXT")) << folder_.read("TOVRAERR.TXT");
}

// Peer to peer, TCP/IP, Primary connected to a secondary ("-TCPS -batch",
// in the same namespace): the Action menu offers the operation, the drive
// picker lists the secondary's disk after this machine's, the capture's
// progress screen ends in its notice, the image lands on the secondary's C:
// and the main menu comes back.
TEST_F(PeerRoads, AConnectedPrimarysCaptureLandsOnTheSecondaryAndTheMenuComesBack)
{
    for (const char* tool : {"sfdisk", "mkfs.fat"})
        if (!toolAvailable(tool))
            GTEST_SKIP() << tool << " is not installed";
    const std::string disk = folder_.makeImage("disk0.img", 16 << 20).string();
    ASSERT_EQ(runTool({"sh", "-c",
                       "printf '2048,,6\\n' | sfdisk -q " + disk + " && mkfs.fat -F 16 -s 1 --offset 2048 " + disk +
                           " 3072 >/dev/null"})
                  .exitCode,
              0);
    folder_.write("machine.txt", "disk 0 \"" + disk + "\"\nvolume C: dir=\"" + folder_.path().string() + "\"\n");
    std::filesystem::create_directories(folder_.file("B"));
    folder_.makeImage("B/disk.img", 16 << 20);
    folder_.write("B/m.txt", "disk 0 disk.img\nvolume C: dir=.\n");
    ASSERT_NO_FATAL_FAILURE(
        startOnTheMainMenu("(cd B && DISPLAY= TOVRA_MACHINE=m.txt exec \"$1\" -TCPS -batch > ../secondary.out "
                           "2>&1 < /dev/null &)"));
    const int pid = pid_;
    bool listening = false;
    for (int i = 0; i < 400 && !(listening = socketOf6668(pid, "-ltn")); ++i)
        ::usleep(25000);
    ASSERT_TRUE(listening) << folder_.read("secondary.out");
    connectAsPrimaryTo("127.0.0.1");
    copyShot("action.png");
    EXPECT_FALSE(same("menu.png", "action.png", kMainMenu)) << "no Action menu";
    keys("d");
    keys("i");
    copyShot("peer-picker.png");
    for (int row = 0; row < 2; ++row)
        EXPECT_GT(colours("peer-picker.png", "480x9+80+" + std::to_string(145 + 13 * row)), 1)
            << "disk row " << row + 1;
    keys("Return"); // disk 1, this machine's
    screen_.type("type", "cap");
    keys("Return");
    keys("n"); // the compression question
    keys("y");
    waitForStillScreen("peer-notice.png");
    EXPECT_FALSE(same("menu.png", "peer-notice.png", kNotice)) << "the completion notice";
    EXPECT_TRUE(backAtTheMenu("Return", "peer")) << "the menu did not come back";
    EXPECT_TRUE(folder_.exists("B/cap.TOV")) << folder_.read("secondary.out");
    EXPECT_FALSE(folder_.exists("cap.TOV")) << "the image lies on the secondary only";

    EXPECT_TRUE(quitProgram(pid)) << "the run did not end";
    const ProgramResult check = runTool({"sh", "-c",
                                         "cd " + folder_.file("B").string() + " && DISPLAY= TOVRA_MACHINE=m.txt " +
                                             TOVRA_PROGRAM_PATH + " -batch '-chkimg,C:\\cap.TOV' 2>&1"});
    EXPECT_EQ(check.exitCode, 0) << check.output;
}

// A primary whose secondary refuses the connection: the error over the
// Primary Connect window, and after OK the main menu, with neither window
// left on the screen.
TEST_F(PeerRoads, ARefusedConnectionShowsItsErrorAndTheMenuComesBack)
{
    makeBlankMachine();
    ASSERT_NO_FATAL_FAILURE(startOnTheMainMenu());
    const int pid = pid_;
    connectAsPrimaryTo("127.0.0.1");
    copyShot("refused.png");
    EXPECT_FALSE(same("menu.png", "refused.png", kConnectRequester)) << "no error shown";
    EXPECT_TRUE(backAtTheMenu("Return", "refused")) << "the menu did not come back";
    EXPECT_TRUE(same("menu.png", "refused-back.png", kConnectRequester)) << "a window stayed";
    EXPECT_TRUE(same("menu.png", "refused-back.png", "640x20+0+455")) << "the status line";
    EXPECT_TRUE(quitProgram(pid)) << "the run did not end";
}

INSTANTIATE_TEST_SUITE_P(Roles, ConnectRoads, ::testing::ValuesIn(kConnectRoads),
                         [](const ::testing::TestParamInfo<ConnectRoad>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace Tovra::Testing
