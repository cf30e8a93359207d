#include "Platform/ConsoleCodePage.h"

#include "Platform/CodePage.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* localeCharacterSetVariable()
{
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            return value;
    }
    return nullptr;
}

// "de_DE.UTF-8@euro" gives "utf8": lower case, without '-' and '_'.
std::string characterSetOf(const char* value)
{
    std::string set;
    const char* dot = value ? std::strchr(value, '.') : nullptr;
    if (dot == nullptr)
        return set;
    for (const char* p = dot + 1; *p != '\0' && *p != '@'; ++p) {
        const char c = *p;
        if (c == '-' || c == '_')
            continue;
        set.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return set;
}

} // namespace

UINT GetConsoleCP()
{
    if (characterSetOf(localeCharacterSetVariable()) == "utf8")
        return CP_UTF8;
    return GetOEMCP();
}

UINT GetConsoleOutputCP()
{
    return GetConsoleCP();
}
