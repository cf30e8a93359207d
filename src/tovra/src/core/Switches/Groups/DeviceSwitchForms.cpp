/*
 * Checks the text behind a switch name for the handlers of device switches and answers a pointer
 * to the value inside it. Each failed check ends in an error call that does not return, so callers
 * can use the answer without testing it.
 */
#include "tovra/src/core/Switches/Groups/DeviceSwitchForms.h"

#include "tovra/src/core/Switches/SwitchMessages.h"
#include "tovra/src/core/Switches/SwitchTable.h"

#include <cstring>

namespace Tovra::DeviceSwitchForms {

std::string shownName(const char* name)
{
    std::string shown = name != nullptr ? name : "";
    if (!shown.empty() && shown.back() == '>')
        shown.pop_back();
    return shown;
}

void raiseUsage(const char* name, const char* usage)
{
    // The temporary string lives until the full call ends, so the pointer from c_str() stays valid
    // for it.
    RaiseSwitchUsageError(shownName(name).c_str(), usage);
}

const char* requireSeparated(const char* name, const char* rest, const char* separators, const char* usage)
{
    // The empty text is tested before strchr, which would match the terminating NUL as a
    // separator. With separators "=:" the text "=5" answers "5", while "=" and "5" raise the
    // error.
    if (rest == nullptr || rest[0] == '\0' || std::strchr(separators, rest[0]) == nullptr || rest[1] == '\0')
        raiseUsage(name, usage);
    return rest + 1;
}

const char* valueBehindName(const char* rest)
{
    return rest[0] == '=' ? rest + 1 : rest;
}

void requireLength(const char* name, const char* value, std::size_t limit)
{
    if (std::strlen(value) > limit)
        raiseUsageErrorText(0, SwitchMessages::kValueTooLong, shownName(name).c_str(), static_cast<unsigned>(limit));
}

} // namespace Tovra::DeviceSwitchForms
