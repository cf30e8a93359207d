// The screens answer the keys a person presses, on an X server of the
// test's own: Control-C and Escape while an operation runs ask whether to
// quit (Yes ends the run with the user's abort, No lets the copy go on), the
// time the proceed question stays open is not counted as the operation's,
// and Return takes the default button of Help, Destination Drive Details and
// the TovraCast session dialog; a restore by switches asks whether the
// partition sizes are correct over the screen that shows them.
#include "MenuScreen.h"
#include "PeerScenario.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace Tovra::Testing {
namespace {

// Screen places (the program's 640x480 screen) as ImageMagick geometries.
// The progress bar above where requesters open, and a requester's body.
constexpr const char* kBar = "400x8+56+91";
constexpr const char* kRequester = "330x90+135+118";
// A Yes and No question's No button.
constexpr const char* kNoButton = "70x22+339+202";
// Destination Drive Details' OK and Cancel row.
constexpr const char* kDetailsButtons = "300x22+158+256";
// Destination Drive Details' column titles, left of where requesters open.
constexpr const char* kDetailsHeader = "60x12+60+129";
// The TovraCast session dialog's title bar.
constexpr const char* kSessionTitle = "340x10+134+103";
// The status line under the main window.
constexpr const char* kStatusLine = "640x20+0+455";
// The time elapsed figure "m:ss": its minutes digit and its tens of seconds.
constexpr const char* kElapsedMinutes = "5x7+153+217";
constexpr const char* kElapsedTensOfSeconds = "5x7+161+217";

class ScreenAnswers : public MenuScreen {
protected:
    // disk 1: a 200 MiB partition that is copied sector by sector, of text
    // that compresses slowly, so that a capture at the highest compression
    // runs for some seconds.
    void makeSlowMachine()
    {
        const std::string disk = folder_.makeImage("disk0.img", 210ULL << 20).string();
        ASSERT_EQ(runTool({"sfdisk", "-q", disk}, "label: dos\nstart=2048, size=409600, type=da\n").exitCode, 0);
        std::string block(1 << 20, ' ');
        std::uint32_t seed = 12345;
        for (char& c : block) {
            seed = seed * 1103515245U + 12345U;
            c = "abcdefghijklmnopqrstuvwxyz0123456789 "[(seed >> 16) % 37];
        }
        std::fstream out(disk, std::ios::in | std::ios::out | std::ios::binary);
        out.seekp(2048 * 512);
        for (std::size_t mib = 0; mib < 200; ++mib)
            out << block.substr(mib) << block.substr(0, mib);
        ASSERT_TRUE(out.good());
        out.close();
        writeMachine(1);
    }

    // The program with the switches: its window found.
    void startRun(const std::vector<std::string>& switches)
    {
        program_ = folder_.start(switches);
        ASSERT_GT(program_, 0);
        started_ = true;
        screen_.follow(program_);
        ASSERT_TRUE(screen_.findWindow()) << stopAndTell(folder_, program_);
    }

