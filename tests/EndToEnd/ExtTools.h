// What the e2fsprogs tools say, read by the ext tests.
#pragma once

#include "ImagingRun.h"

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

} // namespace Tovra::Testing
