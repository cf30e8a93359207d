#pragma once

#include <string>

// Shown in test names: the input with control characters escaped.
inline std::string printable(const char* text)
{
    std::string shown = "\"";
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '\n')
            shown += "\\n";
        else if (static_cast<unsigned char>(*c) < 0x20)
            shown += '?';
        else
            shown += *c;
    }
    return shown + "\"";
}
