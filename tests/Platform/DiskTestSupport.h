// Shell commands and loop devices for the tests of disk code.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace DiskTest {

// Runs a command and gives its output lines.
inline std::vector<std::string> outputLines(const std::string& command)
{
    std::vector<std::string> result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return result;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        result.push_back(text);
    }
    ::pclose(pipe);
    return result;
}

// Runs a command and gives its first output line.
inline std::string firstLine(const std::string& command)
{
    const std::vector<std::string> all = outputLines(command);
    return all.empty() ? std::string() : all.front();
}

// Runs a command quietly; its exit status.
inline int run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str());
}

// A loop device over an image (empty device when none can be attached),
// detached again by the destructor.
struct LoopDevice {
    std::string device;
    explicit LoopDevice(const std::string& image, unsigned sectorSize = 512, bool readOnly = false)
    {
        if (::geteuid() != 0)
            return;
        const std::string size = sectorSize != 512 ? " --sector-size " + std::to_string(sectorSize) : "";
        device = firstLine("losetup -f --show" + size + (readOnly ? " -r" : "") + " '" + image + "' 2>/dev/null");
    }
    ~LoopDevice()
    {
        if (!device.empty())
            run("losetup -d '" + device + "'");
    }
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;
    // "loop3"
    std::string name() const { return device.substr(device.rfind('/') + 1); }
};

} // namespace DiskTest
