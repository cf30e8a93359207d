// What the e2fsprogs tools say, read by the ext tests.
#pragma once

#include "ImagingRun.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

namespace Tovra::Testing {

// What command writes, whatever its exit code.
inline std::string output(const std::string& command)
{
    std::string text;
    shellOk(command, &text);
    return text;
}

// The number after label on its line of text, or -1.
inline long long fieldOf(const std::string& text, const std::string& label)
{
    const std::size_t at = text.find(label);
    if (at == std::string::npos)
        return -1;
    return std::stoll(text.substr(text.find_first_of("0123456789", at + label.size())));
}

// The problems e2fsck -fn reports, numbers taken out, its banners (which
// name the volume) left out.
inline std::set<std::string> e2fsckProblems(const std::string& report)
{
    std::set<std::string> found;
    std::istringstream in(report);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line.rfind("Pass ", 0) == 0 || line.rfind("e2fsck ", 0) == 0 ||
            line.find("*****") != std::string::npos || line.find(" files (") != std::string::npos)
            continue;
        std::string plain;
        for (char c : line)
            if (c < '0' || c > '9')
                plain += c;
        found.insert(plain);
    }
    return found;
}

// The ext volume (a quoted image path, "?offset=" allowed) passes e2fsck -fn
// and holds each file (its path) with the content of its sha256 digest.
inline void expectExtFiles(const std::string& volume, const std::map<std::string, std::string>& digests)
{
    std::string fsck;
    EXPECT_TRUE(shellOk("e2fsck -fn " + volume, &fsck)) << fsck;
    for (const auto& [name, digest] : digests)
        EXPECT_EQ(output("debugfs -R " + quoted(std::filesystem::path("cat " + name)) + " " + volume +
                         " 2>/dev/null | sha256sum | cut -d' ' -f1"),
                  digest + "\n")
            << name;
}

// The ext volumes (image paths) hold the same files, lost+found left out:
// each dumped by debugfs into a new folder of work.
inline void expectSameExtFiles(const std::filesystem::path& work, const std::filesystem::path& first,
                               const std::filesystem::path& second)
{
    std::filesystem::remove_all(work / "first-files");
    std::filesystem::remove_all(work / "second-files");
    std::string difference;
    EXPECT_TRUE(shellOk("cd " + quoted(work) +
                            " && mkdir first-files second-files && debugfs -R 'rdump / first-files' " + quoted(first) +
                            " 2>/dev/null && debugfs -R 'rdump / second-files' " + quoted(second) +
                            " 2>/dev/null && diff -r -x lost+found first-files second-files",
                        &difference))
        << difference;
}

} // namespace Tovra::Testing
