#include "ProgramRun.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace Tovra::Testing {

namespace {

struct Started {
    pid_t pid = -1;
    int output = -1; // read end of the child's standard output and error
};

// Starts the command with input on its standard input (closed after it).
Started startChild(const std::vector<std::string>& command, const std::vector<std::string>& environment,
                   const std::filesystem::path& folder, const std::string& input)
{
    int out[2];
    int in[2];
    if (::pipe(out) != 0 || ::pipe(in) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    // Only 0, 1 and 2 hold the pipes: a daemon the child starts (a tmux
    // server) does not keep the output open after the child ends.
    posix_spawn_file_actions_addclose(&actions, out[1]);
    posix_spawn_file_actions_addclose(&actions, in[0]);
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());

    std::vector<char*> argv;
    for (const std::string& a : command)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(in[0]);
    if (spawned != 0) {
        ::close(out[0]);
        ::close(in[1]);
        return {};
    }
    if (!input.empty())
        (void)!::write(in[1], input.data(), input.size());
    ::close(in[1]);
    return {pid, out[0]};
}

ProgramResult finishChild(const Started& started)
{
    ProgramResult result;
    if (started.pid < 0)
        return result;
    char buffer[4096];
    for (ssize_t n; (n = ::read(started.output, buffer, sizeof buffer)) > 0;)
        result.output.append(buffer, static_cast<std::size_t>(n));
    ::close(started.output);
    int status = 0;
    ::waitpid(started.pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

ProgramResult spawn(const std::vector<std::string>& command, const std::vector<std::string>& environment,
                    const std::filesystem::path& folder, const std::string& input)
{
    return finishChild(startChild(command, environment, folder, input));
}

std::vector<std::string> inheritedEnvironment()
{
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::string(*e).rfind("TOVRA_MACHINE=", 0) != 0)
            environment.emplace_back(*e);
    }
    return environment;
}

} // namespace

ProgramFolder::ProgramFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tovra-run-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp");
    path_ = pattern;
}

ProgramFolder::~ProgramFolder()
{
    // A child a failed test left running goes with its folder.
    if (startedPid_ >= 0) {
        ::kill(startedPid_, SIGKILL);
        finish();
    }
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void ProgramFolder::write(const std::string& name, const std::string& text) const
{
    std::ofstream(file(name), std::ios::binary) << text;
}

std::string ProgramFolder::read(const std::string& name) const
{
    std::ifstream in(file(name), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool ProgramFolder::exists(const std::string& name) const
{
    return std::filesystem::exists(file(name));
}

std::filesystem::path ProgramFolder::makeImage(const std::string& name, std::uint64_t size) const
{
    const std::filesystem::path image = file(name);
    std::ofstream(image, std::ios::binary).close();
    std::filesystem::resize_file(image, size);
    return image;
}

void ProgramFolder::describeDisks(const std::vector<std::string>& diskPaths) const
{
    std::string text;
    for (std::size_t i = 0; i < diskPaths.size(); ++i)
        text += "disk " + std::to_string(i) + " \"" + diskPaths[i] + "\"\n";
    write("machine.txt", text);
}

std::vector<std::string> ProgramFolder::programCommand(const std::vector<std::string>& arguments) const
{
    std::vector<std::string> command{TOVRA_PROGRAM_PATH};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

std::vector<std::string> ProgramFolder::programEnvironment(const std::vector<std::string>& extra) const
{
    std::vector<std::string> environment = inheritedEnvironment();
    if (!exists("machine.txt"))
        write("machine.txt", "# no drives\n");
    environment.push_back("TOVRA_MACHINE=" + file("machine.txt").string());
    // A further entry takes the place of an inherited one of its name.
    for (const std::string& entry : extra) {
        const std::string name = entry.substr(0, entry.find('=') + 1);
        std::erase_if(environment, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
        environment.push_back(entry);
    }
    return environment;
}

ProgramResult ProgramFolder::run(const std::vector<std::string>& arguments,
                                 const std::vector<std::string>& environment) const
{
    return spawn(programCommand(arguments), programEnvironment(environment), path_, {});
}

int ProgramFolder::start(const std::vector<std::string>& arguments, const std::vector<std::string>& through)
{
    std::vector<std::string> command = through;
    command.insert(command.end(), arguments.begin(), arguments.end());
    const Started started =
        startChild(through.empty() ? programCommand(arguments) : command, programEnvironment({}), path_, {});
    startedPid_ = started.pid;
    startedOutput_ = started.output;
    return startedPid_;
}

ProgramResult ProgramFolder::finish()
{
    const ProgramResult result = finishChild({startedPid_, startedOutput_});
    startedPid_ = -1;
    startedOutput_ = -1;
    return result;
}

ProgramResult runTool(const std::vector<std::string>& command, const std::string& input)
{
    return spawn(command, inheritedEnvironment(), {}, input);
}

bool toolAvailable(const std::string& name)
{
    return runTool({"which", name}).exitCode == 0;
}

} // namespace Tovra::Testing
