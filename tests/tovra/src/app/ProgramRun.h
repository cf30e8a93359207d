// Runs the built tovra program as a child process in a temporary working
// folder, with a machine description of image files made there.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace Tovra::Testing {

struct ProgramResult {
    int exitCode = -1;
    std::string output; // standard output and standard error together
};

class ProgramFolder {
public:
    ProgramFolder();
    ~ProgramFolder();
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path file(const std::string& name) const { return path_ / name; }
    void write(const std::string& name, const std::string& text) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;

    // A zero-filled disk image of size bytes.
    std::filesystem::path makeImage(const std::string& name, std::uint64_t size) const;
    // Writes "machine.txt" with one disk line per path, numbered from 0.
    void describeDisks(const std::vector<std::string>& diskPaths) const;

    // Runs the program with the arguments; TOVRA_MACHINE names machine.txt
    // when it exists, else an empty machine. environment: further
    // "NAME=value" entries, each in place of an inherited one.
    ProgramResult run(const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment = {}) const;

    // The same, started without waiting: the child's process id, or -1.
    // finish() collects its output and exit code. through: a command line
    // in front of the arguments in place of the program (a wrapper that
    // runs the program's entry itself).
    int start(const std::vector<std::string>& arguments, const std::vector<std::string>& through = {});
    ProgramResult finish();

private:
    std::vector<std::string> programCommand(const std::vector<std::string>& arguments) const;
    std::vector<std::string> programEnvironment(const std::vector<std::string>& extra) const;

    std::filesystem::path path_;
    int startedPid_ = -1;
    int startedOutput_ = -1;
};

// Runs a tool with its arguments (no shell); its exit code, output kept.
ProgramResult runTool(const std::vector<std::string>& command, const std::string& input = {});
bool toolAvailable(const std::string& name);

} // namespace Tovra::Testing
