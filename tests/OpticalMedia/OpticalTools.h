// What the CD library's tests run and compare: host tools and their output,
// and patterned bytes.
#pragma once

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace Tovra::Testing {

inline bool haveTool(const char* tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// The standard output of a shell command.
inline std::string toolOutput(const std::string& command)
{
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 4096> chunk{};
        std::size_t n = 0;
        while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
            text.append(chunk.data(), n);
        ::pclose(pipe);
    }
    return text;
}

inline std::string patterned(std::size_t n, unsigned seed)
{
    std::string data(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        data[i] = static_cast<char>(i * seed + i / 509 + seed / 3);
    return data;
}

}
