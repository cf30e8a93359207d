#include "Platform/Locale.h"

#include "Platform/Error.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* localeVariable()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            return value;
    }
    return nullptr;
}

// "de_DE.UTF-8" gives "de"; false for a value without a language.
bool languageOf(const char* value, std::string& language)
{
    language.clear();
    if (value == nullptr || std::strcmp(value, "C") == 0 || std::strcmp(value, "POSIX") == 0 ||
        std::strncmp(value, "C.", 2) == 0) {
        language = "en";
        return true;
    }
    for (const char* p = value; *p != '\0' && *p != '_' && *p != '.' && *p != '@'; ++p) {
        const char c = *p;
        if (c >= 'A' && c <= 'Z')
            language.push_back(static_cast<char>(c - 'A' + 'a'));
        else if (c >= 'a' && c <= 'z')
            language.push_back(c);
        else
            return false;
    }
    return language.size() >= 2 && language.size() <= 3;
}

} // namespace

int GetLocaleInfoA(LCID locale, LCTYPE type, LPSTR data, int cchData)
{
    if (locale != LOCALE_USER_DEFAULT && locale != LOCALE_SYSTEM_DEFAULT) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (type != LOCALE_SISO639LANGNAME) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    if (cchData < 0 || (cchData > 0 && data == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string language;
    if (!languageOf(localeVariable(), language)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const int needed = static_cast<int>(language.size()) + 1;
    if (cchData == 0)
        return needed;
    if (cchData < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(data, language.c_str(), static_cast<std::size_t>(needed));
    return needed;
}