    // A key sent at once, whether or not the program waits for input.
    void keyNow(const std::string& key) const
    {
        screen_.x("xdotool key --window " + screen_.window() + " " + key + " 2>/dev/null");
    }
};

TEST_F(ScreenAnswers, ReturnTakesTheDefaultButtonOfHelpAndOfDestinationDriveDetails)
{
    ASSERT_NO_FATAL_FAILURE(makeMachine());
    ASSERT_NO_FATAL_FAILURE(startProgram());

    // Help: Return is its OK.
    keys("h");
    copyShot("help.png");
    EXPECT_FALSE(same("menu.png", "help.png", "500x200+40+80")) << "no help screen";
    EXPECT_TRUE(backAtTheMenu("Return", "help")) << "Return left the help screen open";

    // A restore of cap.TOV onto disk 3: Return on Destination Drive Details
    // takes its OK, and the proceed question follows (its default, No,
    // brings the menu back).
    keys("l");
    keys("d");
    keys("f");
    keys("Return");
    keys("Down");
    keys("Down");
    keys("Return");
    copyShot("details.png");
    EXPECT_GT(colours("details.png", kDetailsButtons), 1) << "no Destination Drive Details";
    keys("Return");
    copyShot("details-after.png");
    EXPECT_FALSE(same("details.png", "details-after.png", kDetailsButtons))
        << "Return left Destination Drive Details open";
    EXPECT_FALSE(same("details.png", "details-after.png", kRequester)) << "no proceed question";
    EXPECT_TRUE(backAtTheMenu("Return", "restore")) << "the proceed question's No did not bring the menu back";

    const ProgramResult result = quit();
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_FALSE(folder_.exists("TOVRAERR.TXT")) << folder_.read("TOVRAERR.TXT");
}

// A capture whose proceed question stayed open for more than ten seconds
// shows a time elapsed under ten seconds at its end: the tens of seconds
// read 0, as the minutes do.
// A restore by switches asks "Partition sizes correct?" over the sizes it
// asks about: Destination Drive Details stands under the question as it
// stays after No, and its Cancel ends the run with the batch failure,
// the destination untouched.
TEST_F(ScreenAnswers, TheSizesQuestionOfARestoreBySwitchesStandsOverTheSizes)
{
    ASSERT_NO_FATAL_FAILURE(makeMachine());
    const auto digest = [this] { return runTool({"sha256sum", folder_.file("disk2.img").string()}).output; };
    const std::string before = digest();
    ASSERT_NO_FATAL_FAILURE(startRun({"-clone,mode=load,src=C:\\cap.TOV,dst=3"}));
    screen_.settle();
    waitForStillScreen("question.png");
    keys("n");
    copyShot("details.png");
    EXPECT_GT(colours("question.png", kDetailsHeader), 1) << "no Destination Drive Details under the question";
    EXPECT_TRUE(same("question.png", "details.png", kDetailsHeader)) << "the sizes came only after the question";
    keys("Escape");
    started_ = false;
    const ProgramResult result = endWithKey(screen_, folder_, program_, "Return");
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("Tovra Batch mode failed the Partition Display Screen."), std::string::npos)
        << result.output;
    EXPECT_EQ(digest(), before) << "the destination was written";
}

TEST_F(ScreenAnswers, TheTimeElapsedLeavesOutTheProceedQuestion)
{
    ASSERT_NO_FATAL_FAILURE(makeMachine());
    ASSERT_NO_FATAL_FAILURE(startRun({"-clone,mode=create,src=1,dst=C:\\timed.tov"}));
    waitForStillScreen("compress.png");
    keys("n"); // the compression question
    waitForStillScreen("proceed.png");
    ASSERT_GT(colours("proceed.png", kRequester), 1) << "no proceed question";
    // The question is what the test times: it stays open eleven seconds.
    const auto asked = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - asked < std::chrono::seconds(11))
        ::usleep(100000);
    keys("y");
    waitForStillScreen("notice.png");
    EXPECT_TRUE(folder_.exists("timed.tov"));
    EXPECT_GT(colours("notice.png", kElapsedMinutes), 1) << "no time elapsed shown";
    EXPECT_EQ(pixels("notice.png", kElapsedMinutes), pixels("notice.png", kElapsedTensOfSeconds))
        << "the time elapsed counts the question's seconds";
    started_ = false;
    const ProgramResult result = endWithKey(screen_, folder_, program_, "Return");
    EXPECT_EQ(result.exitCode, 0) << result.output;
}

// Control-C or Escape while the copy runs, then the quit question's answer.
struct QuitAnswer {
    const char* name;
    const char* key;    // sent while the copy runs
    const char* answer; // Escape: No; Return: the default, Yes
    bool quits;
};

const QuitAnswer kQuitAnswers[] = {
    {"EscapeThenNo", "Escape", "Escape", false},
    {"ControlCThenYes", "ctrl+c", "Return", true},
    {"EscapeThenYes", "Escape", "y", true},
    {"ControlCThenNo", "ctrl+c", "n", false},
};

void PrintTo(const QuitAnswer& answer, std::ostream* out)
{
    *out << answer.name;
}

class QuitDuringOperation : public ScreenAnswers, public ::testing::WithParamInterface<QuitAnswer> {};

