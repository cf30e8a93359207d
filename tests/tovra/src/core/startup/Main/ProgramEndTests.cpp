// The end of a run that reached its operation: the toolkit's application
// object goes before the services are shut down.
#include "Gui/Events/Application.h"
#include "tovra/src/core/startup/Main/ProgramEntry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Tovra {
namespace {

namespace fs = std::filesystem;

TEST(ProgramEnd, TheToolkitApplicationIsGoneAfterTheRun)
{
    const fs::path folder = fs::temp_directory_path() / ("tovra-end-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "machine.txt") << "volume C: dir=\"" << folder.string() << "\"\n";

    // The services live once a process: the run goes in a child.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("TOVRA_MACHINE", (folder / "machine.txt").c_str(), 1);
        fs::current_path(folder);
        Gui::Application::instance();
        // -BATCH without an operation: the operation's step refuses it.
        std::vector<std::string> switches = {"tovra", "-batch"};
        std::vector<char*> argv;
        for (std::string& s : switches)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        const int code = tovraMain(static_cast<int>(switches.size()), argv.data(), environ);
        ::_exit(Gui::Application::exists() ? 90 : (code == 0 ? 91 : 0));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 90) << "the application object outlived the run";
    EXPECT_NE(WEXITSTATUS(status), 91) << "a refused run ended as a success";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
} // namespace Tovra
