/*
 * Turns a pipe target name into its number, and writes the number only on success.
 */
#include "TovraImageFile/TovraImageFileCommon/Models/SmallModels/PipeName.h"

#include <cstring>

namespace Tovra {

bool parsePipeName(const char* text, std::uint32_t& number)
{
    constexpr char kPrefix[] = "@PIPE";
    constexpr std::size_t kPrefixLength = sizeof(kPrefix) - 1;
    if (text == nullptr || std::strncmp(text, kPrefix, kPrefixLength) != 0)
        return false;
    const char* digit = text + kPrefixLength;
    std::uint64_t value = 0;
    bool any = false;
    for (; *digit >= '0' && *digit <= '9'; ++digit) {
        value = value * 10 + static_cast<unsigned>(*digit - '0');
        // Checked after each digit, so value fits 32 bits before the next multiplication and the
        // 64-bit result cannot wrap.
        if (value > 0xFFFFFFFFu)
            return false;
        any = true;
    }
    // Refuses both "@PIPE" and "@PIPE0", while "@PIPE12x" gives 12.
    if (!any || value == 0)
        return false;
    number = static_cast<std::uint32_t>(value);
    return true;
}

} // namespace Tovra
