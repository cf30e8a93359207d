// Host tools run by the tests (mkfs, fsck, debugfs, ...), with the system
// folders on the path.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace TestSupport {

// The command's exit status as std::system gives it; its output is dropped.
inline int runQuiet(const std::string& command)
{
    const std::string line = "PATH=/usr/sbin:/sbin:$PATH " + command + " >/dev/null 2>&1";
    return std::system(line.c_str());
}

// What the command writes to its standard output, with its errors when keepErrors.
inline std::string commandOutput(const std::string& command, bool keepErrors = false)
{
    std::string out;
    const std::string line = "PATH=/usr/sbin:/sbin:$PATH " + command + (keepErrors ? " 2>&1" : " 2>/dev/null");
    if (FILE* pipe = ::popen(line.c_str(), "r")) {
        char buffer[4096];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, got);
        ::pclose(pipe);
    }
    return out;
}

} // namespace TestSupport
