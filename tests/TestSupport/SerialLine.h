// A machine's serial line as text: its terminal's escape sequences taken
// out (a loader's cursor moves may fall inside a word), and a run of the
// emulator that lasts until a text shows on it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace TestSupport {

// The text without its escape sequences (CSI, OSC and the short ESC forms)
// and without carriage returns.
inline std::string withoutTerminalEscapes(std::string_view text)
{
    std::string plain;
    plain.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (c == '\r') {
            ++at;
            continue;
        }
        if (c != '\x1b') {
            plain += c;
            ++at;
            continue;
        }
        ++at;
        if (at >= text.size())
            break;
        if (text[at] == '[') {
            // Parameters and intermediates up to the final byte.
            ++at;
            while (at < text.size() && (text[at] < 0x40 || text[at] > 0x7e))
                ++at;
            ++at;
        } else if (text[at] == ']') {
            // Up to BEL or ESC backslash.
            ++at;
            while (at < text.size() && text[at] != '\x07' && text[at] != '\x1b')
                ++at;
            if (at < text.size() && text[at] == '\x1b')
                ++at;
            ++at;
        } else {
            while (at < text.size() && text[at] >= 0x20 && text[at] <= 0x2f)
                ++at;
            ++at;
        }
    }
    return plain;
}

inline std::string wholeFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct SerialRun {
    bool shown = false;   // the text showed before the command ended
    std::string serial;   // the line's text, escapes taken out
    std::string messages; // the command's own output
};

// Runs the command, which writes a serial line to log (or, onStandardOutput,
// to its standard output, which goes to log), until the line shows text or
// the command ends; it is stopped then, or once budget has passed without
// the text (a ceiling for a machine that never gets there). Otherwise the
// command's own output goes to log.messages.
inline SerialRun runUntilSerialShows(const std::vector<std::string>& command, const std::filesystem::path& log,
                                     const std::string& text, std::chrono::seconds budget,
                                     bool onStandardOutput = false)
{
    SerialRun run;
    const std::filesystem::path messages = onStandardOutput ? log : std::filesystem::path(log.string() + ".messages");
    std::filesystem::remove(log);
    { std::ofstream create(log, std::ios::binary); }

    std::vector<char*> argv;
    for (const std::string& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, messages.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        run.messages = "cannot start " + command[0];
        return run;
    }

    const auto deadline = std::chrono::steady_clock::now() + budget;
    bool ended = false;
    for (;;) {
        // The text written before the command ended counts too.
        int status = 0;
        ended = ::waitpid(pid, &status, WNOHANG) == pid;
        run.serial = withoutTerminalEscapes(wholeFile(log));
        run.shown = run.serial.find(text) != std::string::npos;
        if (run.shown || ended || std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!ended) {
        ::kill(pid, SIGKILL);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (messages != log)
        run.messages = wholeFile(messages);
    return run;
}

} // namespace TestSupport
