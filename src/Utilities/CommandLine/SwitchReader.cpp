#include "Utilities/CommandLine/SwitchReader.h"

#include <cstring>

namespace Tovra::Utilities {

namespace {

bool isUpperLetter(char c) noexcept
{
    const char u = upperSwitchChar(c);
    return u >= 'A' && u <= 'Z';
}

} // namespace

std::string upperSwitchName(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        c = upperSwitchChar(c);
    return result;
}

bool isPrefixSwitchName(const char* name) noexcept
{
    const std::size_t length = std::strlen(name);
    return length > 0 && name[length - 1] == '>';
}

bool switchNameMatches(const char* name, const char* text, std::size_t& matched) noexcept
{
    const bool prefix = isPrefixSwitchName(name);
    std::size_t length = std::strlen(name);
    if (prefix)
        --length;
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] == '\0' || upperSwitchChar(text[i]) != upperSwitchChar(name[i]))
            return false;
    }
    matched = length;
    if (prefix || length == 0)
        return true;
    return !isUpperLetter(name[length - 1]) || !isUpperLetter(text[length]);
}

bool readSwitchWord(std::string_view word, std::string& name, std::string& value)
{
    if (word.empty() || !isSwitchLead(word[0])) {
        name = std::string(word);
        value.clear();
        return false;
    }
    const std::size_t equals = word.find('=');
    name = upperSwitchName(word.substr(1, equals == std::string_view::npos ? std::string_view::npos : equals - 1));
    value = equals == std::string_view::npos ? std::string() : std::string(word.substr(equals + 1));
    return true;
}

} // namespace Tovra::Utilities
