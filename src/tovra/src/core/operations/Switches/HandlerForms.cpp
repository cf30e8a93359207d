#include "tovra/src/core/operations/Switches/HandlerForms.h"

#include "Utilities/Settings/SettingKeys.h"
#include "tovra/src/core/base/MessageIds/SwitchMessageIds.h"
#include "tovra/src/core/base/MessageIds/SwitchMessages.h"
#include "tovra/src/core/operations/Switches/SwitchTable.h"

#include "Corvane/CorvaneMgr.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace Tovra::SwitchForms {

Utilities::ConfigurationRef settings()
{
    Utilities::ConfigurationRef ref;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(ref);
    return ref;
}

void requireNone(const char* name, const char* rest)
{
    if (rest != nullptr && *rest != '\0')
        RaiseSwitchUsageError(name, "");
}

const char* requireValue(const char* name, const char* rest)
{
    return requireValue(name, rest, switchUsageOf(name));
}

const char* requireValue(const char* name, const char* rest, SwitchUsageText usage)
{
    if (rest == nullptr || rest[0] != '=' || rest[1] == '\0')
        RaiseSwitchUsageError(name, usage);
    return rest + 1;
}

std::string shownName(const char* name)
{
    std::string shown = name != nullptr ? name : "";
    if (!shown.empty() && shown.back() == '>')
        shown.pop_back();
    return shown;
}

void raiseUsage(const char* name, SwitchUsageText usage)
{
    RaiseSwitchUsageError(shownName(name).c_str(), usage);
}

const char* requireSeparated(const char* name, const char* rest, const char* separators, SwitchUsageText usage)
{
    if (rest == nullptr || rest[0] == '\0' || std::strchr(separators, rest[0]) == nullptr || rest[1] == '\0')
        raiseUsage(name, usage);
    return rest + 1;
}

const char* valueBehindName(const char* rest)
{
    return rest[0] == '=' ? rest + 1 : rest;
}

void raiseValueTooLong(const char* what, std::size_t limit)
{
    raiseUsageErrorText(ERROR_VALUE_TOO_LONG, SwitchMessages::kValueTooLong, what, static_cast<unsigned>(limit));
}

void requireLength(const char* name, const char* value, std::size_t limit)
{
    if (std::strlen(value) > limit)
        raiseValueTooLong(shownName(name).c_str(), limit);
}

void copyFitting(char* destination, std::size_t size, const std::string& text, const char* what)
{
    if (text.size() >= size)
        raiseValueTooLong(what, size - 1);
    copyText(destination, size, text);
}

int atoiValue(const char* text) noexcept
{
    errno = 0;
    const long value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

bool wholeNumber(const char* text, std::uint64_t& value) noexcept
{
    if (text == nullptr || *text < '0' || *text > '9')
        return false;
    std::uint64_t result = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        const std::uint64_t digit = static_cast<std::uint64_t>(*p - '0');
        if (result > (UINT64_MAX - digit) / 10)
            return false;
        result = result * 10 + digit;
    }
    value = result;
    return true;
}

char upperAscii(char c) noexcept
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equalNoCase(const char* a, const char* b) noexcept
{
    for (;; ++a, ++b) {
        if (upperAscii(*a) != upperAscii(*b))
            return false;
        if (*a == '\0')
            return true;
    }
}

bool beginsNoCase(const char* text, const char* prefix) noexcept
{
    for (; *prefix != '\0'; ++text, ++prefix) {
        if (upperAscii(*text) != upperAscii(*prefix))
            return false;
    }
    return true;
}

void copyText(char* destination, std::size_t size, const std::string& text) noexcept
{
    if (size == 0)
        return;
    const std::size_t length = text.size() < size ? text.size() : size - 1;
    std::memcpy(destination, text.data(), length);
    destination[length] = '\0';
}

void publishTransferOption()
{
    settings().set(Utilities::Keys::kTransferOption, transferOptionCode(getCurrentTransferOption()));
}

} // namespace Tovra::SwitchForms
