#include "Utilities/Resources/FormatConversions.h"

#include <cstring>

namespace Tovra::Utilities {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

std::vector<std::string> formatConversions(std::string_view format)
{
    std::vector<std::string> result;
    std::size_t i = 0;
    const std::size_t n = format.size();
    while (i < n) {
        if (format[i] != '%') {
            ++i;
            continue;
        }
        ++i;
        if (i < n && format[i] == '%') {
            ++i;
            continue;
        }
        std::string token;
        // Argument position "n$".
        std::size_t j = i;
        while (j < n && isDigit(format[j]))
            ++j;
        if (j > i && j < n && format[j] == '$') {
            token.append(format.substr(i, j + 1 - i));
            i = j + 1;
        }
        while (i < n && std::strchr("-+ #0'", format[i]) != nullptr)
            ++i;
        // Width and precision: a fixed number consumes no argument, "*" (and
        // its position) does.
        const auto takeCount = [&](const char* star) {
            if (i < n && format[i] == '*') {
                token += star;
                ++i;
                while (i < n && (isDigit(format[i]) || format[i] == '$'))
                    token += format[i++];
            } else {
                while (i < n && isDigit(format[i]))
                    ++i;
            }
        };
        takeCount("*");
        if (i < n && format[i] == '.') {
            ++i;
            takeCount(".*");
        }
        // Length modifiers, including the Microsoft forms I, I32, I64 and w.
        if (i < n) {
            const std::string_view rest = format.substr(i);
            static const char* const kLengths[] = {"hh", "ll", "I64", "I32", "h", "l", "L", "q", "j", "z", "t", "I", "w"};
            for (const char* length : kLengths) {
                const std::size_t len = std::strlen(length);
                if (rest.substr(0, len) == length) {
                    token += length;
                    i += len;
                    break;
                }
            }
        }
        if (i < n) {
            token += format[i];
            ++i;
        } else {
            token += "<end>";
        }
        result.push_back(std::move(token));
    }
    return result;
}

bool sameFormatConversions(std::string_view english, std::string_view translation)
{
    return formatConversions(english) == formatConversions(translation);
}

} // namespace Tovra::Utilities
