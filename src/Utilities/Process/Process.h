// Running another program as a child process and waiting for it.
#pragma once

#include "Platform/Types.h"

#include <cstdint>
#include <string>

namespace Tovra::Utilities {

class Process {
public:
    Process() = default;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    // Terminates a child still held and releases its handle.
    virtual ~Process();

    // Starts the command line (the program and its arguments, as Windows
    // splits them; no shell). A non-empty output file is created anew and
    // takes the child's standard output and error. False when a child is
    // held already or it cannot be started.
    bool start(const std::u16string& commandLine, const std::u16string& outputFile, bool hide, bool inheritHandles,
               const std::u16string& workingDirectory);
    bool start(const std::u16string& commandLine, bool hide, bool inheritHandles,
               const std::u16string& workingDirectory);

    // True with the exit code once the child has ended within the time;
    // the handle is kept.
    bool wait(std::uint32_t milliseconds, std::uint32_t& exitCode);
    // Ends the child (exit code 0), gives the exit code read afterwards and
    // releases the handle.
    bool terminate(std::uint32_t& exitCode);

    bool holdsChild() const noexcept { return process_ != nullptr; }

private:
    void release() noexcept;

    HANDLE process_ = nullptr;
};

// Runs the child and waits up to the time. True only when it ended by
// itself within the time (with its exit code); a child that overran the time
// is terminated and reported as a failure.
bool runProcessWithOutput(const std::u16string& commandLine, const std::u16string& outputFile, bool hide,
                          std::uint32_t milliseconds, std::uint32_t& exitCode);
bool runProcess(const std::u16string& commandLine, bool hide, std::uint32_t milliseconds, std::uint32_t& exitCode);

} // namespace Tovra::Utilities
