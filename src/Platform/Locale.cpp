#include "Platform/Locale.h"

#include "Platform/Error.h"

#include <langinfo.h>
#include <locale.h>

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

// The C library's locale of the environment for the category, read through a
// locale object of its own; null when the named locale is not installed.
class EnvironmentLocale {
public:
    explicit EnvironmentLocale(int mask) : locale_(newlocale(mask, "", static_cast<locale_t>(0))) {}
    ~EnvironmentLocale()
    {
        if (locale_ != static_cast<locale_t>(0))
            freelocale(locale_);
    }
    EnvironmentLocale(const EnvironmentLocale&) = delete;
    EnvironmentLocale& operator=(const EnvironmentLocale&) = delete;
    bool valid() const { return locale_ != static_cast<locale_t>(0); }
    std::string item(nl_item what) const { return nl_langinfo_l(what, locale_); }

private:
    locale_t locale_;
};

// The format with the composite conversions written out.
std::string expanded(const std::string& format)
{
    std::string out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 >= format.size()) {
            out.push_back(format[i]);
            continue;
        }
        const char c = format[++i];
        if (c == 'D')
            out += "%m/%d/%y";
        else if (c == 'F')
            out += "%Y-%m-%d";
        else if (c == 'T')
            out += "%H:%M:%S";
        else if (c == 'R')
            out += "%H:%M";
        else if (c == 'r')
            out += "%I:%M:%S %p";
        else
            out += std::string{'%', c};
    }
    return out;
}

// The conversion letters of the format in order (flags and widths
// skipped), and the text between the first two of them.
void conversionsOf(const std::string& format, std::string& letters, std::string& firstSeparator)
{
    letters.clear();
    firstSeparator.clear();
    std::string between;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            between.push_back(format[i]);
            continue;
        }
        while (i + 1 < format.size() && std::strchr("_-0^#EO123456789", format[i + 1]) != nullptr)
            ++i;
        if (i + 1 >= format.size())
            break;
        const char c = format[++i];
        if (c == '%') {
            between.push_back('%');
            continue;
        }
        if (letters.size() == 1)
            firstSeparator = between;
        letters.push_back(c);
        between.clear();
    }
}

// The answer to a query of the date, time or number conventions; false
// when the environment's locale cannot be had.
bool conventionOf(LCTYPE type, std::string& value)
{
    const bool numeric = type == LOCALE_SDECIMAL || type == LOCALE_STHOUSAND;
    const EnvironmentLocale locale(numeric ? LC_NUMERIC_MASK : LC_TIME_MASK);
    if (!locale.valid())
        return false;
    std::string letters, separator;
    switch (type) {
    case LOCALE_SDECIMAL:
        value = locale.item(RADIXCHAR);
        return true;
    case LOCALE_STHOUSAND:
        value = locale.item(THOUSEP);
        return true;
    case LOCALE_SDATE:
    case LOCALE_IDATE: {
        conversionsOf(expanded(locale.item(D_FMT)), letters, separator);
        if (type == LOCALE_SDATE) {
            value = separator;
            return true;
        }
        const std::size_t day = letters.find_first_of("de");
        const std::size_t month = letters.find_first_of("mbBh");
        const std::size_t year = letters.find_first_of("yYCG");
        value = year < month && year < day ? "2" : day < month ? "1" : "0";
        return true;
    }
    case LOCALE_STIME:
    case LOCALE_ITIME:
        conversionsOf(expanded(locale.item(T_FMT)), letters, separator);
        if (type == LOCALE_STIME)
            value = separator;
        else
            value = letters.find_first_of("Hk") != std::string::npos ? "1" : "0";
        return true;
    default:
        return false;
    }
}

} // namespace

int GetLocaleInfoA(LCID locale, LCTYPE type, LPSTR data, int cchData)
{
    if (locale != LOCALE_USER_DEFAULT && locale != LOCALE_SYSTEM_DEFAULT) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const bool convention = type == LOCALE_SDECIMAL || type == LOCALE_STHOUSAND || type == LOCALE_SDATE ||
                            type == LOCALE_STIME || type == LOCALE_IDATE || type == LOCALE_ITIME;
    if (type != LOCALE_SISO639LANGNAME && !convention) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    if (cchData < 0 || (cchData > 0 && data == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string language;
    if (convention ? !conventionOf(type, language) : !languageOf(localeVariable(), language)) {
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
