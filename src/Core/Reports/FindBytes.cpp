/*
 * Scans forward one offset at a time and returns the first match as an offset from base, not from
 * start.
 */
#include "Core/Reports/FindBytes.h"

#include <cstring>

namespace Tovra::Core {

int FindBytes(int start, const std::uint8_t* base, int end, const std::uint8_t* pattern, int length)
{
    if (start < 0 || length < 0)
        return -1;
    if (length == 0)
        return start < end ? start : -1;
    // 64-bit so that end - length cannot overflow.
    const std::int64_t last = static_cast<std::int64_t>(end) - length;
    // With start 0, end 10 and length 3, last is 7 and offsets 0 to 6 are tried.
    for (std::int64_t p = start; p < last; ++p) {
        if (base[p] == pattern[0]
            && std::memcmp(base + p, pattern, static_cast<std::size_t>(length)) == 0)
            return static_cast<int>(p);
    }
    return -1;
}

} // namespace Tovra::Core
