// What the e2fsprogs tools say, read by the ext tests.
#pragma once

#include "ImagingRun.h"

#include <gtest/gtest.h>

#include <map>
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

} // namespace Tovra::Testing
