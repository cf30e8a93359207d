// Peer to peer, TCP/IP, Primary from the menus, in a network namespace of
// the test's own: the secondary's address typed into its box, the operation
// picked on the transfer-option menu and set up on the screens. The
// secondary is the program itself ("-TCPS -batch"); its image is proved
// with its own -chkimg.
#include "tovra/src/core/startup/CloneEngine/TovraClonerImpl.h"
#include "tovra/src/core/controls/ListView.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/operations/PeerSlave/PeerDevices.h"
#include "tovra/src/core/targets/TargetDevice/DeviceCommand.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"

#include "interface/screens/ScreenMachineFixture.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace Tovra {
namespace {

using Testing::ScreenMachineFixture;
namespace Usage = Testing::Usage;

bool toolPresent(const char* tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string readFile(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class PrimaryFromTheMenus : public ScreenMachineFixture {
protected:
    void prepareDisks() override
    {
        addDisk(16, false);
        const std::string disk = (folder_ / "disk0.img").string();
        const std::string commands = "printf '2048,,6\\n' | sfdisk -q " + disk + " && mkfs.fat -F 16 -s 1 --offset 2048 " +
                                     disk + " 3072 >/dev/null";
        ASSERT_EQ(std::system(commands.c_str()), 0) << commands;
    }
    void SetUp() override
    {
        for (const char* tool : {"ip", "sfdisk", "mkfs.fat"})
            if (!toolPresent(tool))
                GTEST_SKIP() << tool << " is not installed";
        // The namespace is this thread's alone, and given back at the end.
        home_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (home_ < 0 || ::unshare(CLONE_NEWNET) != 0)
            GTEST_SKIP() << "no private network namespace can be had here";
        inOwn_ = true;
        // Loopback, and an interface that is up: the machine then counts as
        // having TCP/IP.
        if (std::system("ip link set lo up && ip link add v0 type veth peer name v1 && ip addr add 10.9.0.1/24 dev v0 "
                        "&& ip link set v0 up && ip link set v1 up") != 0)
            GTEST_SKIP() << "the namespace's network cannot be set up";
        ScreenMachineFixture::SetUp();
        started_ = true;
        // Every wait plays the script's steps, the main menu's too.
        mainWindow() = nullptr;
        cloneArguments() = CloneArguments{};
        // The peer menus are enabled when the menus are made again.
        ui().setNetworkCheck(+[] { return true; });
        ui().CloseMenus();
        registerPeerDevices();
    }
    void TearDown() override
    {
        if (secondary_ > 0)
            ::kill(secondary_, SIGKILL);
        if (started_) {
            setPeerDeviceMaker(nullptr);
            cloneArguments() = CloneArguments{};
            ScreenMachineFixture::TearDown();
        }
        if (inOwn_) {
            EXPECT_EQ(::setns(home_, CLONE_NEWNET), 0);
        }
        if (home_ >= 0)
            ::close(home_);
    }

    // The secondary in folder B, its C: that folder, with one blank disk;
    // true once it listens.
    bool startSecondary()
    {
        const std::filesystem::path b = folder_ / "B";
        std::filesystem::create_directories(b);
        std::ofstream(b / "m.txt") << "disk 0 disk.img\nvolume C: dir=.\n";
        std::filesystem::resize_file((std::ofstream(b / "disk.img"), b / "disk.img"), 16 << 20);
        const std::string command = "cd " + b.string() + " && (TOVRA_MACHINE=m.txt exec " TOVRA_PROGRAM_PATH
                                    " -TCPS -batch > secondary.out 2>&1 < /dev/null & echo $! > secondary.pid)";
        if (std::system(command.c_str()) != 0)
            return false;
        secondary_ = std::atoi(readFile(b / "secondary.pid").c_str());
        for (int i = 0; i < 200; ++i) {
            if (readFile("/proc/thread-self/net/tcp").find(":1A0C 00000000:0000 0A") != std::string::npos)
                return true;
            ::usleep(25000);
        }
        return false;
    }
    // Peer to peer, TCP/IP, Primary (its key is m); the address typed and taken.
    static void choosePrimary(const std::string& address)
    {
        press(Usage::letter('p'));
        press(Usage::letter('t'));
        press(Usage::letter('m'));
        type(address);
        press(Usage::kEnter);
    }
    // Holds the script until a requester whose text has the words is shown.
    static void waitForRequester(const std::string& words)
    {
        then([words] { holdUntil(words); });
    }
    static void holdUntil(const std::string& words)
    {
        if (!seen(words))
            script().push_front([words] { holdUntil(words); });
    }
    // The row texts of every open list, one a line.
    static std::string listRows()
    {
        std::string rows;
        System* s = uiState().windowList;
        while (s != nullptr && s->prev != nullptr)
            s = s->prev;
        for (; s != nullptr; s = s->next)
            if (auto* list = dynamic_cast<ListView*>(s))
                for (const ListItem* r = list->firstItem; r != nullptr; r = r->next)
                    rows += r->text + "\n";
        return rows;
    }
    bool secondaryEnds()
    {
        for (int i = 0; i < 400 && ::kill(secondary_, 0) == 0; ++i)
            ::usleep(25000);
        return ::kill(secondary_, 0) != 0;
    }
    static bool seen(const std::string& words)
    {
        const auto& all = requestersSeen();
        return std::any_of(all.begin(), all.end(), [&](const std::string& s) { return s.find(words) != std::string::npos; });
    }

    int home_ = -1;
    bool inOwn_ = false;
    bool started_ = false;
    pid_t secondary_ = 0;
};

TEST_F(PrimaryFromTheMenus, ACaptureOfDiskOneLandsOnTheSecondarysDriveAndPassesItsCheck)
{
    ASSERT_TRUE(startSecondary()) << readFile(folder_ / "B/secondary.out");
    press(Usage::kEscape); // the About window
    choosePrimary("127.0.0.1");
    press(Usage::letter('d')); // Disk, To Image
    press(Usage::letter('i'));
    std::string rows;
    then([&] { rows = listRows(); });
    press(Usage::kEnter); // disk 1, the primary's own
    type("cap");
    press(Usage::kEnter);
    press(Usage::letter('n')); // no compression
    press(Usage::letter('y')); // proceed
    waitForRequester("Completed Successfully");
    press(Usage::kEnter);
    press(Usage::letter('q'));
    press(Usage::letter('y'));
    // Registered while it runs, as the program's engine is: the peer's
    // writes take their progress from its points. Taken back before it ends
    // with the test.
    TovraClonerImpl engine(Corvane::CorvaneMgr::getStaticHandle(), &ui());
    ASSERT_TRUE(Corvane::CorvaneMgr::getStaticHandle().addObject(&engine, false));
    std::shared_ptr<GError> result;
    bool reboot = false;
    int code = -1;
    engine.runMainScript(result, &reboot, &code);
    Corvane::CorvaneMgr::getStaticHandle().removeObject(&engine);
    EXPECT_EQ(result, nullptr) << (result != nullptr ? result->getText() : "");
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(script().empty());
    EXPECT_TRUE(seen("Image Creation Completed Successfully"));
    EXPECT_NE(rows.find("100"), std::string::npos) << "the secondary's disk follows the primary's own:\n" << rows;
    // The session ends with the operation: the secondary with it.
    EXPECT_TRUE(secondaryEnds());
    EXPECT_FALSE(std::filesystem::exists(folder_ / "C/cap.TOV")) << "the image lies on the secondary only";
    ASSERT_TRUE(std::filesystem::exists(folder_ / "B/cap.TOV")) << readFile(folder_ / "B/secondary.out");
    const std::string check = "cd " + (folder_ / "B").string() + " && TOVRA_MACHINE=m.txt " TOVRA_PROGRAM_PATH
                              " -batch '-chkimg,C:\\cap.TOV' > check.out 2>&1";
    EXPECT_EQ(std::system(check.c_str()), 0) << readFile(folder_ / "B/check.out");
}

TEST_F(PrimaryFromTheMenus, BackOnTheTransferMenuEndsTheSessionAndTheMenuIsBack)
{
    ASSERT_TRUE(startSecondary()) << readFile(folder_ / "B/secondary.out");
    choosePrimary("127.0.0.1");
    press(Usage::kEscape); // the transfer-option menu's Back
    bool stop = false;
    EXPECT_EQ(ui().interactiveRun(true, stop), nullptr);
    EXPECT_FALSE(stop);
    EXPECT_TRUE(script().empty());
    EXPECT_TRUE(secondaryEnds()) << readFile(folder_ / "B/secondary.out");
}

TEST_F(PrimaryFromTheMenus, AnAddressWithoutASecondaryShowsTheErrorAndCancelChangesNothing)
{
    bool stop = false;
    choosePrimary("127.0.0.1");
    waitForRequester("Could not establish connection with Tovra TCP/IP Secondary");
    press(Usage::kEnter);
    EXPECT_EQ(ui().interactiveRun(true, stop), nullptr);
    EXPECT_FALSE(stop);
    EXPECT_TRUE(seen("Could not establish connection with Tovra TCP/IP Secondary")) << ::testing::PrintToString(requestersSeen());
    ASSERT_TRUE(script().empty()) << script().size();

    // Escape on the address box: back to the menu without an error.
    requestersSeen().clear();
    press(Usage::letter('p'));
    press(Usage::letter('t'));
    press(Usage::letter('m'));
    press(Usage::kEscape);
    EXPECT_EQ(ui().interactiveRun(true, stop), nullptr);
    EXPECT_FALSE(stop);
    EXPECT_TRUE(script().empty());
    EXPECT_FALSE(seen("Could not establish"));
}

} // namespace
} // namespace Tovra