TEST_P(QuitDuringOperation, TheQuitQuestionAsksAndItsAnswerDecides)
{
    const QuitAnswer& how = GetParam();
    ASSERT_NO_FATAL_FAILURE(makeSlowMachine());
    ASSERT_NO_FATAL_FAILURE(startRun({"-z9", "-clone,mode=create,src=1,dst=C:\\cap.tov"}));
    waitForStillScreen("proceed.png");
    // Sent without waiting for the screen to settle: it does not while the
    // copy runs.
    screen_.type("key", "y");
    // The copy runs once the bar has moved; the program is held while the
    // key is sent, so that the copy cannot end before it comes.
    bool moving = false;
    for (int i = 0; i < 1200 && !moving && !childEnded(program_); ++i) {
        ::usleep(50000);
        copyShot("moving.png");
        moving = pixels("moving.png", kBar) != pixels("proceed.png", kBar);
    }
    ASSERT_TRUE(moving) << "the copy did not start";
    ::kill(program_, SIGSTOP);
    copyShot("moving.png");
    keyNow(how.key);
    ::kill(program_, SIGCONT);
    // The question holds the copy: the screen stands still.
    waitForStillScreen("question.png");
    EXPECT_FALSE(same("moving.png", "question.png", kRequester)) << "no question after " << how.key;
    EXPECT_TRUE(same("proceed.png", "question.png", kNoButton)) << "no Yes and No question after " << how.key;
    keys(how.answer);
    started_ = false;
    if (how.quits) {
        const ProgramResult result = endWithKey(screen_, folder_, program_, "Return");
        EXPECT_EQ(result.exitCode, 1) << result.output;
        EXPECT_NE(result.output.find("ABORT: 65281, User Abort"), std::string::npos) << result.output;
        EXPECT_NE(folder_.read("TOVRAERR.TXT").find("Message: User Abort"), std::string::npos);
        EXPECT_FALSE(folder_.exists("cap.tov")) << "a part of the image was left";
        return;
    }
    waitForStillScreen("notice.png");
    EXPECT_FALSE(same("question.png", "notice.png", kBar)) << "the copy did not go on";
    const ProgramResult result = endWithKey(screen_, folder_, program_, "Return");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    const ProgramResult check = folder_.run({"-batch", "-chkimg,C:\\cap.tov"});
    EXPECT_EQ(check.exitCode, 0) << check.output;
}

INSTANTIATE_TEST_SUITE_P(Answers, QuitDuringOperation, ::testing::ValuesIn(kQuitAnswers),
                         [](const ::testing::TestParamInfo<QuitAnswer>& info) { return std::string(info.param.name); });

// The TovraCast session dialog, in a network namespace of its own (its
// session search goes to no other machine): Return without a name only
// ends the name's edit (OK is grey); with a name it takes OK.
TEST_F(ScreenAnswers, ReturnTakesTheTovraCastDialogsOkOnceANameIsTyped)
{
    for (const char* tool : {"unshare", "ip"})
        if (!toolAvailable(tool))
            GTEST_SKIP() << tool << " is not installed";
    if (!peerNamespaceAvailable())
        GTEST_SKIP() << "no private network namespace can be had here";
    folder_.makeImage("disk0.img", 8 << 20);
    writeMachine(1);
    const int pid = startInOwnNetwork(folder_, screen_, "program");
    ASSERT_GT(pid, 0);
    struct Ender {
        int pid;
        ~Ender() { ::kill(pid, SIGKILL); }
    } ender{pid};
    screen_.follow(pid);
    ASSERT_TRUE(screen_.findWindow()) << folder_.read("program.out");
    screen_.settle();
    keys("Escape"); // the About window
    copyShot("menu.png");
    keys("t");
    keys("m");
    copyShot("session.png");
    ASSERT_FALSE(same("menu.png", "session.png", kSessionTitle)) << "no session dialog";
    screen_.type("key", "Return");
    screen_.settle();
    copyShot("empty-return.png");
    EXPECT_TRUE(same("session.png", "empty-return.png", kSessionTitle)) << "Return without a name left the dialog";
    // Return gave the focus to the dialog: a click takes the box again.
    screen_.click(297, 173);
    screen_.type("type", "sess");
    keys("Return");
    copyShot("joining.png");
    EXPECT_FALSE(same("session.png", "joining.png", kSessionTitle)) << "Return did not take OK";
    EXPECT_TRUE(same("menu.png", "joining.png", kSessionTitle)) << "the dialog was not closed";
    EXPECT_FALSE(same("menu.png", "joining.png", kStatusLine)) << "no session is looked for";
}

} // namespace
} // namespace Tovra::Testing
