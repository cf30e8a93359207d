// The program's window on an X server of the test's own (Xvfb): keys sent
// with xdotool, pixels taken with import. The program drops the keys that
// wait when a window of its opens, so a key goes only once the program
// waits for input, a key that changes nothing is sent again, and the key
// that ends a run is sent until the run has ended.
#pragma once

#include "ProgramRun.h"
#include "TestSupport/OwnXServer.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

namespace Tovra::Testing {

class ProgramScreen {
public:
    // Shots are files in folder.
    explicit ProgramScreen(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // An 800x600 server of its own, named by DISPLAY for what the test
    // starts; false when Xvfb did not start.
    bool open()
    {
        server_ = std::make_unique<TestSupport::OwnXServer>("800x600x24");
        display_ = server_->display();
        if (display_.empty())
            return false;
        ::setenv("DISPLAY", display_.c_str(), 1);
        ::unsetenv("SDL_VIDEODRIVER");
        ::unsetenv("WAYLAND_DISPLAY");
        return true;
    }
    void close()
    {
        ::unsetenv("DISPLAY");
        server_.reset();
    }

    // The program whose input waits keys go to.
    void follow(int pid) { pid_ = pid; }

    const std::string& display() const { return display_; }
    const std::string& window() const { return window_; }
    void forgetWindow() { window_.clear(); }

    std::string x(const std::string& command) const
    {
        return runTool({"sh", "-c", "DISPLAY=" + display_ + " " + command}).output;
    }

    // The program's window, once it is open (none after ten seconds).
    bool findWindow()
    {
        for (int i = 0; i < 1000 && window_.empty(); ++i) {
            std::istringstream found(x("xdotool search --class TovraScreen 2>/dev/null"));
            found >> window_;
            if (window_.empty())
                ::usleep(10000);
        }
        return !window_.empty();
    }

    // The window's pixels as a PNG file in the folder; its bytes (without
    // the time chunks, so that equal pixels give equal bytes).
    std::string shot(const std::string& name) const
    {
        // Without a window import would wait for one to be picked by hand;
        // so it is stopped as soon as the window has gone (killed if it
        // does not stop), and it holds none of the tool's output open.
        if (window_.empty())
            return {};
        const std::string file = (folder_ / name).string();
        std::filesystem::remove(file);
        runTool({"sh", "-c",
                 "export DISPLAY=" + display_ + "; timeout -k 1 30 import -window " + window_ +
                     " -define png:exclude-chunks=date,time " + file + " >/dev/null 2>&1 & taking=$!; " +
                     "while kill -0 $taking 2>/dev/null; do xwininfo -id " + window_ +
                     " >/dev/null 2>&1 || { kill $taking 2>/dev/null; break; }; sleep 0.02; done; wait $taking"});
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Waits until four screenshots a little apart are the same (a slow
    // build draws a screen in several steps).
    void settle() const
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

    // Keys that change what the window shows: sent again when nothing
    // changed for ten seconds (three sends at most); waits for the pixels
    // to settle and returns them.
    std::string keys(const std::string& names) const
    {
        waitForInputWait();
        const std::string before = shot("before-keys.png");
        bool changed = false;
        for (int send = 0; send < 3 && !changed; ++send) {
            type("key", names);
            changed = changedFrom(before, "after-keys.png");
        }
        settle();
        return shot("after-keys.png");
    }

    // A pointer action that changes what the window shows (xdotool's words
    // after the window, such as "mousemove 80 230 click 1"), sent once: waits
    // for the change (ten seconds at most) and for the pixels to settle;
    // returns them.
    std::string pointer(const std::string& action) const
    {
        waitForInputWait();
        const std::string before = shot("before-pointer.png");
        x("xdotool " + firstWordOf(action) + " --window " + window_ + " " + restOf(action) + " 2>/dev/null");
        changedFrom(before, "after-pointer.png");
        settle();
        return shot("after-pointer.png");
    }

    // The program waits for input: each of its threads slept through five
    // looks 20 ms apart (ten seconds at most). A window it has just shown
    // is followed by its dropping of the keys that wait.
    void waitForInputWait() const
    {
        for (int i = 0, quiet = 0; pid_ > 0 && i < 500 && quiet < 5; ++i) {
            quiet = threadsAsleep() ? quiet + 1 : 0;
            ::usleep(20000);
        }
    }

    // xdotool key or type to the window once the program waits for input,
    // without waiting for an effect.
    void type(const std::string& how, const std::string& what) const
    {
        waitForInputWait();
        x("xdotool " + how + " --window " + window_ + (how == "type" ? " --delay 50 " : " ") + what + " 2>/dev/null");
    }

    // A pointer click at a place of the program's 640x480 screen.
    void click(int column, int row) const
    {
        x("xdotool mousemove --window " + window_ + " " + std::to_string(column) + " " + std::to_string(row) +
          " click 1");
        ::usleep(300000);
    }

private:
    // The window's shot differs from before within ten seconds.
    bool changedFrom(const std::string& before, const std::string& name) const
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        bool changed = false;
        while (!(changed = shot(name) != before) && std::chrono::steady_clock::now() < until)
            ::usleep(25000);
        return changed;
    }
    static std::string firstWordOf(const std::string& words) { return words.substr(0, words.find(' ')); }
    static std::string restOf(const std::string& words)
    {
        const std::size_t space = words.find(' ');
        return space == std::string::npos ? std::string() : words.substr(space + 1);
    }

    bool threadsAsleep() const
    {
        std::error_code failed;
        bool any = false;
        for (const auto& task : std::filesystem::directory_iterator(
                 "/proc/" + std::to_string(pid_) + "/task", failed)) {
            std::ifstream in(task.path() / "stat");
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const std::size_t close = text.rfind(')');
            if (close == std::string::npos || close + 2 >= text.size() || text[close + 2] != 'S')
                return false;
            any = true;
        }
        return any && !failed;
    }

    std::filesystem::path folder_;
    std::unique_ptr<TestSupport::OwnXServer> server_;
    std::string display_;
    std::string window_;
    int pid_ = -1;
};

// The child has ended (it is left to be collected).
inline bool childEnded(int pid)
{
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid;
}

// Sends the key that ends the run until it has ended (150 s at most, then
// the run is killed); the run's result.
inline ProgramResult endWithKey(const ProgramScreen& screen, ProgramFolder& folder, int pid, const std::string& key)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(150);
    while (!childEnded(pid) && std::chrono::steady_clock::now() < until) {
        screen.type("key", key);
        for (int j = 0; j < 10 && !childEnded(pid); ++j)
            ::usleep(25000);
    }
    if (!childEnded(pid))
        ::kill(pid, SIGKILL);
    return folder.finish();
}

// The output of a run that did not get as far as the test needed.
inline std::string stopAndTell(ProgramFolder& folder, int pid);

// Two shots of the folder show the same pixels in the place (an
// ImageMagick geometry of the program's 640x480 screen).
inline bool samePixels(const ProgramFolder& folder, const std::string& a, const std::string& b,
                       const std::string& place)
{
    return runTool({"compare", "-metric", "AE", "-extract", place, folder.file(a).string(), folder.file(b).string(),
                    "/dev/null"})
               .output == "0";
}

// How many colours the place of the shot holds (1: nothing drawn there).
inline int colourCount(const ProgramFolder& folder, const std::string& shot, const std::string& place)
{
    const ProgramResult r =
        runTool({"convert", folder.file(shot).string(), "-crop", place, "+repage", "-format", "%k", "info:"});
    return std::atoi(r.output.c_str());
}

// machine.txt: disk0.img onwards of the folder, as many as the count, C:
// the folder itself, then the further lines.
inline void describeDisks(const ProgramFolder& folder, int count, const std::string& more = {})
{
    std::string machine;
    for (int i = 0; i < count; ++i)
        machine +=
            "disk " + std::to_string(i) + " \"" + folder.file("disk" + std::to_string(i) + ".img").string() + "\"\n";
    folder.write("machine.txt", machine + "volume C: dir=\"" + folder.path().string() + "\"\n" + more);
}

// machine.txt: disk0.img, disk1.img and disk2.img of the folder.
inline void describeThreeDisks(const ProgramFolder& folder, const std::string& more = {})
{
    describeDisks(folder, 3, more);
}

// Starts the program without switches and waits for its window to settle;
// pid is the child's id (0 when it did not start).
inline void startOnScreen(ProgramScreen& screen, ProgramFolder& folder, int& pid, bool& started)
{
    pid = folder.start({});
    ASSERT_GT(pid, 0);
    started = true;
    screen.follow(pid);
    ASSERT_TRUE(screen.findWindow()) << stopAndTell(folder, pid);
    screen.settle();
}

// Starts the program without switches on the screen, in a network namespace
// of its own: loopback and an interface that is up (the machine then counts
// as having TCP/IP), then the shell lines of setup. Its output goes to
// name.out in the folder. Its process id is the program's own but it is no
// child of the test: 0 when it did not start.
inline int startInOwnNetwork(ProgramFolder& folder, const ProgramScreen& screen, const std::string& name,
                             const std::string& setup = {})
{
    folder.write(name + ".sh", "ip link set lo up && ip link add v0 type veth peer name v1 && "
                               "ip addr add 10.9.0.1/24 dev v0 && ip link set v0 up && ip link set v1 up || "
                               "exit 90\n" +
                                   setup + "\nexec \"$@\"\n");
    const std::string pidFile = folder.file(name + ".pid").string();
    std::filesystem::remove(pidFile);
    if (std::system(("cd " + folder.path().string() + " && DISPLAY=" + screen.display() + " TOVRA_MACHINE=" +
                     folder.file("machine.txt").string() + " setsid sh -c 'echo $$ > " + pidFile +
                     "; exec unshare -n sh " + name + ".sh " + TOVRA_PROGRAM_PATH + "' > " + name +
                     ".out 2>&1 < /dev/null &")
                        .c_str()) != 0)
        return 0;
    int pid = 0;
    for (int i = 0; i < 400 && pid == 0; ++i) {
        ::usleep(25000);
        if (folder.exists(name + ".pid"))
            pid = std::atoi(folder.read(name + ".pid").c_str());
    }
    return pid;
}

// The output of a run that did not get as far as the test needed.
inline std::string stopAndTell(ProgramFolder& folder, int pid)
{
    ::kill(pid, SIGKILL);
    return folder.finish().output;
}

} // namespace Tovra::Testing
